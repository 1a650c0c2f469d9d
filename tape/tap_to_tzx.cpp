#include "tape/tap_to_tzx.h"

#include "tape/tap.h"
#include "tape/tzx.h"

namespace zx::tape {

TapToTzxResult convert_tap_to_tzx(ByteSpan tap, TapeSink& out) {
  TapToTzxResult result;
  static const std::array<Byte, kTzxHeaderSize> header = encode_tzx_header(kTzxWrittenMajor, kTzxWrittenMinor);
  out.write(header);
  TapWalker walker(tap);
  while (auto block = walker.next()) {
    ++result.blocks;
    if (block->data.empty()) {
      result.ended_at_zero_length = true;
      return result;
    }
    // ID and pause, then the TAP block's own length word and its l bytes: together the
    // 5-byte head and the data of a 0x10 block.
    out.write(kStandardBlockLead);
    out.write(tap.subspan(block->offset, 2 + block->data.size()));
  }
  result.truncated = walker.truncated();
  result.truncated_offset = walker.truncated_offset();
  return result;
}

}  // namespace zx::tape
