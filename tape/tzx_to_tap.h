// TZX to TAP: every block that carries ordinary tape data becomes one TAP block; timing,
// pauses and descriptive blocks are dropped; blocks a TAP file cannot express are
// skipped and remembered as warnings.
#pragma once

#include <cstddef>
#include <string>

#include "common/bytes.h"
#include "tape/sink.h"

namespace zx::tape {

// The warnings of a conversion, each raised at most once, in the order they are reported.
enum TzxWarning : unsigned {
  kCustomLoadingConverted = 1u << 0,  // a turbo block (0x11) was converted
  kOver64kNotConverted = 1u << 1,     // a turbo or pure data block of 65536 bytes or more
  kPureToneOrPulses = 1u << 2,        // 0x12 or 0x13 seen
  kDataOnlyConverted = 1u << 3,       // a pure data block (0x14) was met
  kDirectRecording = 1u << 4,         // 0x15 seen
  kUnrecognisedBlock = 1u << 5,       // an ID outside the table
};

struct TzxToTapResult {
  std::size_t blocks = 0;   // blocks walked, converted or not
  unsigned warnings = 0;    // TzxWarning bits
  bool truncated = false;   // a block ran past the end; it and nothing after it was written
  std::size_t truncated_offset = 0;  // of that block's ID in the walked bytes
  Byte truncated_id = 0;             // that block's ID
  std::string truncated_reason;      // why it does not fit (see tzx_truncation_reason)
};

// Converts the blocks of a TZX file: the bytes after its 10-byte header. Each converted
// block goes to out as its TAP length word and its data field, as views of blocks.
TzxToTapResult convert_tzx_blocks(ByteSpan blocks, TapeSink& out);

}  // namespace zx::tape
