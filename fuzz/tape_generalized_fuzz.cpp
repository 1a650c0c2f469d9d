// Fuzzes the decoding of generalized data blocks (ID 0x19) on any block body: either a
// reason, or data bytes that lie inside the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tape/tzx_generalized.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = zx::tape::decode_generalized(zx::ByteSpan(data, size));
  if (!decoded) {
    if (decoded.error().empty()) std::abort();
    return 0;
  }
  const auto& bytes = decoded->bytes;
  if (bytes.data() < data || bytes.data() + bytes.size() > data + size) std::abort();
  if (decoded->zero_pulse == 0 || decoded->zero_pulse >= decoded->one_pulse) std::abort();
  return 0;
}
