// Multicolour screens: the Spectrum bitmap with one attribute for every 8 x 1 pixel band
// instead of every 8 x 8 cell, as a program that rewrites the attributes while the beam
// draws each line shows it (and the MB-02 interface and Timex machines in hardware).
//
// The MLT file (12288 bytes, no header):
//   0      6144  bitmap, exactly as in a screen: 192 pixel rows of 32 bytes in the
//                interleaved row order of screen.h
//   6144   6144  attributes: one byte per 8 x 1 band, 32 per pixel row, the rows in plain
//                top-to-bottom order (row y at 6144 + 32 y), bits as in a screen's
//                attribute byte (ink 0-2, paper 3-5, bright 6, flash 7)
// Cells 8 pixels wide and 2, 4 or 8 rows tall are written in the same layout, each cell's
// attribute repeated on each of its rows, so that every MLT viewer shows them; reading a
// file back finds the tallest cells whose rows agree.
//
// The conversion to cells of 8 x h (h 1, 2, 4 or 8):
//   1. Each band of 8 x h pixels that shows only palette colours, at most two of them and
//      of one brightness (black goes with either), is taken as it is: pixel art and a
//      rendered multicolour screen convert back exactly.
//   2. Every other band takes the ink, paper and bright (of those the options allow:
//      the bright rule, a fixed paper) whose two colours show its pixels best, judged in
//      Oklab on the picture itself: with dither none, each pixel's distance squared to
//      the nearer colour; with any other dither, its distance squared to the segment
//      between the two colours (what mixing them can reach) and a twelfth of the grain
//      that mixing leaves, t (1 - t) times the pair's distance squared at the pixel's place
//      t between them (about what a blur of one pixel leaves of it). A prefer- bright rule adds its preference per pixel.
//   3. The bands are drawn: none takes the nearer colour, the ordered dithers threshold
//      each pixel's place between the two colours in linear light on their Bayer matrix,
//      and every other dither diffuses the error in linear light over the whole screen
//      in pixel order (Floyd-Steinberg for cell and adaptive), each pixel taking the
//      nearer of its band's two colours. No error enters or leaves a band taken as it is.
//   4. Each band is written in the canonical form of attribute_fit.h: one colour is all
//      paper with the ink INK 9 gives it, else the colour of fewer pixels is ink (of a
//      tie, the lower colour number); with a fixed paper, that colour is the paper.
// Mono and the classic method are conversions of whole 8 x 8 screens and have no
// multicolour form; with cells of 8 x 8 the conversion is the default one of
// attribute_fit.h, its attributes repeated on every row.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "common/bytes.h"
#include "common/named_values.h"
#include "common/result.h"
#include "screens/attribute_fit.h"
#include "screens/screen.h"
#include "screens/screen_render.h"

namespace zx::screens {

constexpr std::size_t kMulticolourBitmapOffset = 0;
constexpr std::size_t kMulticolourAttributesOffset = 6144;
constexpr std::size_t kMulticolourAttributesSize = 6144;
constexpr std::size_t kMulticolourSize = 12288;

// File offset of the attribute of byte column c (0..31) of pixel row y (0..191).
constexpr std::size_t multicolour_attribute_offset(int y, int column) {
  return kMulticolourAttributesOffset + static_cast<std::size_t>(32 * y + column);
}

using MulticolourBytes = std::array<Byte, kMulticolourSize>;

// The height of an attribute cell, in pixel rows; every cell is 8 pixels wide.
enum class CellHeight : int { eight = 8, four = 4, two = 2, one = 1 };
NameTable<CellHeight> cell_height_names();  // 8x8, 8x4, 8x2, 8x1
constexpr int rows_of(CellHeight height) { return static_cast<int>(height); }

// The picture must be 256 x 192; mono and the classic method are refused (wrong_kind).
enum class MulticolourError { wrong_size, wrong_kind };
const char* multicolour_error_text(MulticolourError error);
Result<MulticolourBytes, MulticolourError> convert_picture_multicolour(const LinearImage& picture,
                                                                      const ConversionOptions& options,
                                                                      CellHeight height);

// A screen of 6912 bytes as a multicolour screen: each cell's attribute on its 8 rows.
MulticolourBytes multicolour_of_screen(ByteSpan screen);
// The screen a multicolour screen is when each 8 x 8 cell has one attribute on all of its
// rows; none when it is not.
std::optional<ScreenBytes> screen_of_multicolour(ByteSpan multicolour);
// The tallest cells (8, 4, 2 or 1 rows, aligned to the cell rows) whose rows all hold the
// same attribute.
CellHeight multicolour_cell_height(ByteSpan multicolour);

// Drawn 256 x 192 (times the scale) as the screen shows it, flash as in render_screen.
RgbImage render_multicolour(ByteSpan multicolour, const RenderOptions& options);

}  // namespace zx::screens
