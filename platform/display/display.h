// A model of the PC display the graphics program was written for (an EGA/VGA card):
//
// - a text screen of 80 x 25 character cells, each a character and a colour attribute
//   (low nibble foreground, high nibble background), with a cursor;
// - a 640 x 350 graphics mode with 16 colours and two pages, each page held the way the
//   card held it: four bit planes of 80 bytes x 350 lines, bit 7 of a byte the leftmost
//   of its eight pixels, plane k giving bit k of the pixel's colour index;
// - 16 palette registers holding 6-bit EGA colour values (bits 0, 1, 2 blue, green, red
//   at two thirds; bits 3, 4, 5 at one third); on a VGA a palette value selects one of
//   the 64 colour registers (the DAC), which start as the EGA colours and which the BIOS
//   can turn into grey shades;
// - the drawing operations of a graphics library: pixels, rectangles, filled bars,
//   circles, 8 x 8 text at a pixel position, rectangular images, plain and exclusive-or
//   line drawing, and plane writes through the sequencer's map mask.
//
// The model has no window: a front end shows what render() gives, and tests read the
// pixels and cells back directly.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zx::display {

constexpr int kWidth = 640;
constexpr int kHeight = 350;
constexpr int kPages = 2;
constexpr int kPlanes = 4;
constexpr int kBytesPerLine = kWidth / 8;          // 80
constexpr int kPlaneBytes = kBytesPerLine * kHeight;  // 28000
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kCellWidth = 8;   // the text screen is 80 x 8 = 640 pixels wide ...
constexpr int kCellHeight = 14;  // ... and 25 x 14 = 350 high, as the EGA showed it
constexpr int kColourRegisters = 64;

enum class Mode { text, graphics };
enum class WriteMode { copy, exclusive_or };

// A colour register: red, green and blue in 6-bit units (0..63).
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct TextCell {
  char32_t ch = U' ';
  std::uint8_t attribute = 0x07;  // light grey on black
};

// A rectangle of colour indices copied off a page, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// The default EGA colour value of each of the 16 palette registers.
extern const std::array<std::uint8_t, 16> kDefaultPalette;
// The colour an EGA value stands for, in 6-bit units.
Rgb ega_rgb(std::uint8_t ega_value);
// Decodes UTF-8 into code points; a broken sequence gives U+FFFD.
std::u32string decode_utf8(std::string_view text);

class Display {
 public:
  Display();  // text mode, cleared, as the machine starts

  Mode mode() const { return mode_; }
  // Bumped by every change of what may be on screen, so a front end redraws only when needed.
  std::uint64_t revision() const { return revision_; }

  // ---- text screen ----
  // Switches to the text screen: cleared, light grey on black, cursor home, default colours.
  void set_text_mode();
  // Fills the screen with spaces in the current attribute and homes the cursor.
  void clear_text();
  void set_text_color(int foreground);  // 0..15
  void set_text_background(int background);  // 0..15
  std::uint8_t text_attribute() const { return attribute_; }
  // Column and row counted from 1, as DOS did; out-of-range values are clamped.
  void move_cursor(int column, int row);
  int cursor_column() const { return cursor_column_ + 1; }
  int cursor_row() const { return cursor_row_ + 1; }
  // Writes UTF-8 text at the cursor in the current attribute. '\n' ends the line (back to
  // column 1 of the next row), '\r' returns to column 1, '\b' moves one column left; a
  // full line wraps and the screen scrolls up below its last row.
  void write_text(std::string_view utf8);
  // Cells counted from 0.
  const TextCell& cell(int column, int row) const;
  // The characters of a row (counted from 1) as UTF-8, trailing spaces removed.
  std::string row_text(int row) const;

  // ---- graphics mode ----
  // Sets the 640 x 350 mode: both pages cleared, default palette and colour registers,
  // page 0 active and visible, drawing colour 15, copy mode, all planes enabled.
  void set_graphics_mode();
  void set_active_page(int page);
  void set_visible_page(int page);
  int active_page() const { return active_; }
  int visible_page() const { return visible_; }

  void set_palette(int index, std::uint8_t ega_value);
  void set_all_palette(std::span<const std::uint8_t, 16> ega_values);
  std::uint8_t palette(int index) const { return palette_[static_cast<std::size_t>(index & 15)]; }
  // The video BIOS call that sums colour registers to grey shades: each register in
  // [first, first + count) becomes grey 0.30 R + 0.59 G + 0.11 B, rounded.
  void sum_to_grey(int first, int count);
  Rgb colour_register(int index) const { return dac_[static_cast<std::size_t>(index & 63)]; }
  // What the screen shows for a colour index: palette register, then colour register.
  Rgb shown_colour(int index) const;

  void set_color(int index) { colour_ = index & 15; }
  int color() const { return colour_; }
  void set_write_mode(WriteMode mode) { write_mode_ = mode; }
  WriteMode write_mode() const { return write_mode_; }
  // Which planes a plane write reaches (bit k = plane k).
  void set_map_mask(std::uint8_t mask) { map_mask_ = mask & 0x0F; }
  std::uint8_t map_mask() const { return map_mask_; }
  // A byte stored straight into video memory of a page at offset row * 80 + column, into
  // every plane the map mask enables (write mode 0, all bits, no logical function).
  // Offsets outside the page are ignored.
  void write_video_byte(int page, int offset, std::uint8_t value);
  std::uint8_t video_byte(int page, int plane, int offset) const;

  // Pixels of the active page; positions off the page are ignored (reads give 0).
  // Pixels are always stored as given, whatever the write mode.
  void put_pixel(int x, int y, int colour);
  int get_pixel(int x, int y) const;
  int page_pixel(int page, int x, int y) const;

  // Outline from corner to corner in the drawing colour, honouring the write mode; every
  // pixel of the outline is touched once, so drawing it twice in exclusive-or removes it.
  void rectangle(int x1, int y1, int x2, int y2);
  // A filled bar in the background colour (index 0), the library's empty fill.
  void bar(int x1, int y1, int x2, int y2);
  // A circle outline in the drawing colour.
  void circle(int x, int y, int radius);
  // UTF-8 text in the 8 x 8 font, top-left of the first character at (x, y), each
  // character 8 pixels right of the one before; only the glyph's set pixels are drawn.
  void out_text(int x, int y, std::string_view utf8);
  // Copies the rectangle between two corners (inclusive) of the active page, and back.
  Image get_image(int x1, int y1, int x2, int y2) const;
  void put_image(int x, int y, const Image& image);
  // Clears the active page to index 0.
  void clear_page();

  // ---- what the screen shows ----
  // The visible text screen or graphics page as 640 x 350 pixels of 0xRRGGBB, row by row.
  void render(std::span<std::uint32_t> pixels) const;
  std::vector<std::uint32_t> render() const;

 private:
  void store_pixel(int page, int x, int y, int colour);
  void scroll_up();
  void new_line();
  void touch() { ++revision_; }

  Mode mode_ = Mode::text;
  std::uint64_t revision_ = 0;

  std::array<TextCell, kTextColumns * kTextRows> cells_{};
  int cursor_column_ = 0;
  int cursor_row_ = 0;
  std::uint8_t attribute_ = 0x07;

  std::vector<std::uint8_t> planes_;  // page, plane, offset
  int active_ = 0;
  int visible_ = 0;
  std::array<std::uint8_t, 16> palette_{};
  std::array<Rgb, kColourRegisters> dac_{};
  int colour_ = 15;
  WriteMode write_mode_ = WriteMode::copy;
  std::uint8_t map_mask_ = 0x0F;
};

}  // namespace zx::display
