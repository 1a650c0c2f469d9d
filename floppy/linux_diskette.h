// Drives A: and B: of a PC floppy controller under Linux: the kernel's /dev/fd0 and
// /dev/fd1, driven with the floppy driver's raw commands (FDRAWCMD, linux/fd.h), so that
// the 256-byte sectors of TR-DOS, 16 to a track, can be read and written. USB floppy
// drives have no such interface and cannot read these sectors at all.
//
// Sector IDs: TR-DOS formats both sides with head number 0 in the IDs, some formatters
// write 1 on the second side. The physical head is chosen by the unit byte; the ID head
// asked for is the one the track carries, learnt once per track with READ ID.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "floppy/diskette.h"
#include "floppy/fdc_command.h"

namespace zx::floppy {

// One drive as the kernel driver offers it. The real one issues the ioctls on an open
// device; tests put a fake in its place.
class FloppyController {
 public:
  virtual ~FloppyController() = default;
  // FDRAWCMD. Returns 0, or the errno of a failing ioctl. reply gets the result bytes.
  struct Reply {
    bool hard_failure = false;   // FD_RAW_HARDFAILURE: the controller timed out or had to be reset
    std::uint8_t count = 0;
    std::array<std::uint8_t, 16> bytes{};
  };
  virtual int raw_command(const FdcCommand& command, std::uint8_t* data, Reply& reply) = 0;
  // FDRESET.
  virtual int reset() = 0;
  // The data rate of double density in this drive.
  virtual std::uint8_t rate() const { return kRate250k; }
};

// The controller behind an open device node; every request goes through ioctl, which
// returns 0 or an errno (tests give a fake that looks at the kernel's structures).
class KernelFloppyController : public FloppyController {
 public:
  using Ioctl = std::function<int(unsigned long request, void* argument)>;
  KernelFloppyController(Ioctl ioctl, std::uint8_t rate, int fd = -1);
  ~KernelFloppyController() override;
  KernelFloppyController(const KernelFloppyController&) = delete;
  KernelFloppyController& operator=(const KernelFloppyController&) = delete;

  // Opens a floppy device for raw commands; nothing, with the errno, when it cannot.
  static std::unique_ptr<KernelFloppyController> open(const std::string& path, int& error);

  int raw_command(const FdcCommand& command, std::uint8_t* data, Reply& reply) override;
  int reset() override;
  std::uint8_t rate() const override { return rate_; }

 private:
  Ioctl ioctl_;
  std::uint8_t rate_;
  int fd_;
};

class LinuxDiskette : public Diskette {
 public:
  // open gives the controller of a BIOS drive (0 or 1), or nothing with an errno when
  // the device cannot be opened.
  using Opener = std::function<std::unique_ptr<FloppyController>(int bios_drive, int& error)>;
  // The kernel's devices.
  LinuxDiskette();
  explicit LinuxDiskette(Opener open, std::function<DriveQuery(int drive)> query = {});

  std::uint8_t transfer_sector(Operation operation, int bios_drive, int track, int head, int sector,
                               MutableByteSpan buffer) override;
  void reset() override;
  DriveQuery query_drive(int drive) override;
  ParamTable param_table() const override { return table_; }
  void set_param_table(const ParamTable& table) override { table_ = table; }

  // The device and errno of the last failed open, for a message beside the BIOS status.
  const std::string& open_failure() const { return open_failure_; }

 private:
  static constexpr int kDrives = 2;
  static constexpr int kUnknown = -1;
  struct Drive {
    std::unique_ptr<FloppyController> controller;
    bool tried = false;
    int cylinder = kUnknown;                 // where the heads are
    std::array<std::array<int, 2>, 256> id_head{};  // per cylinder and head; kUnknown until learnt
  };
  FloppyController* controller(int bios_drive);
  std::uint8_t seek(Drive& drive, int bios_drive, int head, int track);
  std::uint8_t learn_id_head(Drive& drive, int bios_drive, int head, int track);
  void forget(Drive& drive);

  Opener open_;
  std::function<DriveQuery(int drive)> query_;
  std::array<Drive, kDrives> drives_;
  ParamTable table_ = kBiosParamTable;
  std::string open_failure_;
};

// A floppy device node: missing when the name leads nowhere, a fixed disk when it is
// something other than a block device of the floppy driver (major number 2).
DriveQuery classify_device(const std::string& path);
std::string device_path(int bios_drive);  // "/dev/fd0", "/dev/fd1"

// The data rate for double density in a drive of this many revolutions per second.
std::uint8_t rate_for_rps(int rps);

}  // namespace zx::floppy
