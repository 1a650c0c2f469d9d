// Fixtures and reference pictures for the screens tests.
//
// The reference pictures are computed here pixel by pixel from the screen rules (a set
// bit is ink; the cell's attribute gives ink and paper; BMP rows run bottom-up), not with
// the conversion code under test. Only the row offset formula is shared; it has tests of
// its own.
#pragma once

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
