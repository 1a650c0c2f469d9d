// Fuzzes ormelt's walk: the header check and the conversion of the blocks of any file.
// Beyond not crashing or reading out of bounds, the output must be made of the input's
// own data fields: never longer than the input, and every TAP block in it whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tape/tap.h"
#include "tape/tzx.h"
#include "tape/tzx_to_tap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx::tape;
  zx::ByteSpan file(data, size);
  auto header = read_tzx_header(file);
  if (!header) return 0;
  (void)classify_revision(*header);
  VectorSink sink;
  TzxToTapResult result = convert_tzx_blocks(file.subspan(kTzxHeaderSize), sink);
  if (sink.bytes().size() > size) std::abort();
  if (result.truncated && result.truncated_offset >= size - kTzxHeaderSize) std::abort();
  TapWalker walker(sink.bytes());
  while (walker.next()) {
  }
  if (walker.truncated()) std::abort();
  return 0;
}
