// Seed inputs for the PCX reader fuzzer: one small picture of each kind, a file too short
// for its first block, and a block of empty runs. Each seed is a mode byte and a file.
#include <cstdio>
#include <string>

#include "common/bytes.h"
#include "pcx/pcx.h"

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

bool write(const std::string& dir, const char* name, zx::Byte mode, const zx::ByteVector& file) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fputc(mode, f) != EOF && std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  bool ok = true;

  zx::ByteVector p256 = header(8, 1, 7, 16);
  for (int i = 0; i < 128; ++i) {
    p256.push_back(static_cast<zx::Byte>(0xC0 + 1 + i % 5));
    p256.push_back(static_cast<zx::Byte>(i));
  }
  p256.resize(600, 0x00);
  p256.push_back(12);
  for (int i = 0; i < 768; ++i) p256.push_back(static_cast<zx::Byte>(i * 7));
  for (zx::Byte mode = 0; mode < 3; ++mode) ok &= write(dir, mode == 0 ? "c256" : mode == 1 ? "b256" : "h256", mode, p256);

  zx::ByteVector p16 = header(1, 4, 3, 2);
  for (int i = 0; i < 32; ++i) p16.push_back(static_cast<zx::Byte>(i % 2 ? 0x5A : 0xC2));
  p16.resize(512, 0);
  ok &= write(dir, "planar16", 0, p16);

  zx::ByteVector p2 = header(1, 1, 349, 90);
  p2.push_back(0xFF);
  p2.push_back(0xAA);
  p2.resize(1024, 0x0F);
  ok &= write(dir, "mono", 0, p2);

  ok &= write(dir, "short", 0, zx::ByteVector(300, 0xC5));
  ok &= write(dir, "empty_runs", 2, zx::ByteVector(700, 0xC0));
  return ok ? 0 : 1;
}
