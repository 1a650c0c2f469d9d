// The data blocks of a tape, read from a TAP or a TZX file, as the converters between
// tape, disk and file forms take them: each is a TapeBlock (tape/tap.h), the l bytes of a
// TAP block (flag, body, checksum) viewed in the source file's bytes, with the number of
// the source block it came from so that a warning can name its place. A block of length
// 0 (no flag, no checksum) is a block too: TAP files hold them, and a TZX file holds
// one as a standard speed block of no data.
//
// TZX files are read by the layouts of revision 1.20: standard, turbo and pure data
// blocks carry their data fields; a generalized data block (0x19) whose symbols encode
// ordinary data gives its data stream; everything else that holds a signal is named in
// a warning. Loops are written once unless expansion is asked for. Descriptive blocks
// (pauses, groups, texts, archive and hardware information, custom information, glue,
// signal level, stop in 48K mode) carry no data and are passed over without a warning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "tape/tap.h"

namespace zx::tape {

// Something the reading could not carry, and where.
struct TapeNotice {
  std::size_t block = 0;  // the source block, counted from 1; 0 for the whole tape
  std::string text;
};

struct TapeBlocks {
  std::vector<TapeBlock> blocks;
  std::vector<TapeNotice> warnings;
};

struct TzxReadOptions {
  bool expand_loops = false;
  // The most bytes that loop expansion may produce: each repeated block counts its data
  // and kExpandedBlockCost for the record that holds it and the head a writer adds, so
  // that a loop of many tiny blocks is bounded by the memory it takes, not by its data.
  std::uint64_t expansion_limit = std::uint64_t{1} << 30;
};
inline constexpr std::uint64_t kExpandedBlockCost = 96;

// Why a file could not be read as a tape: "block 7 (ID 0x19) runs past the end: ...".
using TapeRead = Result<TapeBlocks, std::string>;

// A TAP file: every block from offset 0 to the end, blocks of length 0 included (the
// classic TAP-to-TZX conversion stops at one; this reader reads on, so that no block
// after it is lost); a last block that runs past the end is left out with a warning (an
// error when it is the first).
TapeRead read_tap_blocks(ByteSpan tap);
// A whole TZX file, header included.
TapeRead read_tzx_blocks(ByteSpan tzx, const TzxReadOptions& options = {});

// The bytes of a file of the blocks as pieces to be written one after another, so that
// the data need not be copied: the length words and block heads are kept in heads,
// which must outlive the pieces; the data are the blocks' own views.
struct TapePieces {
  TapePieces() = default;
  TapePieces(TapePieces&&) = default;  // the heads' bytes stay where they are
  TapePieces& operator=(TapePieces&&) = default;
  TapePieces(const TapePieces&) = delete;  // a copy's pieces would view the original
  TapePieces& operator=(const TapePieces&) = delete;
  ByteVector heads;
  std::vector<ByteSpan> pieces;
};
TapePieces tap_pieces(const std::vector<TapeBlock>& blocks);
TapePieces tzx_pieces(const std::vector<TapeBlock>& blocks, Byte major = 1, Byte minor = 1);
ByteVector join_pieces(const TapePieces& pieces);

// A TAP file of the blocks.
ByteVector write_tap(const std::vector<TapeBlock>& blocks);
// A TZX file of the blocks, each a standard speed block with a pause of one second, behind
// a header of the given revision (1.01 is what the classic converter writes).
ByteVector write_tzx(const std::vector<TapeBlock>& blocks, Byte major = 1, Byte minor = 1);

}  // namespace zx::tape
