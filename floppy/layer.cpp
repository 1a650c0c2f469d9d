#include "floppy/layer.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

#include "platform/memory.h"

namespace zx::floppy {

void Streams::out(std::string_view text) {
  err_.flush();
  out_ << text;
}

void Streams::err(std::string_view text) {
  out_.flush();
  err_ << text;
}

void Streams::flush() {
  out_.flush();
  err_.flush();
}

DiskErrorChoice ConsoleDiskError::disk_error(int drive, Operation operation, std::uint8_t status, int sector,
                                            int head, int track) {
  streams_.err("\n");
  streams_.err(operation == Operation::read ? "Read" : "Write");
  streams_.err("-Error Drive ");
  streams_.err(std::string(1, static_cast<char>(drive + 64)));
  streams_.err(": ");
  if (auto text = status_text(status))
    streams_.out(*text);
  else
    streams_.err(kUnknownStatusText);
  streams_.err(".\n");
  streams_.err("Error " + std::to_string(status) + ": Sector: " + std::to_string(sector) +
               " Side: " + std::to_string(head) + " Track: " + std::to_string(track));
  // The two areas of track 0 that make a diskette TR-DOS are named; the line of any
  // other sector ends on standard output, as the original had it.
  if (head == 0 && track == 0 && sector == kSystemSector)
    streams_.err("  System Sector\n");
  else if (head == 0 && track == 0 && sector < kSystemSector)
    streams_.err("  Catalogue area\n");
  else
    streams_.out("\n");

  for (;;) {
    streams_.err("(A)bort, (R)etry, (I)gnore ? ");
    streams_.flush();
    std::optional<char> key = keys_.read_key_no_echo();
    if (!key) {
      // No answer can come: the safe one.
      streams_.err("\n");
      return DiskErrorChoice::abort;
    }
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(*key)));
    // Only printable keys are shown; a control byte would upset the terminal.
    if (static_cast<unsigned char>(upper) >= 0x20 && static_cast<unsigned char>(upper) < 0x7F)
      streams_.err(std::string(1, upper));
    streams_.err("\n");
    if (upper == 'A') return DiskErrorChoice::abort;
    if (upper == 'R') return DiskErrorChoice::retry;
    if (upper == 'I') return DiskErrorChoice::ignore;
  }
}

void ParamTableSwap::save_param_table() {
  saved_ = diskette_.param_table();
  local_ = saved_;
  local_[kParamSizeCodeOffset] = 1;             // 128 << 1 = 256 bytes
  local_[kParamLastSectorOffset] = kSectorsPerTrack;
}

void ParamTableSwap::install_param_table() {
  diskette_.set_param_table(local_);
  installed_ = true;
}

void ParamTableSwap::restore_param_table() {
  if (!installed_) return;
  diskette_.set_param_table(saved_);
  installed_ = false;
}

TransferResult transfer_sectors(Diskette& diskette, Operation operation, int bios_drive, int first_sector, int head,
                               int track, int count, MutableByteSpan buffer) {
  TransferResult result;
  int sector = ((first_sector - 1) % kSectorsPerTrack) + 1;
  int fits = static_cast<int>(buffer.size() / kSectorSize);
  count = std::min(count, fits);
  for (int j = 0; j < count; ++j) {
    MutableByteSpan bytes = buffer.subspan(static_cast<std::size_t>(j) * kSectorSize, kSectorSize);
    result.status = diskette.transfer_sector(operation, bios_drive, track, head, sector, bytes);
    result.failed = result.status != kNoError;
    if (result.failed) break;
    ++sector;
  }
  return result;
}

TransferOutcome transfer_with_retry(Diskette& diskette, Operation operation, int drive, int first_sector, int head,
                                  int track, int count, MutableByteSpan buffer, DiskErrorHandler& handler) {
  const int bios_drive = drive - 1;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!transfer_sectors(diskette, operation, bios_drive, first_sector, head, track, count, buffer).failed)
      return TransferOutcome::done;
  }

  count = std::min(count, static_cast<int>(buffer.size() / kSectorSize));
  for (int j = 0; j < count; ++j) {
    MutableByteSpan bytes = buffer.subspan(static_cast<std::size_t>(j) * kSectorSize, kSectorSize);
    const int sector = first_sector + j;
    for (;;) {
      TransferResult result;
      for (int attempt = 0; attempt < kAttempts; ++attempt) {
        result = transfer_sectors(diskette, operation, bios_drive, sector, head, track, 1, bytes);
        if (!result.failed) break;
      }
      if (!result.failed) break;
      DiskErrorChoice choice = handler.disk_error(drive, operation, result.status, sector, head, track);
      if (choice == DiskErrorChoice::abort) return TransferOutcome::aborted;
      diskette.reset();
      if (choice == DiskErrorChoice::ignore) break;
    }
  }
  return TransferOutcome::done;
}

CylinderBuffer::CylinderBuffer(std::size_t size) : buffer_(size) {}

CylinderBuffer::~CylinderBuffer() { platform::release_memory(buffer_.size()); }

std::unique_ptr<CylinderBuffer> CylinderBuffer::create(int sectors) {
  if (sectors <= 0) return nullptr;
  std::size_t size = static_cast<std::size_t>(sectors) * kSectorSize;
  if (!platform::reserve_memory(size)) return nullptr;
  return std::unique_ptr<CylinderBuffer>(new CylinderBuffer(size));
}

TransferOutcome CylinderBuffer::transfer_cylinder(Diskette& diskette, Operation operation, int track, int drive,
                                                  DiskErrorHandler& handler) {
  MutableByteSpan bytes = buffer_;
  if (transfer_with_retry(diskette, operation, drive, 1, 0, track, kSectorsPerTrack, bytes.first(kTrackSize),
                        handler) == TransferOutcome::aborted)
    return TransferOutcome::aborted;
  if (bytes.size() > kTrackSize)
    return transfer_with_retry(diskette, operation, drive, 1, 1, track, kSectorsPerTrack,
                             bytes.subspan(kTrackSize), handler);
  return TransferOutcome::done;
}

TransferOutcome CylinderBuffer::read_cylinder(Diskette& diskette, int track, int drive, DiskErrorHandler& handler) {
  return transfer_cylinder(diskette, Operation::read, track, drive, handler);
}

TransferOutcome CylinderBuffer::write_cylinder(Diskette& diskette, int track, int drive, DiskErrorHandler& handler) {
  return transfer_cylinder(diskette, Operation::write, track, drive, handler);
}

DriveProbe::DriveProbe() : CylinderBuffer(kSectorSize) {}

std::unique_ptr<DriveProbe> DriveProbe::create() {
  if (!platform::reserve_memory(kSectorSize)) return nullptr;
  return std::unique_ptr<DriveProbe>(new DriveProbe());
}

TransferOutcome DriveProbe::probe_drive(Diskette& diskette, int drive, DiskErrorHandler& handler) {
  query_ = query_drive(diskette, drive);
  // A fixed disk is refused without a read: it holds no TR-DOS system sector, and a
  // read would only end in the error prompt before the refusal.
  if (query_.missing || query_.device_type == kFixedDiskType) return TransferOutcome::done;
  return transfer_with_retry(diskette, Operation::read, drive, kSystemSector, 0, 0, 1, buffer(), handler);
}

DriveQuery query_drive(Diskette& diskette, int drive) { return diskette.query_drive(drive); }

int allocate_cylinder_buffers(int highest_index, int sides, CylinderBufferList& list) {
  list.clear();
  list.resize(static_cast<std::size_t>(std::max(highest_index + 1, 0)));
  const std::size_t need = static_cast<std::size_t>(sides) * kTrackSize + kMemoryReserve;
  int index = 0;
  while (index <= highest_index) {
    std::unique_ptr<CylinderBuffer>& slot = list[static_cast<std::size_t>(index)];
    if (need > platform::memory_left() || slot) break;
    slot = CylinderBuffer::create(sides * kSectorsPerTrack);
    if (!slot) break;
    ++index;
  }
  return index - 1;
}

}  // namespace zx::floppy
