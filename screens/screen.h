// The ZX Spectrum screen: display memory layout, attributes, colours, the five-byte
// code header some screen files carry, and the colour tables the picture programs use.
//
// Screen image (6912 bytes, also the whole content of an SCR file; on the Spectrum it
// lies at address 16384):
//   0     6144  bitmap: 192 pixel rows of 32 bytes, in interleaved row order
//   6144   768  attributes: 24 character rows of 32 cells, in plain row order
//
// Bitmap offset of byte column c (0..31) of pixel row y (0 top .. 191 bottom), as bits of
// the 13-bit offset:
//   12-11  y bits 7-6   third of the screen (64 rows each)
//   10-8   y bits 2-0   pixel line inside the character row
//   7-5    y bits 5-3   character row inside the third
//   4-0    c
// Inside a byte bit 7 is the leftmost pixel (x = 8c) and bit 0 the rightmost; a set bit
// is ink, a clear bit paper.
//
// Attribute byte of a character cell:
//   bits 0-2  ink colour      bits 3-5  paper colour
//   bit 6     bright (both colours)
//   bit 7     flash (ink and paper swap periodically)
//
// Everything here is constexpr or a pure function on byte spans: no console, no files.
//
// Summary of the interface (stable; later additions only):
//   layout      kWidth, kHeight, kRowBytes, kBitmapSize, kAttributesOffset, kScreenSize, ...
//               bitmap_offset(y, c), attribute_offset(y, c), cell_attribute_offset(row, c),
//               next_row_down(offset), kBottomUpWalk (RowVisit per BMP row order),
//               pixel_mask(x), pixel_is_ink(bitmap, x, y), set_pixel(bitmap, x, y, ink)
//   attributes  ink_of, paper_of, bright_of, flash_of, make_attribute, kDefaultAttribute,
//               kWhiteOnBlack, pixel_colour(screen, x, y)
//   colours     Colour (kBlack .. kWhite)
//   code header kCodeHeaderSize, offsets, CodeHeader, encode_code_header, decode_code_header
//   tables      kBmpBrightIndex (Spectrum colour -> 16-colour BMP palette index),
//               display_index(colour, bright), kDisplayEga (6-bit EGA value per display
//               index), kReferenceColours (6-bit R, G, B per display index)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace zx::screens {

// ---- Layout ----

constexpr int kWidth = 256;             // pixels
constexpr int kHeight = 192;            // pixel rows
constexpr int kColumns = 32;            // byte columns of a row, also cell columns
constexpr int kCellRows = 24;           // character rows
constexpr std::size_t kRowBytes = 32;
constexpr std::size_t kBitmapSize = 6144;
constexpr std::size_t kAttributesOffset = 6144;
constexpr std::size_t kAttributesSize = 768;
constexpr std::size_t kScreenSize = 6912;
constexpr std::uint16_t kLoadAddress = 16384;  // 0x4000

// Bitmap offset of byte column c of pixel row y.
constexpr std::size_t bitmap_offset(int y, int column) {
  return static_cast<std::size_t>(2048 * (y >> 6) + 256 * (y & 7) + 32 * ((y >> 3) & 7) + column);
}

// Screen offset (6144 and up) of the attribute of the cell that holds byte column c of
// pixel row y.
constexpr std::size_t attribute_offset(int y, int column) {
  return kAttributesOffset + static_cast<std::size_t>(32 * (y >> 3) + column);
}

// Screen offset of the attribute of character cell (row 0..23, column 0..31).
constexpr std::size_t cell_attribute_offset(int row, int column) {
  return kAttributesOffset + static_cast<std::size_t>(32 * row + column);
}

// The next-row-down step: from the offset of the first byte of a pixel row to the offset
// of the first byte of the row below, without the formula. The offset is held as a high
// byte H and a low byte L:
//   1. H + 1; if H mod 8 is not 0 that is the next row (the next pixel line in the cell).
//   2. Otherwise L + 32 modulo 256; if that carried out of the byte, the result (with the
//      incremented H) is the first row of the next third.
//   3. Otherwise H - 8: back into the same third, next character row.
// Works the same on absolute Spectrum addresses (0x4000 + offset), 0x40 being a multiple
// of 8. From row 191 (6112) it gives 6144, the first byte past the bitmap.
constexpr std::uint16_t next_row_down(std::uint16_t offset) {
  unsigned high = (offset >> 8) & 0xFFu;
  unsigned low = offset & 0xFFu;
  high = (high + 1) & 0xFFu;
  if (high % 8 != 0) return static_cast<std::uint16_t>(high << 8 | low);
  low += 32;
  bool carried = low > 0xFF;
  low &= 0xFFu;
  if (!carried) high = (high - 8) & 0xFFu;
  return static_cast<std::uint16_t>(high << 8 | low);
}

// One pixel row in bottom-up order (the order of BMP rows).
struct RowVisit {
  int y;                         // pixel row, 191 first
  std::size_t offset;            // bitmap offset of its byte column 0
  std::size_t attribute_offset;  // screen offset of its attribute row's column 0
};

// The bottom-up walk as three nested loops: third t = 0..2, character row r = 0..7, pixel
// line l = 0..7 visit y = 191 - (64t + 8r + l), whose row starts at 6112 - 2048t - 256l -
// 32r and whose attribute row 23 - (8t + r) starts at 6144 + 736 - 256t - 32r.
constexpr std::array<RowVisit, kHeight> make_bottom_up_walk() {
  std::array<RowVisit, kHeight> walk{};
  std::size_t i = 0;
  for (int t = 0; t < 3; ++t) {
    for (int r = 0; r < 8; ++r) {
      for (int l = 0; l < 8; ++l) {
        walk[i++] = RowVisit{191 - (64 * t + 8 * r + l),
                             static_cast<std::size_t>(6112 - 2048 * t - 256 * l - 32 * r),
                             static_cast<std::size_t>(6144 + 736 - 256 * t - 32 * r)};
      }
    }
  }
  return walk;
}
inline constexpr std::array<RowVisit, kHeight> kBottomUpWalk = make_bottom_up_walk();

// The bit of pixel x inside its byte: bit 7 for x = 8c, bit 0 for x = 8c + 7.
constexpr Byte pixel_mask(int x) { return static_cast<Byte>(0x80u >> (x & 7)); }

// Pixel (x, y) of a bitmap of at least 6144 bytes: true for ink.
bool pixel_is_ink(ByteSpan bitmap, int x, int y);
void set_pixel(MutableByteSpan bitmap, int x, int y, bool ink);

// ---- Attributes and colours ----

// Colour numbers: bit 0 blue, bit 1 red, bit 2 green, so they rise with brightness.
enum Colour : int {
  kBlack = 0,
  kBlue = 1,
  kRed = 2,
  kMagenta = 3,
  kGreen = 4,
  kCyan = 5,
  kYellow = 6,
  kWhite = 7,
};

constexpr int ink_of(Byte attribute) { return attribute & 7; }
constexpr int paper_of(Byte attribute) { return (attribute >> 3) & 7; }
constexpr int bright_of(Byte attribute) { return (attribute >> 6) & 1; }
constexpr int flash_of(Byte attribute) { return (attribute >> 7) & 1; }
constexpr Byte make_attribute(int ink, int paper, int bright = 0, int flash = 0) {
  return static_cast<Byte>((ink & 7) | (paper & 7) << 3 | (bright & 1) << 6 | (flash & 1) << 7);
}

constexpr Byte kDefaultAttribute = 0x38;  // black ink on white paper
constexpr Byte kWhiteOnBlack = 0x07;      // white ink on black paper

// The colour (0..7) that pixel (x, y) of a whole 6912-byte screen shows: its cell's ink
// when the bit is set, its paper otherwise. Bright and flash are not looked at.
int pixel_colour(ByteSpan screen, int x, int y);

// ---- The five-byte code header ----
//
// The type, length and start fields of the Spectrum's tape header for a code block,
// without the name:
//   0  type     8 bits   3 = code
//   1  length   16 bits  6912 for a full screen, 6144 for a bitmap without attributes
//   3  address  16 bits  load address, 16384
constexpr std::size_t kCodeHeaderSize = 5;
constexpr std::size_t kCodeTypeOffset = 0;
constexpr std::size_t kCodeLengthOffset = 1;
constexpr std::size_t kCodeAddressOffset = 3;
constexpr Byte kCodeType = 3;
constexpr std::uint16_t kFullScreenLength = 6912;
constexpr std::uint16_t kBitmapOnlyLength = 6144;

struct CodeHeader {
  Byte type = kCodeType;
  std::uint16_t length = kFullScreenLength;
  std::uint16_t address = kLoadAddress;
};

std::array<Byte, kCodeHeaderSize> encode_code_header(const CodeHeader& header);
// header5 holds at least five bytes.
CodeHeader decode_code_header(ByteSpan header5);

// ---- Colour tables of the picture programs ----

// Spectrum colour -> palette index of the usual 16-colour BMP palette, where indices 9 to
// 15 are light red, light green, yellow, light blue, light magenta, light cyan and white:
// every colour becomes its bright form.
inline constexpr std::array<Byte, 8> kBmpBrightIndex = {0, 12, 9, 13, 10, 14, 11, 15};

// The 16-colour display of the PCX converter: display index 2 * colour + bright, so even
// indices are the normal colours, odd ones their bright forms.
constexpr int display_index(int colour, int bright) { return 2 * colour + bright; }

// The 6-bit EGA palette register value of each display index: bits 0, 1, 2 blue, green,
// red at two-thirds intensity; bits 3, 4, 5 blue, green, red at one third.
inline constexpr std::array<Byte, 16> kDisplayEga = {
    0x00, 0x08, 0x01, 0x39, 0x04, 0x3C, 0x05, 0x3D,
    0x02, 0x3A, 0x03, 0x3B, 0x14, 0x3E, 0x07, 0x3F,
};

// The reference colour of each display index for nearest-colour matching, in 6-bit
// units (0..63).
struct Rgb6 {
  Byte red;
  Byte green;
  Byte blue;
};
inline constexpr std::array<Rgb6, 16> kReferenceColours = {{
    {0, 0, 0},    {21, 21, 21}, {0, 0, 42},   {21, 21, 63},
    {42, 0, 0},   {63, 21, 21}, {42, 0, 42},  {63, 21, 63},
    {0, 42, 0},   {21, 63, 21}, {0, 42, 42},  {21, 63, 63},
    {42, 42, 0},  {63, 63, 21}, {42, 42, 42}, {63, 63, 63},
}};

}  // namespace zx::screens
