// TAP blocks into a TR-DOS volume, one file per block: every block, header blocks
// included, becomes one code file named by a running two-digit number.
//
// Format notes:
//   - A block of length word l at tape offset j becomes a file of l - 2 bytes: its body,
//     without flag and checksum. Its sectors take the tape bytes from j + 3 on, so the
//     last sector holds what follows the body in the tape file (the checksum and the
//     start of the next block), and zero bytes where the tape file has no more.
//   - Names run 01, 02, ... 99, then on in character order (:0 to :9, ;0, ...), two
//     characters and six spaces. Every block counts, also one that is not stored.
//   - The system information is read and written in its 24-byte form.
//   - Blocks that cannot be TR-DOS files are skipped and the walk goes on: a length
//     word below 2 (no flag and checksum) and a body above 65280 bytes (its sector count
//     does not fit the catalogue). A block that runs past the end of the tape file is
//     not copied and ends the walk. A block that does not fit the volume (catalogue
//     full or too few free sectors) ends the walk too; blocks stored before it stay.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/file.h"
#include "trdos/volume.h"

namespace zx::trdos {

// The file name counter: two characters and six spaces, starting at "00".
class NameCounter {
 public:
  // Moves to the next name: the second character grows by one; after '9' it becomes '0'
  // and the first character grows by one, with no upper check.
  void advance();
  const FileName& name() const { return name_; }
  // The two counting characters.
  std::array<Byte, 2> number() const { return {name_[0], name_[1]}; }

 private:
  FileName name_{'0', '0', ' ', ' ', ' ', ' ', ' ', ' '};
};

enum class BlockOutcome {
  stored,
  no_body,    // length word below 2: skipped
  too_long,   // body above 65280 bytes: skipped
  truncated,  // runs past the end of the tape file: not copied, the walk ends
  no_room,    // catalogue full or too few free sectors: the walk ends
};

// What happened to a block that was not stored.
struct BlockNote {
  BlockOutcome outcome = BlockOutcome::stored;
  std::array<Byte, 2> number{};  // the block's name counter
  std::uint64_t offset = 0;      // of its length word in the tape file
  std::uint32_t body_size = 0;   // l - 2 (0 for a length word below 2)
};

struct CopyReport {
  std::size_t stored = 0;
  std::uint64_t noted = 0;  // blocks not stored
  bool all_copied() const { return noted == 0; }
};

// Told of each block that is not stored, in tape order, as the walk reaches it.
using NoteSink = std::function<void(const BlockNote&)>;

enum class CopyError {
  tape_read,   // reading the tape file failed
  image_io,    // reading or writing the volume failed
};

struct CopyFailure {
  CopyError error = CopyError::tape_read;
  platform::IoError io{};
};

// Copies the blocks of the open tape file (read from its start) into the volume. The tape
// is read once, front to back, in large reads; track 0 of the volume is held in memory
// and written back once at the end, and also before a failure is returned, so that every
// block stored before it is in the catalogue.
Result<CopyReport, CopyFailure> copy_tap_blocks(platform::File& tape, Volume& volume, const NoteSink& on_note);

}  // namespace zx::trdos
