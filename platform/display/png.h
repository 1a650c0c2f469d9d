// A PNG image of what the display shows, for people to look at (8-bit RGB, no filter).
//
//   8 bytes signature 89 50 4E 47 0D 0A 1A 0A
//   chunks: 4-byte big-endian length, 4-byte type, data, 4-byte CRC of type and data
//   IHDR  width, height (32-bit big-endian), bit depth 8, colour type 2, 0, 0, 0
//   IDAT  zlib stream of the rows, each preceded by its filter byte 0
//   IEND  empty
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/bytes.h"
#include "platform/file.h"

namespace zx::display {

// pixels holds width * height values 0xRRGGBB, row by row.
ByteVector encode_png(int width, int height, std::span<const std::uint32_t> pixels);
platform::IoStatus write_png(const std::string& path, int width, int height, std::span<const std::uint32_t> pixels);

}  // namespace zx::display
