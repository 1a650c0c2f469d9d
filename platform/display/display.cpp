#include "platform/display/display.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "platform/display/font.h"

namespace zx::display {

const std::array<std::uint8_t, 16> kDefaultPalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

Rgb ega_rgb(std::uint8_t v) {
  auto level = [v](int two_thirds_bit, int one_third_bit) {
    return static_cast<std::uint8_t>(((v >> two_thirds_bit) & 1) * 42 + ((v >> one_third_bit) & 1) * 21);
  };
  return Rgb{level(2, 5), level(1, 4), level(0, 3)};
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<std::uint8_t>(text[i++]);
    int extra = 0;
    char32_t code = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
      extra = 3;
      code = lead & 0x07u;
    } else if (lead >= 0xE0) {
      extra = lead < 0xF0 ? 2 : -1;
      code = lead & 0x0Fu;
    } else if (lead >= 0xC2) {
      extra = 1;
      code = lead & 0x1Fu;
    } else if (lead >= 0x80) {
      extra = -1;
    }
    if (extra < 0) {
      out.push_back(U'\uFFFD');
      continue;
    }
    bool broken = false;
    for (int k = 0; k < extra; ++k) {
      if (i >= text.size() || (static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) {
        broken = true;
        break;
      }
      code = (code << 6) | (static_cast<std::uint8_t>(text[i++]) & 0x3Fu);
    }
    out.push_back(broken ? U'\uFFFD' : code);
  }
  return out;
}

namespace {

std::size_t plane_index(int page, int plane, int offset) {
  return (static_cast<std::size_t>(page) * kPlanes + static_cast<std::size_t>(plane)) * kPlaneBytes +
         static_cast<std::size_t>(offset);
}

bool on_page(int x, int y) { return x >= 0 && x < kWidth && y >= 0 && y < kHeight; }

std::uint32_t to_rgb888(Rgb c) {
  auto eight = [](std::uint8_t six) { return static_cast<std::uint32_t>((six << 2) | (six >> 4)); };
  return eight(c.r) << 16 | eight(c.g) << 8 | eight(c.b);
}

}  // namespace

Display::Display() : planes_(static_cast<std::size_t>(kPages * kPlanes * kPlaneBytes), 0) {
  set_text_mode();
}

// ---- text screen ----

void Display::set_text_mode() {
  mode_ = Mode::text;
  palette_ = kDefaultPalette;
  for (int i = 0; i < kColourRegisters; ++i) dac_[static_cast<std::size_t>(i)] = ega_rgb(static_cast<std::uint8_t>(i));
  attribute_ = 0x07;
  clear_text();
}

void Display::clear_text() {
  for (TextCell& c : cells_) c = TextCell{U' ', attribute_};
  cursor_column_ = 0;
  cursor_row_ = 0;
  touch();
}

void Display::set_text_color(int foreground) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0xF0) | (foreground & 0x0F));
}

void Display::set_text_background(int background) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x0F) | (background & 0x0F) << 4);
}

void Display::move_cursor(int column, int row) {
  cursor_column_ = std::clamp(column, 1, kTextColumns) - 1;
  cursor_row_ = std::clamp(row, 1, kTextRows) - 1;
  touch();
}

void Display::scroll_up() {
  std::copy(cells_.begin() + kTextColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kTextColumns, cells_.end(), TextCell{U' ', attribute_});
}

void Display::new_line() {
  cursor_column_ = 0;
  if (cursor_row_ + 1 < kTextRows) {
    ++cursor_row_;
  } else {
    scroll_up();
  }
}

void Display::write_text(std::string_view utf8) {
  for (char32_t ch : decode_utf8(utf8)) {
    switch (ch) {
      case U'\n':
        new_line();
        break;
      case U'\r':
        cursor_column_ = 0;
        break;
      case U'\b':
        if (cursor_column_ > 0) --cursor_column_;
        break;
      case U'\a':
        break;
      default:
        cells_[static_cast<std::size_t>(cursor_row_ * kTextColumns + cursor_column_)] = TextCell{ch, attribute_};
        ++cursor_column_;
        // The cursor waits after the last column; the next character wraps.
        if (cursor_column_ >= kTextColumns) new_line();
        break;
    }
  }
  touch();
}

const TextCell& Display::cell(int column, int row) const {
  assert(column >= 0 && column < kTextColumns && row >= 0 && row < kTextRows);
  return cells_[static_cast<std::size_t>(row * kTextColumns + column)];
}

std::string Display::row_text(int row) const {
  std::u32string chars;
  for (int c = 0; c < kTextColumns; ++c) chars.push_back(cell(c, row - 1).ch);
  while (!chars.empty() && chars.back() == U' ') chars.pop_back();
  std::string out;
  for (char32_t ch : chars) {
    if (ch < 0x80) {
      out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
      out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
      out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
  }
  return out;
}

// ---- graphics mode ----

void Display::set_graphics_mode() {
  mode_ = Mode::graphics;
  std::fill(planes_.begin(), planes_.end(), std::uint8_t{0});
  palette_ = kDefaultPalette;
  for (int i = 0; i < kColourRegisters; ++i) dac_[static_cast<std::size_t>(i)] = ega_rgb(static_cast<std::uint8_t>(i));
  active_ = 0;
  visible_ = 0;
  colour_ = 15;
  write_mode_ = WriteMode::copy;
  map_mask_ = 0x0F;
  touch();
}

void Display::set_active_page(int page) { active_ = std::clamp(page, 0, kPages - 1); }

void Display::set_visible_page(int page) {
  visible_ = std::clamp(page, 0, kPages - 1);
  touch();
}

void Display::set_palette(int index, std::uint8_t ega_value) {
  palette_[static_cast<std::size_t>(index & 15)] = ega_value & 0x3F;
  touch();
}

void Display::set_all_palette(std::span<const std::uint8_t, 16> ega_values) {
  for (int i = 0; i < 16; ++i) palette_[static_cast<std::size_t>(i)] = ega_values[static_cast<std::size_t>(i)] & 0x3F;
  touch();
}

void Display::sum_to_grey(int first, int count) {
  // The BIOS weights 30 %, 59 % and 11 % as 77, 151 and 28 256ths, rounded.
  for (int i = std::max(first, 0); i < std::min(first + count, kColourRegisters); ++i) {
    Rgb& c = dac_[static_cast<std::size_t>(i)];
    auto grey = static_cast<std::uint8_t>((77 * c.r + 151 * c.g + 28 * c.b + 128) >> 8);
    c = Rgb{grey, grey, grey};
  }
  touch();
}

Rgb Display::shown_colour(int index) const { return dac_[palette_[static_cast<std::size_t>(index & 15)] & 63u]; }

void Display::write_video_byte(int page, int offset, std::uint8_t value) {
  if (page < 0 || page >= kPages || offset < 0 || offset >= kPlaneBytes) return;
  for (int plane = 0; plane < kPlanes; ++plane) {
    if (map_mask_ & (1 << plane)) planes_[plane_index(page, plane, offset)] = value;
  }
  touch();
}

std::uint8_t Display::video_byte(int page, int plane, int offset) const {
  if (page < 0 || page >= kPages || plane < 0 || plane >= kPlanes || offset < 0 || offset >= kPlaneBytes) return 0;
  return planes_[plane_index(page, plane, offset)];
}

void Display::store_pixel(int page, int x, int y, int colour) {
  int offset = y * kBytesPerLine + (x >> 3);
  auto bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
  for (int plane = 0; plane < kPlanes; ++plane) {
    std::uint8_t& b = planes_[plane_index(page, plane, offset)];
    if (colour & (1 << plane)) {
      b = static_cast<std::uint8_t>(b | bit);
    } else {
      b = static_cast<std::uint8_t>(b & ~bit);
    }
  }
}

void Display::put_pixel(int x, int y, int colour) {
  if (!on_page(x, y)) return;
  store_pixel(active_, x, y, colour & 15);
  touch();
}

int Display::page_pixel(int page, int x, int y) const {
  if (!on_page(x, y) || page < 0 || page >= kPages) return 0;
  int offset = y * kBytesPerLine + (x >> 3);
  int shift = 7 - (x & 7);
  int colour = 0;
  for (int plane = 0; plane < kPlanes; ++plane) {
    colour |= ((planes_[plane_index(page, plane, offset)] >> shift) & 1) << plane;
  }
  return colour;
}

int Display::get_pixel(int x, int y) const { return page_pixel(active_, x, y); }

void Display::rectangle(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  auto plot = [this](int x, int y) {
    if (!on_page(x, y)) return;
    int c = colour_;
    if (write_mode_ == WriteMode::exclusive_or) c ^= page_pixel(active_, x, y);
    store_pixel(active_, x, y, c);
  };
  for (int x = x1; x <= x2; ++x) plot(x, y1);
  if (y2 != y1) {
    for (int x = x1; x <= x2; ++x) plot(x, y2);
  }
  for (int y = y1 + 1; y < y2; ++y) {
    plot(x1, y);
    if (x2 != x1) plot(x2, y);
  }
  touch();
}

void Display::bar(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, kWidth - 1);
  y2 = std::min(y2, kHeight - 1);
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) store_pixel(active_, x, y, 0);
  }
  touch();
}

void Display::circle(int cx, int cy, int radius) {
  if (radius < 0) return;
  // Midpoint circle: the eight symmetric points of each step, each pixel set once.
  auto plot = [this](int x, int y) {
    if (on_page(x, y)) store_pixel(active_, x, y, colour_);
  };
  int x = radius;
  int y = 0;
  int error = 1 - radius;
  while (x >= y) {
    plot(cx + x, cy + y);
    plot(cx - x, cy + y);
    plot(cx + x, cy - y);
    plot(cx - x, cy - y);
    plot(cx + y, cy + x);
    plot(cx - y, cy + x);
    plot(cx + y, cy - x);
    plot(cx - y, cy - x);
    ++y;
    if (error < 0) {
      error += 2 * y + 1;
    } else {
      --x;
      error += 2 * (y - x) + 1;
    }
  }
  touch();
}

void Display::out_text(int x, int y, std::string_view utf8) {
  for (char32_t ch : decode_utf8(utf8)) {
    auto rows = glyph_8x8(ch);
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        if ((rows[static_cast<std::size_t>(r)] & (0x80u >> c)) && on_page(x + c, y + r)) {
          store_pixel(active_, x + c, y + r, colour_);
        }
      }
    }
    x += 8;
  }
  touch();
}

Image Display::get_image(int x1, int y1, int x2, int y2) const {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  Image image;
  image.width = x2 - x1 + 1;
  image.height = y2 - y1 + 1;
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  std::size_t i = 0;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) image.pixels[i++] = static_cast<std::uint8_t>(get_pixel(x, y));
  }
  return image;
}

void Display::put_image(int x, int y, const Image& image) {
  std::size_t i = 0;
  for (int r = 0; r < image.height; ++r) {
    for (int c = 0; c < image.width; ++c, ++i) {
      if (on_page(x + c, y + r) && i < image.pixels.size()) store_pixel(active_, x + c, y + r, image.pixels[i] & 15);
    }
  }
  touch();
}

void Display::clear_page() {
  for (int plane = 0; plane < kPlanes; ++plane) {
    auto begin = planes_.begin() + static_cast<std::ptrdiff_t>(plane_index(active_, plane, 0));
    std::fill(begin, begin + kPlaneBytes, std::uint8_t{0});
  }
  touch();
}

// ---- rendering ----

void Display::render(std::span<std::uint32_t> pixels) const {
  assert(pixels.size() >= static_cast<std::size_t>(kWidth * kHeight));
  std::array<std::uint32_t, 16> shown{};
  for (int i = 0; i < 16; ++i) shown[static_cast<std::size_t>(i)] = to_rgb888(shown_colour(i));
  if (mode_ == Mode::graphics) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        pixels[static_cast<std::size_t>(y * kWidth + x)] = shown[static_cast<std::size_t>(page_pixel(visible_, x, y))];
      }
    }
    return;
  }
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const TextCell& c = cell(column, row);
      auto rows = glyph_8x14(c.ch);
      std::uint32_t fg = shown[c.attribute & 15u];
      std::uint32_t bg = shown[(c.attribute >> 4) & 15u];
      bool cursor_here = column == cursor_column_ && row == cursor_row_;
      for (int r = 0; r < kCellHeight; ++r) {
        std::uint8_t bits = rows[static_cast<std::size_t>(r)];
        // The cursor is the underline of the cell it waits in.
        if (cursor_here && r >= kCellHeight - 2) bits = 0xFF;
        for (int k = 0; k < kCellWidth; ++k) {
          std::size_t at = static_cast<std::size_t>((row * kCellHeight + r) * kWidth + column * kCellWidth + k);
          pixels[at] = (bits & (0x80u >> k)) ? fg : bg;
        }
      }
    }
  }
}

std::vector<std::uint32_t> Display::render() const {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth * kHeight));
  render(pixels);
  return pixels;
}

}  // namespace zx::display
