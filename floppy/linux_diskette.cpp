#include "floppy/linux_diskette.h"

#include <fcntl.h>
#include <linux/fd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zx::floppy {

namespace {

constexpr unsigned kFloppyMajor = 2;  // block devices of the PC floppy driver

void forget_tracks(std::array<std::array<int, 2>, 256>& id_head) {
  for (auto& heads : id_head) heads = {-1, -1};
}

}  // namespace

// ---- the kernel's driver ----

KernelFloppyController::KernelFloppyController(Ioctl ioctl, std::uint8_t rate, int fd)
    : ioctl_(std::move(ioctl)), rate_(rate), fd_(fd) {}

KernelFloppyController::~KernelFloppyController() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<KernelFloppyController> KernelFloppyController::open(const std::string& path, int& error) {
  // No delay: the driver must not look for a known format on the diskette first.
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  auto ioctl = [fd](unsigned long request, void* argument) { return ::ioctl(fd, request, argument) == 0 ? 0 : errno; };
  floppy_drive_params params{};
  std::uint8_t rate = kRate250k;
  if (ioctl(FDGETDRVPRM, &params) == 0) rate = rate_for_rps(params.rps);
  return std::make_unique<KernelFloppyController>(ioctl, rate, fd);
}

int KernelFloppyController::raw_command(const FdcCommand& command, std::uint8_t* data, Reply& reply) {
  floppy_raw_cmd raw{};
  raw.flags = command.flags;
  raw.data = data;
  raw.length = static_cast<long>(command.length);
  raw.rate = command.rate;
  raw.cmd_count = command.count;
  std::memcpy(raw.cmd, command.bytes.data(), command.count);
  int error = ioctl_(FDRAWCMD, &raw);
  reply.hard_failure = (raw.flags & FD_RAW_HARDFAILURE) != 0;
  reply.count = raw.reply_count > FD_RAW_REPLY_SIZE ? FD_RAW_REPLY_SIZE : raw.reply_count;
  std::memcpy(reply.bytes.data(), raw.reply, reply.count);
  return error;
}

int KernelFloppyController::reset() {
  // FDRESET takes its mode as the argument value itself.
  return ioctl_(FDRESET, reinterpret_cast<void*>(static_cast<std::uintptr_t>(FD_RESET_ALWAYS)));
}

std::uint8_t rate_for_rps(int rps) { return rps == 6 ? kRate300k : kRate250k; }

std::string device_path(int bios_drive) { return "/dev/fd" + std::to_string(bios_drive); }

DriveQuery classify_device(const std::string& path) {
  DriveQuery query;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    query.missing = true;
    return query;
  }
  if (!S_ISBLK(info.st_mode) || major(info.st_rdev) != kFloppyMajor) query.device_type = kFixedDiskType;
  return query;
}

// ---- the drives ----

LinuxDiskette::LinuxDiskette()
    : LinuxDiskette([](int bios_drive, int& error) -> std::unique_ptr<FloppyController> {
        return KernelFloppyController::open(device_path(bios_drive), error);
      }) {}

LinuxDiskette::LinuxDiskette(Opener open, std::function<DriveQuery(int drive)> query)
    : open_(std::move(open)), query_(std::move(query)) {
  for (Drive& drive : drives_) forget_tracks(drive.id_head);
}

DriveQuery LinuxDiskette::query_drive(int drive) {
  if (query_) return query_(drive);
  if (drive < 1 || drive > kDrives) return DriveQuery{true, 0};
  return classify_device(device_path(drive - 1));
}

FloppyController* LinuxDiskette::controller(int bios_drive) {
  Drive& drive = drives_[static_cast<std::size_t>(bios_drive)];
  if (!drive.controller && !drive.tried) {
    drive.tried = true;
    int error = 0;
    drive.controller = open_(bios_drive, error);
    if (!drive.controller) open_failure_ = device_path(bios_drive) + ": " + std::strerror(error);
  }
  return drive.controller.get();
}

void LinuxDiskette::forget(Drive& drive) {
  drive.cylinder = kUnknown;
  forget_tracks(drive.id_head);
}

namespace {

// A read, write or READ ID as the BIOS reported it.
std::uint8_t command_status(int error, const FloppyController::Reply& reply) {
  if (reply.hard_failure) return kTimeOut;
  if (reply.count >= 3) {
    std::uint8_t status = bios_status(reply.bytes[0], reply.bytes[1], reply.bytes[2]);
    if (status == kNoError && error != 0) return kControllerFailure;
    return status;
  }
  if (error == ENXIO || error == ENODEV) return kTimeOut;  // no diskette in the drive
  if (error != 0) return kControllerFailure;
  return kSenseFailed;  // the controller gave no result bytes
}

std::uint8_t sensed_seek_status(int error, const FloppyController::Reply& reply, int cylinder) {
  if (reply.hard_failure) return kTimeOut;
  if (reply.count >= 2) return seek_status(reply.bytes[0], reply.bytes[1], cylinder);
  if (error != 0) return kSeekError;
  return kSenseFailed;
}

}  // namespace

std::uint8_t LinuxDiskette::seek(Drive& drive, int bios_drive, int head, int track) {
  FloppyController& fdc = *drive.controller;
  if (drive.cylinder == kUnknown) {
    // An 80-track drive may need a second recalibration: the controller gives up after
    // 77 step pulses.
    std::uint8_t status = kSeekError;
    for (int attempt = 0; attempt < 2 && status != kNoError; ++attempt) {
      FloppyController::Reply reply;
      int error = fdc.raw_command(recalibrate_command(bios_drive), nullptr, reply);
      status = sensed_seek_status(error, reply, 0);
    }
    if (status != kNoError) return status;
    drive.cylinder = 0;
  }
  if (drive.cylinder == track) return kNoError;
  FloppyController::Reply reply;
  int error = fdc.raw_command(seek_command(bios_drive, head, track), nullptr, reply);
  std::uint8_t status = sensed_seek_status(error, reply, track);
  drive.cylinder = status == kNoError ? track : kUnknown;
  return status;
}

std::uint8_t LinuxDiskette::learn_id_head(Drive& drive, int bios_drive, int head, int track) {
  int& known = drive.id_head[static_cast<std::size_t>(track)][static_cast<std::size_t>(head)];
  if (known != kUnknown) return kNoError;
  FloppyController::Reply reply;
  int error = drive.controller->raw_command(read_id_command(bios_drive, head, drive.controller->rate()), nullptr,
                                            reply);
  std::uint8_t status = command_status(error, reply);
  if (status != kNoError) return status;
  if (reply.count < 7) return kSenseFailed;
  known = reply.bytes[4];  // H of the ID
  return kNoError;
}

std::uint8_t LinuxDiskette::transfer_sector(Operation operation, int bios_drive, int track, int head, int sector,
                                            MutableByteSpan buffer) {
  if (bios_drive < 0 || bios_drive >= kDrives) return kTimeOut;
  if (track < 0 || track > 255 || head < 0 || head > 1) return kSectorNotFound;
  FloppyController* fdc = controller(bios_drive);
  if (fdc == nullptr) return kDriveNotReady;
  Drive& drive = drives_[static_cast<std::size_t>(bios_drive)];

  // A table that asks for larger sectors than the buffer holds would run past it.
  if (sector_length(table_) > buffer.size()) return kDmaOverrun;
  if (std::uint8_t status = seek(drive, bios_drive, head, track); status != kNoError) return status;
  if (std::uint8_t status = learn_id_head(drive, bios_drive, head, track); status != kNoError) return status;

  const SectorAddress address{bios_drive, head, track,
                              drive.id_head[static_cast<std::size_t>(track)][static_cast<std::size_t>(head)], sector};
  const FdcCommand command = operation == Operation::read ? read_data_command(address, table_, fdc->rate())
                                                          : write_data_command(address, table_, fdc->rate());
  FloppyController::Reply reply;
  int error = fdc->raw_command(command, buffer.data(), reply);
  std::uint8_t status = command_status(error, reply);
  if (status == kSeekError) drive.cylinder = kUnknown;
  return status;
}

void LinuxDiskette::reset() {
  for (Drive& drive : drives_) {
    if (!drive.controller) continue;
    (void)drive.controller->reset();
    forget(drive);
  }
}

}  // namespace zx::floppy
