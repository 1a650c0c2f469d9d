// Seed BMP headers: the two kinds the readers take, and kinds they refuse (other depths,
// a later information header, compression, another size, rows from the top, cut short).
#include <cstdio>
#include <string>

#include "common/bytes.h"
#include "platform/file.h"
#include "screens/bmp.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  auto changed = [](zx::ByteVector header, std::size_t offset, std::uint32_t value) {
    zx::put_le32(header, offset, value);
    return header;
  };
  const zx::ByteVector mono = zx::screens::encode_header(zx::screens::kMonoScreen, {});
  const zx::ByteVector indexed = zx::screens::encode_header(zx::screens::kIndexedScreen, {});
  struct Seed {
    const char* name;
    zx::ByteVector bytes;
  } seeds[] = {
      {"mono", mono},
      {"indexed", indexed},
      {"version4_header", changed(changed(mono, zx::screens::kInfoSizeOffset, 108), zx::screens::kPixelOffsetOffset, 130)},
      {"run_length", changed(indexed, zx::screens::kCompressionOffset, 1)},
      {"wide", changed(mono, zx::screens::kWidthOffset, 320)},
      {"top_down", changed(mono, zx::screens::kHeightOffset, 0xFFFFFF40u)},
      {"cut_short", zx::ByteVector(mono.begin(), mono.begin() + 30)},
  };
  for (const auto& seed : seeds) {
    if (!zx::platform::write_whole_file(dir + "/" + seed.name, seed.bytes)) {
      std::fprintf(stderr, "cannot write seed %s\n", seed.name);
      return 1;
    }
  }
  return 0;
}
