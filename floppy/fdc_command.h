// Commands of the PC floppy disk controller (NEC 765 / Intel 82077 family) as the Linux
// floppy driver's raw command interface takes them, and the mapping of the controller's
// result bytes to the status codes a PC BIOS returned.
//
// READ DATA and WRITE DATA (9 command bytes, 7 result bytes):
//   0  opcode    0x46 read / 0x45 write: MFM (double density), no multi-track, no skip
//   1  unit      head << 2 | drive (selects the physical head)
//   2  C         cylinder of the sector ID
//   3  H         head of the sector ID (TR-DOS writes 0 on both sides, some disks 1)
//   4  R         sector number (1 to 16)
//   5  N         size code: 128 << N bytes
//   6  EOT       last sector number of the track
//   7  GPL       gap length
//   8  DTL       data length (0xFF when N is not 0)
// READ ID (2 bytes): 0x4A, unit. Its result gives C, H, R, N of the next ID on the track.
// RECALIBRATE (2 bytes): 0x07, drive.   SEEK (3 bytes): 0x0F, unit, cylinder.
//
// Result of READ DATA, WRITE DATA and READ ID: ST0 ST1 ST2 C H R N.
// After RECALIBRATE and SEEK the driver senses the interrupt: ST0 and the cylinder.
#pragma once

#include <array>
#include <cstdint>

#include "floppy/diskette.h"

namespace zx::floppy {

constexpr std::uint8_t kFdcReadData = 0x46;
constexpr std::uint8_t kFdcWriteData = 0x45;
constexpr std::uint8_t kFdcReadId = 0x4A;
constexpr std::uint8_t kFdcRecalibrate = 0x07;
constexpr std::uint8_t kFdcSeek = 0x0F;

// Data rate select: 2 is 250 kbit/s, double density in a 300 rpm drive; 1 is 300 kbit/s,
// double density in a 360 rpm drive (5.25" high-density drives).
constexpr std::uint8_t kRate250k = 2;
constexpr std::uint8_t kRate300k = 1;

// What the driver is asked to do, in its own terms (flags from linux/fd.h).
enum FdcFlags : unsigned {
  kFdcFlagRead = 0x01,       // FD_RAW_READ
  kFdcFlagWrite = 0x02,      // FD_RAW_WRITE
  kFdcFlagIntr = 0x08,       // FD_RAW_INTR: wait for the controller's interrupt
  kFdcFlagSpin = 0x10,       // FD_RAW_SPIN: start the motor first
  kFdcFlagNeedDisk = 0x40,   // FD_RAW_NEED_DISK
};

struct FdcCommand {
  unsigned flags = 0;
  std::uint8_t rate = kRate250k;
  std::array<std::uint8_t, 9> bytes{};
  std::uint8_t count = 0;    // command bytes used
  std::size_t length = 0;    // bytes of data moved
};

struct SectorAddress {
  int drive = 0;      // unit 0 to 3 (0 = A:)
  int head = 0;       // physical head
  int cylinder = 0;
  int id_head = 0;    // the head number the sector IDs of this track carry
  int sector = 1;
};

// The bytes of one sector as the table's size code N gives them: 128 << N.
std::size_t sector_length(const ParamTable& table);

// table gives N, EOT, GPL and DTL; the length of the data is 128 << N.
FdcCommand read_data_command(const SectorAddress& address, const ParamTable& table, std::uint8_t rate);
FdcCommand write_data_command(const SectorAddress& address, const ParamTable& table, std::uint8_t rate);
FdcCommand read_id_command(int drive, int head, std::uint8_t rate);
FdcCommand recalibrate_command(int drive);
FdcCommand seek_command(int drive, int head, int cylinder);

// The BIOS status for the result bytes of a read, write or READ ID.
std::uint8_t bios_status(std::uint8_t st0, std::uint8_t st1, std::uint8_t st2);
// The BIOS status after a RECALIBRATE or SEEK to cylinder, from the sensed ST0 and
// present cylinder.
std::uint8_t seek_status(std::uint8_t st0, std::uint8_t present_cylinder, int cylinder);

}  // namespace zx::floppy
