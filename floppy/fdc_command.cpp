#include "floppy/fdc_command.h"

namespace zx::floppy {

namespace {

// Status register bits (linux/fdreg.h names).
constexpr std::uint8_t kSt0InterruptCode = 0xC0;  // ST0_INTR
constexpr std::uint8_t kSt0Normal = 0x00;
constexpr std::uint8_t kSt0Abnormal = 0x40;
constexpr std::uint8_t kSt0Invalid = 0x80;
constexpr std::uint8_t kSt0NotReady = 0x08;       // ST0_NR
constexpr std::uint8_t kSt0EquipmentCheck = 0x10; // ST0_ECE
constexpr std::uint8_t kSt0SeekEnd = 0x20;        // ST0_SE

constexpr std::uint8_t kSt1MissingAddressMark = 0x01;  // ST1_MAM
constexpr std::uint8_t kSt1WriteProtect = 0x02;        // ST1_WP
constexpr std::uint8_t kSt1NoData = 0x04;              // ST1_ND
constexpr std::uint8_t kSt1Overrun = 0x10;             // ST1_OR
constexpr std::uint8_t kSt1Crc = 0x20;                 // ST1_CRC
constexpr std::uint8_t kSt1EndOfCylinder = 0x80;       // ST1_EOC

constexpr std::uint8_t kSt2MissingAddressMark = 0x01;  // ST2_MAM
constexpr std::uint8_t kSt2BadCylinder = 0x02;         // ST2_BC
constexpr std::uint8_t kSt2WrongCylinder = 0x10;       // ST2_WC
constexpr std::uint8_t kSt2Crc = 0x20;                 // ST2_CRC

std::uint8_t unit(int drive, int head) { return static_cast<std::uint8_t>(((head & 1) << 2) | (drive & 3)); }

FdcCommand data_command(std::uint8_t opcode, unsigned direction, const SectorAddress& address,
                        const ParamTable& table, std::uint8_t rate) {
  FdcCommand command;
  command.flags = direction | kFdcFlagIntr | kFdcFlagSpin | kFdcFlagNeedDisk;
  command.rate = rate;
  command.bytes = {opcode,
                   unit(address.drive, address.head),
                   static_cast<std::uint8_t>(address.cylinder),
                   static_cast<std::uint8_t>(address.id_head),
                   static_cast<std::uint8_t>(address.sector),
                   table[kParamSizeCodeOffset],
                   table[kParamLastSectorOffset],
                   table[kParamGapLengthOffset],
                   table[kParamDataLengthOffset]};
  command.count = 9;
  command.length = sector_length(table);
  return command;
}

}  // namespace

// Size codes above 7 do not exist; the controller takes the low three bits.
std::size_t sector_length(const ParamTable& table) { return std::size_t{128} << (table[kParamSizeCodeOffset] & 7); }

FdcCommand read_data_command(const SectorAddress& address, const ParamTable& table, std::uint8_t rate) {
  return data_command(kFdcReadData, kFdcFlagRead, address, table, rate);
}

FdcCommand write_data_command(const SectorAddress& address, const ParamTable& table, std::uint8_t rate) {
  return data_command(kFdcWriteData, kFdcFlagWrite, address, table, rate);
}

FdcCommand read_id_command(int drive, int head, std::uint8_t rate) {
  FdcCommand command;
  command.flags = kFdcFlagIntr | kFdcFlagSpin | kFdcFlagNeedDisk;
  command.rate = rate;
  command.bytes[0] = kFdcReadId;
  command.bytes[1] = unit(drive, head);
  command.count = 2;
  return command;
}

FdcCommand recalibrate_command(int drive) {
  FdcCommand command;
  command.flags = kFdcFlagIntr | kFdcFlagSpin;
  command.bytes[0] = kFdcRecalibrate;
  command.bytes[1] = unit(drive, 0);
  command.count = 2;
  return command;
}

FdcCommand seek_command(int drive, int head, int cylinder) {
  FdcCommand command;
  command.flags = kFdcFlagIntr | kFdcFlagSpin;
  command.bytes[0] = kFdcSeek;
  command.bytes[1] = unit(drive, head);
  command.bytes[2] = static_cast<std::uint8_t>(cylinder);
  command.count = 3;
  return command;
}

// The order follows the BIOS: a command the controller refused, a drive that is not
// ready, then the ST1 error bits, then ST2; an abnormal end with no bit set is a
// controller failure.
std::uint8_t bios_status(std::uint8_t st0, std::uint8_t st1, std::uint8_t st2) {
  const std::uint8_t code = st0 & kSt0InterruptCode;
  if (code == kSt0Normal) return kNoError;
  if (code == kSt0Invalid) return kUnknownCommand;
  if (st0 & kSt0NotReady) return kDriveNotReady;
  if (code == kSt0Abnormal) {
    if (st1 & kSt1EndOfCylinder) return kSectorNotFound;
    if ((st1 & kSt1Crc) || (st2 & kSt2Crc)) return kBadCrc;
    if (st1 & kSt1Overrun) return kDmaFailure;
    if (st1 & kSt1NoData) {
      // No data with a wrong or bad cylinder in the ID: the head is over another track.
      if (st2 & (kSt2WrongCylinder | kSt2BadCylinder)) return kSeekError;
      return kSectorNotFound;
    }
    if (st1 & kSt1WriteProtect) return kWriteProtected;
    if ((st1 & kSt1MissingAddressMark) || (st2 & kSt2MissingAddressMark)) return kBadAddressMark;
    if (st2 & (kSt2WrongCylinder | kSt2BadCylinder)) return kSeekError;
  }
  return kControllerFailure;
}

std::uint8_t seek_status(std::uint8_t st0, std::uint8_t present_cylinder, int cylinder) {
  if (st0 & kSt0NotReady) return kDriveNotReady;
  if ((st0 & kSt0InterruptCode) != kSt0Normal || (st0 & kSt0EquipmentCheck) || !(st0 & kSt0SeekEnd))
    return kSeekError;
  if (present_cylinder != static_cast<std::uint8_t>(cylinder)) return kSeekError;
  return kNoError;
}

}  // namespace zx::floppy
