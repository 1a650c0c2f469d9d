// Seed screen files: with and without the code header, full, bitmap-only, unusual and
// cut short.
#include <cstdio>
#include <string>

#include "common/bytes.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  auto screen = [](std::size_t size) {
    zx::ByteVector bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<zx::Byte>(i * 37 + 11);
    return bytes;
  };
  auto headed = [&](zx::Byte length_high, std::size_t size) {
    zx::ByteVector bytes{3, 0, length_high, 0, 0x40};
    zx::append_bytes(bytes, screen(size));
    return bytes;
  };
  struct Seed {
    const char* name;
    zx::ByteVector bytes;
  } seeds[] = {
      {"plain_screen", screen(6912)},
      {"plain_bitmap", screen(6144)},
      {"full_header", headed(0x1B, 6912)},
      {"bitmap_header", headed(0x18, 6144)},
      {"unusual_header", headed(0x20, 6912)},
      {"short_header", headed(0x1B, 100)},
      {"five_bytes", headed(0x1B, 0)},
  };
  for (const auto& seed : seeds) {
    if (!zx::platform::write_whole_file(dir + "/" + seed.name, seed.bytes)) {
      std::fprintf(stderr, "cannot write seed %s\n", seed.name);
      return 1;
    }
  }
  return 0;
}
