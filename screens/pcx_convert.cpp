#include "screens/pcx_convert.h"

#include <algorithm>

namespace zx::pcx {

ByteVector ZxPicture::screen_image() const {
  ByteVector image(bitmap.begin(), bitmap.end());
  image.reserve(screens::kScreenSize);
  for (const CellColour& c : cells) image.push_back(screens::make_attribute(c.ink, c.paper, c.bright));
  return image;
}

ContrastTable reset_contrast() {
  ContrastTable table{};
  for (int k = 0; k < 16; ++k) table[static_cast<std::size_t>(k)] = (2 * 16 * k + 15) / 30;  // round(16 k / 15)
  table[8] = 8;
  return table;
}

const char* conversion_status(Conversion conversion) {
  switch (conversion) {
    case Conversion::black_white: return "Convert to Black/White image...    Please, wait...";
    case Conversion::colour: return "Convert to Color image...    Please, wait...";
    case Conversion::automatic: return "Convert to Color image, mode 'AUTO'...    Please, wait...";
  }
  return "";
}

namespace {

// A waiting key between two cell columns: Esc (or a closed window) stops the work.
bool stop_requested(display::KeySource& keys) {
  if (!keys.key_waiting()) return false;
  display::Key k = keys.read_key();
  return k.end_of_input || k.ascii == display::kEscape;
}

// The colour conversion's choice for one pixel between the display indices lo and hi.
int colour_dot(const ContrastTable& contrast, int v, int lo, int hi, int x, int y) {
  int level = v <= lo ? 0 : v >= hi ? 15 : (v - lo) * 15 / (hi - lo);
  return pattern_dot(contrast[static_cast<std::size_t>(level)], x, y) ? 1 : 0;
}

// Reads the cell's 64 source pixels, row by row.
std::array<int, 64> source_cell(const display::Display& display, int column, int row) {
  std::array<int, 64> px{};
  for (int k = 0; k < 64; ++k) {
    px[static_cast<std::size_t>(k)] = display.get_pixel(kSourceX + 8 * column + (k & 7), kSourceY + 8 * row + (k >> 3));
  }
  return px;
}

// Converts one cell: for every pixel, a dot (0 or 1) and the colour drawn; the stored
// bit is the dot, or its inverse when ink_is_dot is false.
template <class Choose>
void convert_cell(display::Display& display, ZxPicture& picture, int column, int row,
                  const std::array<int, 64>& source, bool ink_is_dot, Choose choose) {
  for (int line = 0; line < 8; ++line) {
    int y = 8 * row + line;
    unsigned bits = 0;
    for (int k = 0; k < 8; ++k) {
      int x = 8 * column + k;
      auto [dot, colour] = choose(source[static_cast<std::size_t>(8 * line + k)], x, y);
      display.put_pixel(kZxX + x, kZxY + y, colour);
      bits = (bits << 1) | static_cast<unsigned>(ink_is_dot ? dot : 1 - dot);
    }
    picture.bitmap[screens::bitmap_offset(y, column)] = static_cast<Byte>(bits);
  }
}

}  // namespace

CellColour automatic_cell_colour(const std::array<int, 64>& source_pixels, int bright_choice, int& carried) {
  std::array<int, 16> counts{};
  for (int v : source_pixels) ++counts[static_cast<std::size_t>(v & 15)];
  int d = 0;
  for (int i = 1; i < 16; ++i) {
    if (counts[static_cast<std::size_t>(i)] > counts[static_cast<std::size_t>(d)]) d = i;
  }
  int s = -1;
  for (int i = 0; i < 16; ++i) {
    if (i == d || counts[static_cast<std::size_t>(i)] == 0) continue;
    if (s < 0 || counts[static_cast<std::size_t>(i)] > counts[static_cast<std::size_t>(s)]) s = i;
  }
  // A cell of a single colour takes the lower index of the cell before as its second.
  if (s < 0) s = carried;
  if (d < s) std::swap(d, s);
  int bright = bright_choice == 0 ? 0 : bright_choice == 1 ? 1 : d % 2;
  // One colour only: the second is the normal form of the next lower Spectrum colour.
  if (s == d) s = d < 2 ? 2 : 2 * ((d >> 1) - 1);
  CellColour c;
  c.ink = std::max(d >> 1, s >> 1);
  c.paper = std::min(d >> 1, s >> 1);
  c.bright = bright;
  carried = paper_index(c);
  return c;
}

bool convert(display::Display& display, display::KeySource& keys, ZxPicture& picture, const ContrastTable& contrast,
             Conversion conversion, int bright_choice) {
  // The second colour carried from cell to cell starts at 0 for every conversion.
  int carried = 0;
  for (int column = 0; column < screens::kColumns; ++column) {
    if (stop_requested(keys)) return false;
    for (int row = 0; row < screens::kCellRows; ++row) {
      std::array<int, 64> source = source_cell(display, column, row);
      CellColour& cell = picture.cell(column, row);
      switch (conversion) {
        case Conversion::black_white: {
          int ink = ink_index(cell), paper = paper_index(cell);
          convert_cell(display, picture, column, row, source, true, [&](int v, int x, int y) {
            int dot = pattern_dot(contrast[static_cast<std::size_t>(v & 15)], x, y) ? 1 : 0;
            return std::pair{dot, dot ? ink : paper};
          });
          break;
        }
        case Conversion::colour: {
          int hi = cell.bright + 2 * std::max(cell.ink, cell.paper);
          int lo = cell.bright + 2 * std::min(cell.ink, cell.paper);
          convert_cell(display, picture, column, row, source, cell.ink >= cell.paper, [&](int v, int x, int y) {
            int dot = colour_dot(contrast, v, lo, hi, x, y);
            return std::pair{dot, lo + dot * (hi - lo)};
          });
          break;
        }
        case Conversion::automatic: {
          cell = automatic_cell_colour(source, bright_choice, carried);
          int hi = ink_index(cell), lo = paper_index(cell);
          convert_cell(display, picture, column, row, source, true, [&](int v, int x, int y) {
            int dot = colour_dot(contrast, v, lo, hi, x, y);
            return std::pair{dot, lo + dot * (hi - lo)};
          });
          break;
        }
      }
    }
  }
  return true;
}

void redraw_cell(display::Display& display, const ZxPicture& picture, int column, int row) {
  const CellColour& c = picture.cell(column, row);
  int ink = ink_index(c), paper = paper_index(c);
  for (int line = 0; line < 8; ++line) {
    int y = 8 * row + line;
    Byte bits = picture.bitmap[screens::bitmap_offset(y, column)];
    for (int k = 0; k < 8; ++k) {
      display.put_pixel(kZxX + 8 * column + k, kZxY + y, (bits & (0x80u >> k)) ? ink : paper);
    }
  }
}

bool redraw_zx_window(display::Display& display, display::KeySource& keys, const ZxPicture& picture) {
  for (int column = 0; column < screens::kColumns; ++column) {
    if (stop_requested(keys)) return false;
    for (int row = 0; row < screens::kCellRows; ++row) redraw_cell(display, picture, column, row);
  }
  return true;
}

void draw_contrast_swatch(display::Display& display, const ContrastTable& contrast, int level) {
  int pattern = contrast[static_cast<std::size_t>(level & 15)];
  for (int y = 230; y <= 256; ++y) {
    for (int x = 270 + 20 * level; x <= 285 + 20 * level; ++x) display.put_pixel(x, y, pattern_dot(pattern, x, y) ? 15 : 0);
  }
}

}  // namespace zx::pcx
