// Fuzzes gimbrel's walk: any bytes taken as a TAP file. The TZX it gives must walk
// cleanly, and converting it back must give the tape's leading blocks byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tape/tap_to_tzx.h"
#include "tape/tzx.h"
#include "tape/tzx_to_tap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx::tape;
  zx::ByteSpan tap(data, size);
  VectorSink tzx;
  TapToTzxResult result = convert_tap_to_tzx(tap, tzx);
  const zx::ByteVector& written = tzx.bytes();
  if (!read_tzx_header(written)) std::abort();

  VectorSink back;
  TzxToTapResult again = convert_tzx_blocks(zx::ByteSpan(written).subspan(kTzxHeaderSize), back);
  if (again.truncated || again.warnings != 0) std::abort();
  std::size_t copied_blocks = result.blocks - (result.ended_at_zero_length ? 1 : 0);
  if (again.blocks != copied_blocks) std::abort();
  const zx::ByteVector& returned = back.bytes();
  if (returned.size() > size || !std::equal(returned.begin(), returned.end(), tap.begin())) std::abort();
  return 0;
}
