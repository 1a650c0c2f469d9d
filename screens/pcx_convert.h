// Conversion of the 256 x 192 fragment in the source window into a Spectrum screen: a
// bitmap and a grid of cell colours, drawn into the ZX window as it goes.
//
// A Spectrum cell shows two colours, so every conversion decides per pixel between the
// cell's ink and paper with an ordered 4 x 4 dither, whose density per grey level comes
// from the editable contrast table. Both windows are on graphics page 1; every pixel is
// read back from the source window and drawn into the ZX window one by one.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"
#include "platform/display/display.h"
#include "platform/display/keys.h"
#include "screens/screen.h"

namespace zx::pcx {

// Top-left pixels of the two windows on page 1.
constexpr int kSourceX = 2;
constexpr int kSourceY = 20;
constexpr int kZxX = 320;
constexpr int kZxY = 20;

struct CellColour {
  int ink = 7;     // 0..7
  int paper = 0;   // 0..7
  int bright = 0;  // 0..1
  friend bool operator==(const CellColour&, const CellColour&) = default;
};

// The converted picture: a grid of 32 x 24 cell colours and the 6144-byte bitmap in the
// Spectrum's order (bit 1 = ink).
struct ZxPicture {
  std::array<CellColour, screens::kColumns * screens::kCellRows> cells{};
  std::array<Byte, screens::kBitmapSize> bitmap{};

  CellColour& cell(int column, int row) { return cells[static_cast<std::size_t>(row * screens::kColumns + column)]; }
  const CellColour& cell(int column, int row) const {
    return cells[static_cast<std::size_t>(row * screens::kColumns + column)];
  }
  // The 6912-byte screen image: the bitmap, then one attribute per cell, rows top to
  // bottom, each ink + 8 paper + 64 bright (flash 0).
  ByteVector screen_image() const;
};

// Level 0..15 -> dither pattern 0..16.
using ContrastTable = std::array<int, 16>;
inline constexpr ContrastTable kInitialContrast = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};
// The reset table: round(16 k / 15), with level 8 set to 8 (the initial table again).
ContrastTable reset_contrast();

// Pattern p (0..16) has p dots: a dot at (x mod 4, y mod 4) exactly when p exceeds the
// threshold there. Pattern 1 has its dot at (0, 0), pattern 2 adds (2, 2), and so on.
inline constexpr int kThreshold[4][4] = {
    {0, 12, 3, 15},
    {8, 4, 11, 7},
    {2, 14, 1, 13},
    {10, 6, 9, 5},
};
inline bool pattern_dot(int pattern, int x, int y) { return pattern > kThreshold[y & 3][x & 3]; }

enum class Conversion { black_white, colour, automatic };

// The status text each conversion shows while it runs.
const char* conversion_status(Conversion conversion);

// Bright rule of the automatic conversion: 0 and 1 are values, 2 keeps the bright of the
// dominant colour.
constexpr int kBrightKeep = 2;

// Converts the fragment cell by cell, column after column. Before each cell column a
// waiting key is read: Esc stops the conversion there (cells done stay converted, the
// others as they were); any other key is dropped. True when every column was done.
//   black_white  the source index is a grey level; cell colours are not changed
//   colour       each pixel placed between the cell's two colours from the grid
//   automatic    each cell's two most frequent colours become its ink and paper
// The status line is the caller's.
bool convert(display::Display& display, display::KeySource& keys, ZxPicture& picture, const ContrastTable& contrast,
             Conversion conversion, int bright_choice);

// One cell of the automatic conversion, on its own for tests: counts the cell's source
// colours and returns its new colour; carried is the lower display index of the cell
// converted before, updated here.
CellColour automatic_cell_colour(const std::array<int, 64>& source_pixels, int bright_choice, int& carried);

// The display index of a cell's ink or paper.
constexpr int ink_index(const CellColour& c) { return screens::display_index(c.ink, c.bright); }
constexpr int paper_index(const CellColour& c) { return screens::display_index(c.paper, c.bright); }

// Redraws one cell, or the whole ZX window, from the bitmap and the grid: ink colour
// where the bit is 1, paper where it is 0. The whole-window redraw tests for a waiting
// Esc once per cell column and stops early on it.
void redraw_cell(display::Display& display, const ZxPicture& picture, int column, int row);
bool redraw_zx_window(display::Display& display, display::KeySource& keys, const ZxPicture& picture);

// The swatch of a contrast level in the contrast panel: x = 270 + 20 level .. 285 + 20
// level, y = 230 .. 256, index 15 where the level's pattern has a dot at the screen
// position, 0 elsewhere.
void draw_contrast_swatch(display::Display& display, const ContrastTable& contrast, int level);

}  // namespace zx::pcx
