// The diskette service as the PC BIOS offered it: single-sector transfers that answer
// with a BIOS status code, a reset of the diskette system, the question whether a drive
// letter names a local floppy drive, and the diskette parameter table that tells the
// BIOS the sector size and the sectors of a track.
//
// Two implementations: a real floppy controller under Linux (linux_diskette.h) and a
// drive simulated in memory for tests (simulated_diskette.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "trdos/file_record.h"

namespace zx::floppy {

// Every diskette the suite reads or writes has the TR-DOS geometry (trdos/file_record.h);
// the BIOS services count sectors in int.
constexpr std::size_t kSectorSize = trdos::kSectorSize;
constexpr int kSectorsPerTrack = static_cast<int>(trdos::kSectorsPerTrack);
constexpr std::size_t kTrackSize = trdos::kTrackSize;  // 4096

enum class Operation { read, write };

// The status byte of the BIOS diskette services; 0 is success.
enum BiosStatus : std::uint8_t {
  kNoError = 0x00,
  kUnknownCommand = 0x01,
  kBadAddressMark = 0x02,
  kWriteProtected = 0x03,
  kSectorNotFound = 0x04,
  kResetFailed = 0x05,
  kDmaFailure = 0x08,
  kDmaOverrun = 0x09,
  kBadTrackFlag = 0x0B,
  kBadCrc = 0x10,
  kDataCorrected = 0x11,
  kControllerFailure = 0x20,
  kSeekError = 0x40,
  kTimeOut = 0x80,
  kDriveNotReady = 0xAA,
  kUndefinedError = 0xBB,
  kSenseFailed = 0xFF,
};

// The report text of a status code; nothing for a code outside the table (the report
// then says "Unknown error").
std::optional<std::string_view> status_text(std::uint8_t status);
constexpr std::string_view kUnknownStatusText = "Unknown error";

// The BIOS diskette parameter table (11 bytes). The layer changes two of them:
//   3  sector size code: 128 << code bytes (1 for 256-byte sectors)
//   4  last sector number of a track (16)
// The others (step rate, head times, gap lengths, data length, format filler, settle
// times) stay as the BIOS had them.
constexpr std::size_t kParamTableSize = 11;
constexpr std::size_t kParamSizeCodeOffset = 3;
constexpr std::size_t kParamLastSectorOffset = 4;
constexpr std::size_t kParamGapLengthOffset = 5;
constexpr std::size_t kParamDataLengthOffset = 6;
using ParamTable = std::array<Byte, kParamTableSize>;

// A PC BIOS's table for double-density 3.5" diskettes: 512-byte sectors, 9 to a track.
constexpr ParamTable kBiosParamTable = {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08};

// What the operating system says about a drive letter.
struct DriveQuery {
  bool missing = false;        // no such drive
  std::uint8_t device_type = 0;  // 5: a fixed disk
};
constexpr std::uint8_t kFixedDiskType = 5;

class Diskette {
 public:
  virtual ~Diskette() = default;

  // One sector of 256 bytes from or into buffer (at least 256 bytes). bios_drive counts
  // from 0 (A:), track is the cylinder, head 0 or 1, sector 1 to 16. Returns the BIOS
  // status; a failed read leaves the buffer's contents unspecified only for the bytes
  // of this sector.
  virtual std::uint8_t transfer_sector(Operation operation, int bios_drive, int track, int head, int sector,
                                       MutableByteSpan buffer) = 0;
  // Resets the diskette system.
  virtual void reset() = 0;
  // drive counts from 1 (1 = A:).
  virtual DriveQuery query_drive(int drive) = 0;
  // The parameter table in effect, and a new one to take its place.
  virtual ParamTable param_table() const = 0;
  virtual void set_param_table(const ParamTable& table) = 0;
};

}  // namespace zx::floppy
