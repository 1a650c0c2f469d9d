#include "platform/display/png.h"

#include <zlib.h>

#include <array>
#include <cassert>

namespace zx::display {

namespace {

void append_be32(ByteVector& out, std::uint32_t v) {
  out.push_back(static_cast<Byte>(v >> 24));
  out.push_back(static_cast<Byte>(v >> 16));
  out.push_back(static_cast<Byte>(v >> 8));
  out.push_back(static_cast<Byte>(v));
}

void append_chunk(ByteVector& out, const char (&type)[5], const ByteVector& data) {
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + type_at, static_cast<uInt>(4 + data.size()));
  append_be32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

ByteVector encode_png(int width, int height, std::span<const std::uint32_t> pixels) {
  assert(width > 0 && height > 0 && pixels.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  ByteVector raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter type None
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
      raw.push_back(static_cast<Byte>(p >> 16));
      raw.push_back(static_cast<Byte>(p >> 8));
      raw.push_back(static_cast<Byte>(p));
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  ByteVector packed(packed_size);
  int z = compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6);
  assert(z == Z_OK);
  (void)z;
  packed.resize(packed_size);

  ByteVector header;
  append_be32(header, static_cast<std::uint32_t>(width));
  append_be32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});

  ByteVector out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  append_chunk(out, "IHDR", header);
  append_chunk(out, "IDAT", packed);
  append_chunk(out, "IEND", {});
  return out;
}

platform::IoStatus write_png(const std::string& path, int width, int height, std::span<const std::uint32_t> pixels) {
  ByteVector png = encode_png(width, height, pixels);
  return platform::write_whole_file(path, png);
}

}  // namespace zx::display
