// A floppy drive simulated in memory, for tests: one drive letter holding a diskette
// whose sectors live in an image, a script of faults, scripted answers to the
// Abort/Retry/Ignore prompt, and a record of everything done to it.
//
// The image is kept in the order of a TRD file copied cylinder by cylinder: cylinder c,
// head h, sector s (1 to 16) at ((c × sides + h) × 16 + s − 1) × 256.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "floppy/diskette.h"
#include "floppy/layer.h"

namespace zx::floppy {

class SimulatedDiskette : public Diskette {
 public:
  // The diskette in drive `drive` (1 = A:). image is cut or zero-padded to the geometry.
  SimulatedDiskette(int cylinders, int sides, ByteVector image, int drive = 1);

  // -- the fault script --
  static constexpr int kAny = -1;      // matches every track, head or sector
  static constexpr int kAlways = -1;   // a fault that never wears off
  // The next `times` transfers of a matching sector fail with status (kAlways: all of
  // them). operation: only reads or only writes; nothing: both.
  void fail_sector(int track, int head, int sector, std::uint8_t status, int times = kAlways,
                   std::optional<Operation> operation = std::nullopt);
  void set_write_protected(bool on) { write_protected_ = on; }
  void set_missing() { missing_ = true; }
  void set_fixed_disk() { fixed_disk_ = true; }
  // The user presses Ctrl-Break while a sector of this cylinder is being transferred.
  void break_at_cylinder(int cylinder) { break_cylinder_ = cylinder; }
  bool break_pressed() const { return break_pressed_; }
  // Runs action once, when a sector of this cylinder is first transferred (a test's way
  // of changing the world in the middle of a copy).
  void at_cylinder(int cylinder, std::function<void()> action) { actions_.push_back({cylinder, std::move(action)}); }

  // -- what happened --
  enum class EventKind { transfer, reset, param_table };
  struct Event {
    EventKind kind = EventKind::transfer;
    Operation operation = Operation::read;
    int bios_drive = 0;
    int track = 0;
    int head = 0;
    int sector = 0;
    std::uint8_t status = kNoError;
    ParamTable table{};  // for param_table
  };
  const std::vector<Event>& events() const { return events_; }
  std::vector<Event> transfers() const;
  int resets() const;
  int writes() const;

  const ByteVector& image() const { return image_; }
  int cylinders() const { return cylinders_; }
  int sides() const { return sides_; }

  // -- Diskette --
  std::uint8_t transfer_sector(Operation operation, int bios_drive, int track, int head, int sector,
                               MutableByteSpan buffer) override;
  void reset() override;
  DriveQuery query_drive(int drive) override;
  ParamTable param_table() const override { return table_; }
  void set_param_table(const ParamTable& table) override;

 private:
  struct Fault {
    int track, head, sector;
    std::uint8_t status;
    int times;
    std::optional<Operation> operation;
  };
  std::uint8_t check(Operation operation, int bios_drive, int track, int head, int sector);

  int cylinders_;
  int sides_;
  ByteVector image_;
  int drive_;
  struct Action {
    int cylinder;
    std::function<void()> run;
  };
  std::vector<Fault> faults_;
  std::vector<Action> actions_;
  bool write_protected_ = false;
  bool missing_ = false;
  bool fixed_disk_ = false;
  int break_cylinder_ = -1;
  bool break_pressed_ = false;
  ParamTable table_ = kBiosParamTable;
  std::vector<Event> events_;
};

// Answers to the prompt, one key each; after the last one, end of input.
class ScriptedPromptKeys : public PromptKeys {
 public:
  explicit ScriptedPromptKeys(std::string keys = {}) : keys_(std::move(keys)) {}
  std::optional<char> read_key_no_echo() override;
  std::size_t used() const { return next_; }

 private:
  std::string keys_;
  std::size_t next_ = 0;
};

}  // namespace zx::floppy
