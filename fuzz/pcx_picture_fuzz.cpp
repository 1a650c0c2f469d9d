// The whole-picture PCX reader of the zxferry command on an arbitrary file: it either
// refuses the file or gives exactly width x height x 3 bytes within the pixel limit.
#include <cstddef>
#include <cstdint>

#include "screens/pcx_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kLimit = 1u << 22;
  auto picture = zx::pcx::decode_pcx_picture(zx::ByteSpan(data, size), kLimit);
  if (!picture) return 0;
  auto pixels = static_cast<std::uint64_t>(picture->width) * static_cast<std::uint64_t>(picture->height);
  if (picture->width <= 0 || picture->height <= 0 || pixels > kLimit || picture->rgb.size() != pixels * 3)
    __builtin_trap();
  return 0;
}
