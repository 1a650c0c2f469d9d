// Reads any bytes as the start of a BMP file for both fixed-offset readers: the check
// never reads past what it is given, and only a header that holds every field a reader
// depends on is taken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "screens/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zx::ByteSpan first(data, size);
  for (const zx::bmp::Variant* variant : {&zx::bmp::kMonoScreen, &zx::bmp::kIndexedScreen}) {
    zx::ByteSpan header = first.first(std::min(size, variant->header_size));
    zx::bmp::HeaderCheck check = zx::bmp::check_header(header, *variant);
    if (check.verdict == zx::bmp::HeaderVerdict::expected) {
      if (header.size() != variant->header_size) std::abort();
      if (zx::get_le32(header, zx::bmp::kPixelOffsetOffset) != variant->header_size) std::abort();
      if (zx::get_le16(header, zx::bmp::kBitsPerPixelOffset) != variant->bits_per_pixel) std::abort();
    }
    if ((check.verdict == zx::bmp::HeaderVerdict::other_kind) == check.what.empty()) std::abort();
  }
  return 0;
}
