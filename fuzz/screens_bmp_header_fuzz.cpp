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
  for (const zx::screens::Variant* variant : {&zx::screens::kMonoScreen, &zx::screens::kIndexedScreen}) {
    zx::ByteSpan header = first.first(std::min(size, variant->header_size));
    zx::screens::HeaderCheck check = zx::screens::check_header(header, *variant);
    if (check.verdict == zx::screens::HeaderVerdict::expected) {
      if (header.size() != variant->header_size) std::abort();
      if (zx::get_le32(header, zx::screens::kPixelOffsetOffset) != variant->header_size) std::abort();
      if (zx::get_le16(header, zx::screens::kBitsPerPixelOffset) != variant->bits_per_pixel) std::abort();
    }
    if ((check.verdict == zx::screens::HeaderVerdict::other_kind) == check.what.empty()) std::abort();
  }
  return 0;
}
