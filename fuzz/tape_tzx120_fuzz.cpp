// Fuzzes the revision 1.20 reading of TZX files: every block walked by its layout, loops
// written once and expanded, generalized data decoded, and the TAP and TZX pieces made
// of the result. Every block must view bytes of the input, and the TAP written from the
// blocks must walk whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tape/tap.h"
#include "tape/tape_blocks.h"
#include "tape/tzx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx::tape;
  zx::ByteSpan file(data, size);
  for (bool expand : {false, true}) {
    TzxReadOptions options;
    options.expand_loops = expand;
    options.expansion_limit = 1 << 20;
    auto read = read_tzx_blocks(file, options);
    if (!read) continue;
    for (const TapeBlock& block : read->blocks) {
      // A block of length 0 (a standard speed block of no data) is a block too.
      if (block.data.size() > 0xFFFF) std::abort();
      if (!block.data.empty() && (block.data.data() < data || block.data.data() + block.data.size() > data + size))
        std::abort();
    }
    zx::ByteVector tap = join_pieces(tap_pieces(read->blocks));
    TapWalker walker(tap);
    std::size_t count = 0;
    while (walker.next()) ++count;
    if (walker.truncated() || count != read->blocks.size()) std::abort();
    zx::ByteVector tzx = join_pieces(tzx_pieces(read->blocks));
    auto again = read_tzx_blocks(tzx);
    if (!again || again->blocks.size() != read->blocks.size()) std::abort();
  }
  return 0;
}
