// TAP to TZX: each TAP block becomes one standard speed data block (0x10) with a pause of
// one second after it, behind a revision 1.01 header.
#pragma once

#include <cstddef>

#include "common/bytes.h"
#include "tape/sink.h"

namespace zx::tape {

struct TapToTzxResult {
  std::size_t blocks = 0;  // blocks converted, and a zero length word that ended the tape
  bool ended_at_zero_length = false;  // a length word of 0 ended the walk
  bool truncated = false;  // the last block's length word or data ran past the end
  std::size_t truncated_offset = 0;  // of that block's length word; it was not written
};

// Writes the TZX header and then every block of the tape to out, as views of tap.
// A length word of 0 counts as a block, writes nothing and ends the tape: whatever
// follows it is not converted. Checksums and header pairing are not examined.
TapToTzxResult convert_tap_to_tzx(ByteSpan tap, TapeSink& out);

}  // namespace zx::tape
