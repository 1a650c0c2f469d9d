#include "floppy/simulated_diskette.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zx::floppy {

SimulatedDiskette::SimulatedDiskette(int cylinders, int sides, ByteVector image, int drive)
    : cylinders_(cylinders), sides_(sides), image_(std::move(image)), drive_(drive) {
  image_.resize(static_cast<std::size_t>(cylinders_ * sides_) * kTrackSize, 0);
}

void SimulatedDiskette::fail_sector(int track, int head, int sector, std::uint8_t status, int times,
                                    std::optional<Operation> operation) {
  faults_.push_back(Fault{track, head, sector, status, times, operation});
}

std::uint8_t SimulatedDiskette::check(Operation operation, int bios_drive, int track, int head, int sector) {
  if (missing_ || fixed_disk_ || bios_drive != drive_ - 1) return kTimeOut;
  if (track == break_cylinder_) break_pressed_ = true;
  for (Action& action : actions_) {
    if (action.cylinder != track || !action.run) continue;
    auto run = std::move(action.run);
    action.run = nullptr;
    run();
  }
  for (Fault& fault : faults_) {
    bool match = (fault.track == kAny || fault.track == track) && (fault.head == kAny || fault.head == head) &&
                 (fault.sector == kAny || fault.sector == sector) &&
                 (!fault.operation || *fault.operation == operation) && fault.times != 0;
    if (!match) continue;
    if (fault.times > 0) --fault.times;
    return fault.status;
  }
  // The controller finds a sector only where the diskette has one of the size the
  // parameter table asks for, within the table's last sector number.
  if (table_[kParamSizeCodeOffset] != 1 || sector > table_[kParamLastSectorOffset]) return kSectorNotFound;
  if (track < 0 || track >= cylinders_ || head < 0 || head >= sides_ || sector < 1 || sector > kSectorsPerTrack)
    return kSectorNotFound;
  if (operation == Operation::write && write_protected_) return kWriteProtected;
  return kNoError;
}

std::uint8_t SimulatedDiskette::transfer_sector(Operation operation, int bios_drive, int track, int head,
                                                int sector, MutableByteSpan buffer) {
  std::uint8_t status = check(operation, bios_drive, track, head, sector);
  if (status == kNoError && buffer.size() >= kSectorSize) {
    std::size_t offset = (static_cast<std::size_t>(track * sides_ + head) * kSectorsPerTrack +
                          static_cast<std::size_t>(sector - 1)) *
                         kSectorSize;
    if (operation == Operation::read)
      std::memcpy(buffer.data(), image_.data() + offset, kSectorSize);
    else
      std::memcpy(image_.data() + offset, buffer.data(), kSectorSize);
  }
  Event event;
  event.kind = EventKind::transfer;
  event.operation = operation;
  event.bios_drive = bios_drive;
  event.track = track;
  event.head = head;
  event.sector = sector;
  event.status = status;
  events_.push_back(event);
  return status;
}

void SimulatedDiskette::reset() {
  Event event;
  event.kind = EventKind::reset;
  events_.push_back(event);
}

DriveQuery SimulatedDiskette::query_drive(int drive) {
  DriveQuery query;
  query.missing = missing_ || drive != drive_;
  if (!query.missing && fixed_disk_) query.device_type = kFixedDiskType;
  return query;
}

void SimulatedDiskette::set_param_table(const ParamTable& table) {
  table_ = table;
  Event event;
  event.kind = EventKind::param_table;
  event.table = table;
  events_.push_back(event);
}

std::vector<SimulatedDiskette::Event> SimulatedDiskette::transfers() const {
  std::vector<Event> result;
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(result),
               [](const Event& e) { return e.kind == EventKind::transfer; });
  return result;
}

int SimulatedDiskette::resets() const {
  return static_cast<int>(
      std::count_if(events_.begin(), events_.end(), [](const Event& e) { return e.kind == EventKind::reset; }));
}

int SimulatedDiskette::writes() const {
  return static_cast<int>(std::count_if(events_.begin(), events_.end(), [](const Event& e) {
    return e.kind == EventKind::transfer && e.operation == Operation::write;
  }));
}

std::optional<char> ScriptedPromptKeys::read_key_no_echo() {
  if (next_ >= keys_.size()) return std::nullopt;
  return keys_[next_++];
}

}  // namespace zx::floppy
