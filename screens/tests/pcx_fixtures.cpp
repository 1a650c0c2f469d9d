#include "screens/tests/pcx_fixtures.h"

#include <array>

#include "screens/pcx.h"

namespace zx::pcx::testing {

ByteVector rle_encode(ByteSpan values) {
  ByteVector out;
  std::size_t i = 0;
  while (i < values.size()) {
    std::size_t run = 1;
    while (i + run < values.size() && values[i + run] == values[i] && run < 63) ++run;
    if (run > 1 || values[i] >= 0xC0) out.push_back(static_cast<Byte>(0xC0 + run));
    out.push_back(values[i]);
    i += run;
  }
  return out;
}

ByteVector pcx_header(const PcxSpec& spec) {
  ByteVector h(kHeaderSize, 0);
  h[0] = 10;  // manufacturer
  h[1] = 5;   // version
  h[kEncodingOffset] = spec.encoding;
  h[kBitsPerPixelOffset] = spec.bits_per_pixel;
  put_le16(h, kYminOffset, spec.ymin);
  put_le16(h, kYmaxOffset, spec.ymax);
  h[kPlanesOffset] = spec.planes;
  put_le16(h, kBytesPerLineOffset, spec.bytes_per_line);
  return h;
}

ByteVector pcx_file(const PcxSpec& spec, ByteSpan encoded, std::optional<ByteVector> palette, Byte marker) {
  ByteVector file = pcx_header(spec);
  append_bytes(file, encoded);
  if (file.size() < kBlockSize) file.resize(kBlockSize, 0);
  if (palette) {
    file.push_back(marker);
    append_bytes(file, *palette);
  }
  return file;
}

ByteVector pcx_256(int width, int height, ByteSpan pixels, const ByteVector& palette768, Byte marker) {
  PcxSpec spec;
  spec.ymax = static_cast<std::uint16_t>(height - 1);
  spec.bytes_per_line = static_cast<std::uint16_t>(width);
  return pcx_file(spec, rle_encode(pixels), palette768, marker);
}

ByteVector palette_of(const std::vector<std::array<int, 3>>& colours) {
  ByteVector p(768, 0);
  for (std::size_t i = 0; i < colours.size() && i < 256; ++i) {
    for (std::size_t k = 0; k < 3; ++k) p[3 * i + k] = static_cast<Byte>(colours[i][k]);
  }
  return p;
}

}  // namespace zx::pcx::testing
