// Fixtures and reference pictures for the screens tests.
//
// The reference pictures are computed here pixel by pixel from the screen rules (a set
// bit is ink; the cell's attribute gives ink and paper; BMP rows run bottom-up), not with
// the conversion code under test. Only the row offset formula is shared; it has tests of
// its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "common/bytes.h"
#include "testing/bytes.h"
#include "platform/file.h"
#include "screens/screen.h"

namespace zx::screens::testing {

// Deterministic bytes that differ from row to row and column to column.
inline ByteVector pattern_bytes(std::size_t count, std::uint32_t seed) { return zx::testing::scrambled(count, seed); }

// A whole screen: patterned bitmap, and attributes whose ink and paper differ in every
// cell (with bright and flash set here and there).
inline ByteVector pattern_screen(std::uint32_t seed) {
  ByteVector screen = pattern_bytes(screens::kScreenSize, seed);
  for (std::size_t i = screens::kAttributesOffset; i < screens::kScreenSize; ++i) {
    if ((screen[i] & 7) == ((screen[i] >> 3) & 7)) screen[i] = static_cast<Byte>(screen[i] ^ 1);
  }
  return screen;
}

inline bool ink_at(ByteSpan bitmap, int x, int y) {
  return (bitmap[screens::bitmap_offset(y, x / 8)] >> (7 - x % 8)) & 1;
}

// 2-colour 256 x 192 BMP pixel data of a bitmap: bit 1 for ink, or for paper when inverted.
inline ByteVector reference_mono_rows(ByteSpan bitmap, bool ink_is_zero) {
  ByteVector rows(6144, 0);
  for (int row = 0; row < 192; ++row) {
    int y = 191 - row;
    for (int x = 0; x < 256; ++x) {
      bool bit = ink_at(bitmap, x, y) != ink_is_zero;
      if (bit) rows[static_cast<std::size_t>(row * 32 + x / 8)] |= static_cast<Byte>(0x80 >> (x % 8));
    }
  }
  return rows;
}

// The bright-colour palette index of a Spectrum colour in the usual 16-colour palette.
inline int bright_index(int colour) {
  static const int kIndex[8] = {0, 12, 9, 13, 10, 14, 11, 15};
  return kIndex[colour];
}

inline int colour_at(ByteSpan bitmap, ByteSpan attributes, int x, int y) {
  Byte attribute = attributes[static_cast<std::size_t>(32 * (y / 8) + x / 8)];
  return ink_at(bitmap, x, y) ? (attribute & 7) : ((attribute >> 3) & 7);
}

// 16-colour 256 x 192 BMP pixel data of a screen.
inline ByteVector reference_colour_rows(ByteSpan bitmap, ByteSpan attributes) {
  ByteVector rows(24576, 0);
  for (int row = 0; row < 192; ++row) {
    int y = 191 - row;
    for (int x = 0; x < 256; ++x) {
      int index = bright_index(colour_at(bitmap, attributes, x, y));
      std::size_t at = static_cast<std::size_t>(row * 128 + x / 2);
      rows[at] = static_cast<Byte>(rows[at] | (x % 2 == 0 ? index << 4 : index));
    }
  }
  return rows;
}

// 2-colour 512 x 384 BMP pixel data of a TMX screen: ink is bit 0, every row twice.
inline ByteVector reference_tmx_rows(ByteSpan first, ByteSpan second) {
  ByteVector rows(24576, 0);
  for (int row = 0; row < 384; ++row) {
    int y = 191 - row / 2;
    for (int x = 0; x < 512; ++x) {
      int column = x / 8;
      ByteSpan bitmap = column % 2 == 0 ? first : second;
      int screen_x = (column / 2) * 8 + x % 8;
      if (!ink_at(bitmap, screen_x, y)) rows[static_cast<std::size_t>(row * 64 + x / 8)] |= static_cast<Byte>(0x80 >> (x % 8));
    }
  }
  return rows;
}

// A BMP header as other writers make it, field by field (the palette entries are zero).
// The pixel data offset follows from the header and palette sizes unless it is given.
struct BmpSpec {
  std::uint32_t info_size = 40;
  std::int32_t width = 256;
  std::int32_t height = 192;
  std::uint16_t bits_per_pixel = 1;
  std::uint32_t compression = 0;
  std::uint32_t palette_entries = 2;
  std::uint32_t pixel_offset = 0;  // 0: right after the palette
};

inline ByteVector bmp_header(const BmpSpec& spec) {
  const std::uint32_t offset = spec.pixel_offset != 0 ? spec.pixel_offset : 14 + spec.info_size + 4 * spec.palette_entries;
  const std::uint32_t row_bytes = ((static_cast<std::uint32_t>(spec.width) * spec.bits_per_pixel + 31) / 32) * 4;
  const std::uint32_t rows = static_cast<std::uint32_t>(spec.height < 0 ? -spec.height : spec.height);
  // At least the 40-byte information header, whose fields are all written (an OS/2 header
  // of 12 bytes keeps only its size field right; enough for a reader to refuse it).
  ByteVector header(std::max<std::size_t>({offset, 14 + spec.info_size, 54}), 0);
  header[0] = 'B';
  header[1] = 'M';
  put_le32(header, 2, offset + row_bytes * rows);
  put_le32(header, 10, offset);
  put_le32(header, 14, spec.info_size);
  put_le32(header, 18, static_cast<std::uint32_t>(spec.width));
  put_le32(header, 22, static_cast<std::uint32_t>(spec.height));
  put_le16(header, 26, 1);
  put_le16(header, 28, spec.bits_per_pixel);
  put_le32(header, 30, spec.compression);
  put_le32(header, 34, row_bytes * rows);
  put_le32(header, 46, spec.palette_entries);
  return header;
}

// ImageMagick's default BMP of a 2-colour picture: the 108-byte version 4 header, so the
// pixels start at byte 130.
inline const BmpSpec kImageMagickMono{108, 256, 192, 1, 0, 2, 0};
// Pillow's BMP of a colour picture: 24 bits per pixel, no palette.
inline const BmpSpec kPillowRgb{40, 256, 192, 24, 0, 0, 0};

#ifdef ZX_DATA_DIR
// The template files shipped in data/.
inline std::string data_file(const std::string& name) { return std::string(ZX_DATA_DIR) + "/" + name; }

inline ByteVector shipped(const std::string& name) {
  auto bytes = platform::read_whole_file(data_file(name));
  if (!bytes) throw std::runtime_error("cannot read " + data_file(name));
  return *bytes;
}
#endif

using zx::testing::concat;

}  // namespace zx::screens::testing
