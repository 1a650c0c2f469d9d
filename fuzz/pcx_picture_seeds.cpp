// Seed inputs for the whole-picture PCX fuzzer: a small picture of each kind it reads.
#include "common/bytes.h"
#include "fuzz/seed_directory.h"
#include "screens/pcx.h"

namespace {

zx::ByteVector picture(zx::Byte bits, zx::Byte planes, std::uint16_t width, std::uint16_t height, bool palette) {
  std::uint16_t per_line = static_cast<std::uint16_t>(((width * bits + 15) / 16) * 2);
  zx::ByteVector h(zx::pcx::kHeaderSize, 0);
  h[0] = 10;
  h[1] = 5;
  h[zx::pcx::kEncodingOffset] = 1;
  h[zx::pcx::kBitsPerPixelOffset] = bits;
  zx::put_le16(h, 8, width - 1u);
  zx::put_le16(h, zx::pcx::kYmaxOffset, height - 1u);
  for (int i = 0; i < 48; ++i) h[16 + static_cast<std::size_t>(i)] = static_cast<zx::Byte>(i * 5);
  h[zx::pcx::kPlanesOffset] = planes;
  zx::put_le16(h, zx::pcx::kBytesPerLineOffset, per_line);
  std::size_t total = static_cast<std::size_t>(per_line) * planes * height;
  for (std::size_t i = 0; i < total; i += 3) {
    h.push_back(0xC3);
    h.push_back(static_cast<zx::Byte>(i * 7));
  }
  if (palette) {
    h.push_back(zx::pcx::kPaletteMarker);
    for (int i = 0; i < 768; ++i) h.push_back(static_cast<zx::Byte>(i));
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  seeds->save("mono.pcx", picture(1, 1, 13, 5, false));
  seeds->save("planar16.pcx", picture(1, 4, 13, 5, false));
  seeds->save("packed4.pcx", picture(4, 1, 13, 5, false));
  seeds->save("indexed.pcx", picture(8, 1, 13, 5, true));
  seeds->save("grey.pcx", picture(8, 1, 13, 5, false));
  seeds->save("rgb.pcx", picture(8, 3, 13, 5, false));
  return 0;
}
