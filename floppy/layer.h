// The diskette layer: whole cylinders of a TR-DOS diskette (16 sectors of 256 bytes on
// each side) read and written one BIOS sector call at a time, with the retry policy and
// the Abort/Retry/Ignore prompt for a sector that keeps failing, the patched parameter
// table, and cylinder buffers taken from the memory budget.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "floppy/diskette.h"

namespace zx::floppy {

// Standard output and standard error of a program. Text written to one stream flushes
// the other first, so that on a terminal the two interleave in the order written.
class Streams {
 public:
  Streams(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  void out(std::string_view text);
  void err(std::string_view text);
  void flush();

 private:
  std::ostream& out_;
  std::ostream& err_;
};

// One key without echo, as DOS function 08h read it. Nothing: no key can come (end of input).
class PromptKeys {
 public:
  virtual ~PromptKeys() = default;
  virtual std::optional<char> read_key_no_echo() = 0;
};

enum class DiskErrorChoice { abort, retry, ignore };

// Asked about a sector that still fails after its retries.
class DiskErrorHandler {
 public:
  virtual ~DiskErrorHandler() = default;
  // drive counts from 1; sector 1 to 16.
  virtual DiskErrorChoice disk_error(int drive, Operation operation, std::uint8_t status, int sector, int head,
                                    int track) = 0;
};

// The report and the prompt on the console:
//
//   <empty line>
//   Read-Error Drive A: Sector not found.
//   Error 4: Sector: 5 Side: 0 Track: 0  Catalogue area
//   (A)bort, (R)etry, (I)gnore ? R
//
// The status text of a known code goes to standard output, every other piece to
// standard error, as do the line ends the original wrote there. End of input is Abort.
class ConsoleDiskError : public DiskErrorHandler {
 public:
  ConsoleDiskError(Streams& streams, PromptKeys& keys) : streams_(streams), keys_(keys) {}
  DiskErrorChoice disk_error(int drive, Operation operation, std::uint8_t status, int sector, int head,
                            int track) override;

 private:
  Streams& streams_;
  PromptKeys& keys_;
};

// The BIOS's own parameter table is saved, a copy with 256-byte sectors and 16 sectors
// to a track is installed, and the BIOS's table comes back when this object goes (at
// every end of the program).
class ParamTableSwap {
 public:
  explicit ParamTableSwap(Diskette& diskette) : diskette_(diskette) {}
  ~ParamTableSwap() { restore_param_table(); }
  ParamTableSwap(const ParamTableSwap&) = delete;
  ParamTableSwap& operator=(const ParamTableSwap&) = delete;

  // Saves the table in effect and makes the local copy, patched for TR-DOS.
  void save_param_table();
  void install_param_table();
  void restore_param_table();
  bool installed() const { return installed_; }
  const ParamTable& local() const { return local_; }

 private:
  Diskette& diskette_;
  ParamTable saved_{};
  ParamTable local_{};
  bool installed_ = false;
};

struct TransferResult {
  bool failed = false;
  std::uint8_t status = kNoError;  // of the last BIOS call
};

// count sectors of one side of one track, one BIOS call each, 256 bytes of buffer per
// sector, stopping at the first failure. The first sector is brought into 1 to 16.
// A buffer too small for count sectors limits the count to what it holds.
TransferResult transfer_sectors(Diskette& diskette, Operation operation, int bios_drive, int first_sector, int head,
                               int track, int count, MutableByteSpan buffer);

enum class TransferOutcome { done, aborted };

// The retry policy:
//  1. the whole run, at most 9 attempts;
//  2. after 9 failures, sector by sector: at most 9 attempts each, then disk_error; Retry
//     gives the sector 9 attempts more, Ignore goes on with the next sector (its buffer
//     bytes stay as they were); both reset the diskette system first;
//  3. Abort ends the run at once and is handed to the caller.
// drive counts from 1.
TransferOutcome transfer_with_retry(Diskette& diskette, Operation operation, int drive, int first_sector, int head,
                                  int track, int count, MutableByteSpan buffer, DiskErrorHandler& handler);

constexpr int kAttempts = 9;

// The sectors of one cylinder: 4096 bytes for one side, 8192 for two. Its bytes are
// taken from the memory budget and given back when it goes.
class CylinderBuffer {
 public:
  // Nothing when sectors × 256 bytes do not fit in the memory left.
  static std::unique_ptr<CylinderBuffer> create(int sectors);
  virtual ~CylinderBuffer();
  CylinderBuffer(const CylinderBuffer&) = delete;
  CylinderBuffer& operator=(const CylinderBuffer&) = delete;

  MutableByteSpan buffer() { return buffer_; }
  ByteSpan buffer() const { return buffer_; }
  std::size_t size() const { return buffer_.size(); }

  // Sectors 1 to 16 of head 0 into the first 4096 bytes; when the buffer holds more,
  // sectors 1 to 16 of head 1 into the next 4096.
  TransferOutcome read_cylinder(Diskette& diskette, int track, int drive, DiskErrorHandler& handler);
  TransferOutcome write_cylinder(Diskette& diskette, int track, int drive, DiskErrorHandler& handler);

 protected:
  explicit CylinderBuffer(std::size_t size);

 private:
  TransferOutcome transfer_cylinder(Diskette& diskette, Operation operation, int track, int drive,
                                    DiskErrorHandler& handler);
  ByteVector buffer_;
};

// The drive check and the TR-DOS system sector (track 0, head 0, sector 9) in a
// 256-byte buffer.
class DriveProbe : public CylinderBuffer {
 public:
  // Nothing when 256 bytes do not fit in the memory left.
  static std::unique_ptr<DriveProbe> create();

  // Asks about the drive; unless it is missing or a fixed disk, reads the system
  // sector with retries (and the prompt when it keeps failing).
  TransferOutcome probe_drive(Diskette& diskette, int drive, DiskErrorHandler& handler);

  ByteSpan sector() const { return buffer(); }
  bool missing() const { return query_.missing; }
  std::uint8_t device_type() const { return query_.device_type; }

 private:
  DriveProbe();
  DriveQuery query_;
};

constexpr int kSystemSector = 9;  // in the BIOS's numbering from 1

DriveQuery query_drive(Diskette& diskette, int drive);

// One slot per cylinder of the diskette, empty where no buffer was allocated.
using CylinderBufferList = std::vector<std::unique_ptr<CylinderBuffer>>;

// Memory a buffer must leave free, so that the rest of the program can still run.
constexpr std::size_t kMemoryReserve = 4000;

// Fills a prefix of a new list of highest_index + 1 slots with buffers of sides × 16
// sectors while each one fits with kMemoryReserve bytes to spare. Returns the index of
// the last buffer allocated, -1 when there is none.
int allocate_cylinder_buffers(int highest_index, int sides, CylinderBufferList& list);

}  // namespace zx::floppy
