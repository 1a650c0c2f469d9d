// Seed inputs for the PCX reader fuzzer: one small picture of each kind, a file too short
// for its first block, and a block of empty runs. Each seed is a mode byte and a file.
#include <string>

#include "common/bytes.h"
#include "fuzz/seed_directory.h"
#include "screens/pcx.h"

namespace {

zx::ByteVector header(zx::Byte bpp, zx::Byte planes, std::uint16_t ymax, std::uint16_t per_line) {
  zx::ByteVector h(zx::pcx::kHeaderSize, 0);
  h[0] = 10;
  h[1] = 5;
  h[zx::pcx::kEncodingOffset] = 1;
  h[zx::pcx::kBitsPerPixelOffset] = bpp;
  zx::put_le16(h, zx::pcx::kYmaxOffset, ymax);
  h[zx::pcx::kPlanesOffset] = planes;
  zx::put_le16(h, zx::pcx::kBytesPerLineOffset, per_line);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  // A seed: the mode byte, then the file.
  auto write = [&](const std::string& name, zx::Byte mode, const zx::ByteVector& file) {
    zx::ByteVector seed{mode};
    zx::append_bytes(seed, file);
    seeds->save(name, seed);
  };

  zx::ByteVector p256 = header(8, 1, 7, 16);
  for (int i = 0; i < 128; ++i) {
    p256.push_back(static_cast<zx::Byte>(0xC0 + 1 + i % 5));
    p256.push_back(static_cast<zx::Byte>(i));
  }
  p256.resize(600, 0x00);
  p256.push_back(12);
  for (int i = 0; i < 768; ++i) p256.push_back(static_cast<zx::Byte>(i * 7));
  for (zx::Byte mode = 0; mode < 3; ++mode) write(mode == 0 ? "c256" : mode == 1 ? "b256" : "h256", mode, p256);

  zx::ByteVector p16 = header(1, 4, 3, 2);
  for (int i = 0; i < 32; ++i) p16.push_back(static_cast<zx::Byte>(i % 2 ? 0x5A : 0xC2));
  p16.resize(512, 0);
  write("planar16", 0, p16);

  zx::ByteVector p2 = header(1, 1, 349, 90);
  p2.push_back(0xFF);
  p2.push_back(0xAA);
  p2.resize(1024, 0x0F);
  write("mono", 0, p2);

  write("short", 0, zx::ByteVector(300, 0xC5));
  write("empty_runs", 2, zx::ByteVector(700, 0xC0));
  return 0;
}
