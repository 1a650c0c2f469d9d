/*
 * Checks the display model from the outside: each test builds a fresh Display, drives its drawing,
 * palette or text calls, and compares the result with stored planes, single pixels or the rendered
 * picture. The graphics tests start from graphics(), since a new Display is used directly as a
 * text screen. lit_pixels() turns the active page into a set of positions, so whole shapes can be
 * compared and stray pixels show up. Drawing goes to the active page while render() shows the
 * visible one, so tests that switch pages set the two separately.
 */
#include "platform/display/display.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/display/font.h"

namespace zx::display {
namespace {

// Pixels of the active page that are not 0, as (x, y) pairs.
std::set<std::pair<int, int>> lit_pixels(const Display& d) {
  // A set makes the comparison independent of drawing order, and a pixel drawn twice counts once.
  // Colour 0 counts as unlit, so shapes drawn in colour 0 cannot be seen here.
  std::set<std::pair<int, int>> lit;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (d.get_pixel(x, y) != 0) lit.insert({x, y});
    }
  }
  return lit;
}

Display graphics() {
  Display d;
  d.set_graphics_mode();
  return d;
}

// The low three bits add 42 to blue, green and red, the next three add 21. 0x3A is 0x20 + 0x10 +
// 0x08 + 0x02: red 21, green 21 + 42 = 63, blue 21.
TEST(EgaColours, ValuesSplitIntoTwoThirdsAndOneThirdBits) {
  struct Row {
    std::uint8_t value;
    Rgb rgb;
  } rows[] = {
      {0x00, {0, 0, 0}},    {0x01, {0, 0, 42}},   {0x02, {0, 42, 0}},   {0x04, {42, 0, 0}},
      {0x08, {0, 0, 21}},   {0x10, {0, 21, 0}},   {0x20, {21, 0, 0}},   {0x14, {42, 21, 0}},
      {0x3F, {63, 63, 63}}, {0x3A, {21, 63, 21}},
  };
  for (const Row& r : rows) EXPECT_EQ(ega_rgb(r.value), r.rgb) << int(r.value);
}

TEST(GraphicsPage, PixelsAreStoredAsFourBitPlanes) {
  Display d = graphics();
  // Colour 10 is 1010 in binary, so planes 1 and 3 get the pixel's bit and planes 0 and 2 stay
  // clear.
  d.put_pixel(9, 3, 0b1010);
  EXPECT_EQ(d.get_pixel(9, 3), 10);
  int offset = 3 * kBytesPerLine + 1;  // x = 9 is bit 6 of byte 1
  EXPECT_EQ(d.video_byte(0, 0, offset), 0x00);
  EXPECT_EQ(d.video_byte(0, 1, offset), 0x40);
  EXPECT_EQ(d.video_byte(0, 2, offset), 0x00);
  EXPECT_EQ(d.video_byte(0, 3, offset), 0x40);
  // Overwriting clears bits the new colour lacks, and leaves the byte's other pixels.
  d.put_pixel(8, 3, 15);
  // Colour 5 lies in planes 0 and 2, so the old bit 0x40 must leave plane 1. Pixel 8 keeps its bit
  // 0x80 there, as the check of that byte shows.
  d.put_pixel(9, 3, 0b0101);
  EXPECT_EQ(d.get_pixel(9, 3), 5);
  EXPECT_EQ(d.get_pixel(8, 3), 15);
  EXPECT_EQ(d.video_byte(0, 1, offset), 0x80);
}

TEST(GraphicsPage, PositionsOffThePageAreIgnored) {
  Display d = graphics();
  // One step past each edge, and one far position. An unchecked x of 640 would land on the first
  // pixel of the next row instead of being dropped.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {640, 0}, {0, 350}, {100000, 5}}) {
    d.put_pixel(x, y, 15);
    EXPECT_EQ(d.get_pixel(x, y), 0);
  }
  EXPECT_TRUE(lit_pixels(d).empty());
  // Raw video writes have bounds of their own: the first offset after a plane, a third page and a
  // negative offset must each leave the active page dark.
  d.write_video_byte(0, kPlaneBytes, 0xFF);
  d.write_video_byte(2, 0, 0xFF);
  d.write_video_byte(0, -1, 0xFF);
  EXPECT_TRUE(lit_pixels(d).empty());
}

// A written byte goes to the planes whose mask bit is set, so on an empty page the mask itself
// becomes the colour: mask 0x05 gives colour 5, and mask 0 writes nothing.
TEST(GraphicsPage, VideoWritesReachOnlyThePlanesOfTheMapMask) {
  struct Row {
    std::uint8_t mask;
    int colour;  // of the pixels whose bit the written byte sets
  } rows[] = {{0x0F, 15}, {0x01, 1}, {0x05, 5}, {0x08, 8}, {0x00, 0}};
  for (const Row& r : rows) {
    Display d = graphics();
    d.set_map_mask(r.mask);
    d.write_video_byte(0, 2 * kBytesPerLine + 3, 0xA0);  // pixels 24 and 26 of row 2
    EXPECT_EQ(d.page_pixel(0, 24, 2), r.colour) << int(r.mask);
    EXPECT_EQ(d.page_pixel(0, 25, 2), 0);
    EXPECT_EQ(d.page_pixel(0, 26, 2), r.colour);
    EXPECT_EQ(d.page_pixel(1, 24, 2), 0);
  }
}

TEST(GraphicsPage, TheTwoPagesAreSeparateAndTheVisibleOneIsRendered) {
  Display d = graphics();
  // The active page changes but the visible one does not, so the pixel is stored before it can be
  // seen.
  d.set_active_page(1);
  d.put_pixel(5, 5, 15);
  EXPECT_EQ(d.page_pixel(0, 5, 5), 0);
  EXPECT_EQ(d.page_pixel(1, 5, 5), 15);
  EXPECT_EQ(d.render()[5 * kWidth + 5], 0x000000u);  // page 0 still visible
  d.set_visible_page(1);
  EXPECT_EQ(d.render()[5 * kWidth + 5], 0xFFFFFFu);
  d.clear_page();
  EXPECT_EQ(d.page_pixel(1, 5, 5), 0);
}

TEST(GraphicsMode, SettingItClearsBothPagesAndRestoresTheDefaults) {
  Display d = graphics();
  for (int page = 0; page < 2; ++page) {
    d.set_active_page(page);
    d.put_pixel(1, 1, 7);
  }
  // Each setting is moved off its default first, otherwise the checks after the second mode call
  // would pass even if it reset nothing.
  d.set_palette(3, 0x3F);
  d.sum_to_grey(0, 64);
  d.set_color(4);
  d.set_write_mode(WriteMode::exclusive_or);
  d.set_map_mask(1);
  d.set_visible_page(1);
  d.set_graphics_mode();
  EXPECT_EQ(d.page_pixel(0, 1, 1), 0);
  EXPECT_EQ(d.page_pixel(1, 1, 1), 0);
  EXPECT_EQ(d.palette(3), 0x03);
  // Register 4 had been turned grey, so its pure red of 42 shows that the colour registers are
  // reloaded along with the palette.
  EXPECT_EQ(d.colour_register(4), (Rgb{42, 0, 0}));
  EXPECT_EQ(d.color(), 15);
  EXPECT_EQ(d.write_mode(), WriteMode::copy);
  EXPECT_EQ(d.map_mask(), 0x0F);
  EXPECT_EQ(d.active_page(), 0);
  EXPECT_EQ(d.visible_page(), 0);
}

// A pixel's colour is looked up twice: index 2 gives palette value 0x3A, which selects the
// register holding {21, 63, 21}. Rendering widens the 6-bit parts to 8 bits, so 21 becomes 0x55
// and 63 becomes 0xFF.
TEST(Palette, ShownColoursGoThroughPaletteAndColourRegisters) {
  Display d = graphics();
  d.set_palette(2, 0x3A);
  EXPECT_EQ(d.shown_colour(2), (Rgb{21, 63, 21}));
  d.put_pixel(0, 0, 2);
  EXPECT_EQ(d.render()[0], 0x55FF55u);
}

TEST(Palette, TheBiosGreyCallSumsThirtyFiftyNineElevenPercent) {
  Display d = graphics();
  d.sum_to_grey(0, 64);
  struct Row {
    int reg;
    std::uint8_t grey;
  } rows[] = {{0x00, 0}, {0x3F, 63}, {0x04, 13}, {0x02, 25}, {0x01, 5}, {0x07, 42}, {0x3C, 34}};
  for (const Row& r : rows) EXPECT_EQ(d.colour_register(r.reg), (Rgb{r.grey, r.grey, r.grey})) << r.reg;
}

TEST(Palette, TheGreyCallTouchesOnlyItsRange) {
  Display d = graphics();
  // The arguments are the first register and a count, so register 5 must keep its magenta.
  d.sum_to_grey(4, 1);
  EXPECT_EQ(d.colour_register(4), (Rgb{13, 13, 13}));
  EXPECT_EQ(d.colour_register(5), (Rgb{42, 0, 42}));
  d.sum_to_grey(60, 100);  // past the 64 registers: no harm
  // White sums to 63 again, so this value holds whether or not the register was converted.
  EXPECT_EQ(d.colour_register(63), (Rgb{63, 63, 63}));
}

TEST(Rectangle, OutlineFromCornerToCorner) {
  Display d = graphics();
  d.set_color(9);
  // The corners span x 10 to 12 and y 11 to 13. The outline is that 3 by 3 square without its
  // centre, eight pixels.
  d.rectangle(12, 11, 10, 13);  // corners in any order
  std::set<std::pair<int, int>> expected = {{10, 11}, {11, 11}, {12, 11}, {10, 12},
                                            {12, 12}, {10, 13}, {11, 13}, {12, 13}};
  EXPECT_EQ(lit_pixels(d), expected);
  EXPECT_EQ(d.get_pixel(10, 11), 9);
}

TEST(Rectangle, ExclusiveOrTwiceLeavesThePageAsItWas) {
  Display d = graphics();
  // The top edge will cross a row of changing colours, so exclusive-or has something other than 0
  // to combine with.
  for (int x = 0; x < 40; ++x) d.put_pixel(x, 5, x % 16);
  auto before = d.get_image(0, 0, 60, 40);
  d.set_write_mode(WriteMode::exclusive_or);
  d.set_color(15);
  d.rectangle(3, 5, 30, 20);
  // The pixel held 3, and 15 ^ 3 = 12. A corner drawn by both of its edges would be back at 3.
  EXPECT_EQ(d.get_pixel(3, 5), 15 ^ 3);
  EXPECT_EQ(d.get_pixel(30, 20), 15);  // corners are drawn, not cancelled
  EXPECT_EQ(d.get_pixel(3, 20), 15);
  d.rectangle(3, 5, 30, 20);
  EXPECT_EQ(d.get_image(0, 0, 60, 40).pixels, before.pixels);
}

// When the top and bottom edges fall on the same row, drawing both would cancel the line under
// exclusive-or. Each pixel must be touched once: one for the point, six for x 0 to 5.
TEST(Rectangle, OneLineOrOnePixelHigh) {
  Display d = graphics();
  d.set_write_mode(WriteMode::exclusive_or);
  d.rectangle(4, 4, 4, 4);
  EXPECT_EQ(d.get_pixel(4, 4), 15);
  d.rectangle(0, 9, 5, 9);
  EXPECT_EQ(lit_pixels(d).size(), 1u + 6u);
}

TEST(Bar, FillsTheInclusiveAreaWithTheBackground) {
  Display d = graphics();
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) d.put_pixel(x, y, 12);
  }
  // Both corners belong to the area, so 3 by 3 = 9 pixels go dark. The current colour is still 15
  // here, which shows that bar() does not use it.
  d.bar(2, 3, 4, 5);
  EXPECT_EQ(lit_pixels(d).size(), 100u - 9u);
  EXPECT_EQ(d.get_pixel(2, 3), 0);
  EXPECT_EQ(d.get_pixel(4, 5), 0);
  EXPECT_EQ(d.get_pixel(5, 5), 12);
  d.bar(-5, -5, 1000, 1000);  // clipped to the page
  EXPECT_TRUE(lit_pixels(d).empty());
}

TEST(Circle, RadiusOneIsTheFourNeighbours) {
  Display d = graphics();
  d.set_color(9);
  d.circle(277, 260, 1);
  std::set<std::pair<int, int>> lit = lit_pixels(d);
  EXPECT_TRUE(lit.count({276, 260}) && lit.count({278, 260}) && lit.count({277, 259}) && lit.count({277, 261}));
  EXPECT_FALSE(lit.count({277, 260}));
  // A distance of up to 2 lets the diagonal neighbours be lit as well, but nothing further out.
  for (auto [x, y] : lit) EXPECT_LE(std::abs(x - 277) + std::abs(y - 260), 2);
}

TEST(Circle, LargerCirclesAreSymmetricAndKeepTheirRadius) {
  Display d = graphics();
  d.circle(100, 100, 10);
  std::set<std::pair<int, int>> lit = lit_pixels(d);
  for (auto [x, y] : lit) {
    // The first two mirror the point across the centre's column and row, the third swaps the
    // offsets across the diagonal. Together they cover all eight octants.
    EXPECT_TRUE(lit.count({200 - x, y}) && lit.count({x, 200 - y}) && lit.count({100 + (y - 100), 100 + (x - 100)}));
    int r2 = (x - 100) * (x - 100) + (y - 100) * (y - 100);
    // Squared distances avoid a root: 81 to 121 means each pixel lies within one of radius 10.
    EXPECT_GE(r2, 81);
    EXPECT_LE(r2, 121);
  }
  EXPECT_TRUE(lit.count({110, 100}) && lit.count({100, 90}));
}

TEST(Text, GlyphPixelsAreDrawnInTheColourAndTheRestIsLeft) {
  Display d = graphics();
  // A strip of colour 4 runs under all three 8-pixel glyphs, so a glyph that painted its
  // background would erase it.
  for (int x = 0; x < 24; ++x) d.put_pixel(x + 40, 30, 4);
  d.set_color(9);
  d.out_text(40, 25, "Hé→");
  const char32_t chars[] = {U'H', U'é', U'→'};
  for (int i = 0; i < 3; ++i) {
    auto rows = glyph_8x8(chars[i]);
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        // The highest bit of a glyph row is its leftmost pixel.
        bool set = rows[static_cast<std::size_t>(r)] & (0x80 >> c);
        int expected = set ? 9 : (25 + r == 30 ? 4 : 0);
        ASSERT_EQ(d.get_pixel(40 + 8 * i + c, 25 + r), expected) << i << " " << r << " " << c;
      }
    }
  }
  d.out_text(636, 346, "AB");  // clipped at the page's edge
  // Just 4 by 4 pixels of the A fit. The rest must not wrap round to the page's start.
  EXPECT_EQ(d.get_pixel(0, 0), 0);
}

TEST(Images, CopyOffAndBackAnywhere) {
  Display d = graphics();
  for (int y = 0; y < 4; ++y) {
    // Colours run from 0 to 2 + 4 * 3 = 14, all different, so a swapped row or column would be
    // noticed.
    for (int x = 0; x < 3; ++x) d.put_pixel(10 + x, 20 + y, x + 4 * y);
  }
  // Both corners are included: x 10 to 12 is three pixels wide.
  Image img = d.get_image(10, 20, 12, 23);
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 4);
  d.set_active_page(1);
  d.put_image(100, 200, img);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(d.page_pixel(1, 100 + x, 200 + y), x + 4 * y);
  }
  d.put_image(638, 348, img);  // partly off the page: the rest is dropped
  // Image pixel (1, 1) lands in the last corner of the page, with colour 1 + 4 * 1 = 5.
  EXPECT_EQ(d.page_pixel(1, 639, 349), 5);
  Image edge = d.get_image(638, 348, 641, 351);  // reading off the page gives 0
  EXPECT_EQ(edge.pixels.size(), 16u);
  EXPECT_EQ(edge.pixels[15], 0);
}

TEST(TextScreen, WritingMovesTheCursorWrapsAndScrolls) {
  Display d;
  d.write_text("Start num: ");
  EXPECT_EQ(d.row_text(1), "Start num:");
  // The text has 11 characters, so the cursor stands in column 12 although row_text() drops the
  // trailing space.
  EXPECT_EQ(d.cursor_column(), 12);
  d.write_text("\nline two\n");
  EXPECT_EQ(d.row_text(2), "line two");
  EXPECT_EQ(d.cursor_row(), 3);
  EXPECT_EQ(d.cursor_column(), 1);

  // Column comes first and both count from 1. The a and b fill columns 79 and 80, and c wraps to
  // the next row.
  d.move_cursor(79, 5);
  d.write_text("abc");
  EXPECT_EQ(d.row_text(5), std::string(78, ' ') + "ab");
  EXPECT_EQ(d.row_text(6), "c");

  d.move_cursor(1, 25);
  // A line feed on row 25 scrolls the screen up by one, carrying "bottom" to row 24.
  d.write_text("bottom\nnext");
  EXPECT_EQ(d.row_text(24), "bottom");
  EXPECT_EQ(d.row_text(25), "next");
  EXPECT_EQ(d.row_text(1), "line two");  // the first row scrolled away
}

TEST(TextScreen, ColoursCyrillicAndClear) {
  Display d;
  d.set_text_color(15);
  d.write_text("Здесь");
  // cell() counts from 0, column first, unlike row_text() and the cursor, which count from 1.
  EXPECT_EQ(d.cell(0, 0).ch, U'З');
  EXPECT_EQ(d.cell(0, 0).attribute, 0x0F);
  EXPECT_EQ(d.row_text(1), "Здесь");
  d.set_text_background(1);
  d.clear_text();
  // Clearing fills the cells with the current attribute: background 1 in the high half, foreground
  // 15 in the low half.
  EXPECT_EQ(d.cell(79, 24).attribute, 0x1F);
  EXPECT_EQ(d.cell(0, 0).ch, U' ');
  EXPECT_EQ(d.cursor_column(), 1);
  d.set_text_mode();
  EXPECT_EQ(d.text_attribute(), 0x07);
}

TEST(TextScreen, RenderedCellsShowTheirGlyphInForegroundAndBackground) {
  Display d;
  d.set_text_color(15);
  d.set_text_background(1);
  d.move_cursor(3, 2);
  d.write_text("A");
  d.move_cursor(20, 20);  // the cursor out of the way
  auto px = d.render();
  auto rows = glyph_8x14(U'A');
  for (int r = 0; r < kCellHeight; ++r) {
    for (int c = 0; c < kCellWidth; ++c) {
      bool set = rows[static_cast<std::size_t>(r)] & (0x80 >> c);
      // Column 3 and row 2, counted from 1, start at pixel x = 2 * 8 = 16 and y = 14.
      std::uint32_t got = px[static_cast<std::size_t>((14 + r) * kWidth + 16 + c)];
      EXPECT_EQ(got, set ? 0xFFFFFFu : 0x0000AAu) << r << " " << c;
    }
  }
  // The cursor underlines its cell.
  EXPECT_EQ(px[static_cast<std::size_t>((19 * 14 + 13) * kWidth + 19 * 8)], 0xAAAAAAu);
}

// A cut-off sequence becomes one replacement however many of its bytes were read, and the byte
// that broke it is kept: E2 86 z gives a replacement and then z. The literal "\xFF" "b" is split
// because b would otherwise be read as a hex digit.
TEST(Utf8, BrokenSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(decode_utf8("a\xC3"), U"a\uFFFD");
  EXPECT_EQ(decode_utf8("\xFF" "b"), U"\uFFFDb");
  EXPECT_EQ(decode_utf8("\xE2\x86\x92"), U"→");
  EXPECT_EQ(decode_utf8("\xE2\x86z"), U"\uFFFDz");
}

}  // namespace
}  // namespace zx::display
