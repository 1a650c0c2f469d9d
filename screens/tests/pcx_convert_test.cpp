#include "screens/pcx_convert.h"

#include <gtest/gtest.h>

namespace zx::pcx {
namespace {

using display::Display;

Display working_page() {
  Display d;
  d.set_graphics_mode();
  d.set_active_page(1);
  d.set_visible_page(1);
  return d;
}

void fill_source(Display& d, int index) {
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 256; ++x) d.put_pixel(kSourceX + x, kSourceY + y, index);
  }
}

void fill_source_cell(Display& d, int column, int row, const std::array<int, 64>& px) {
  for (int k = 0; k < 64; ++k) d.put_pixel(kSourceX + 8 * column + (k & 7), kSourceY + 8 * row + (k >> 3), px[static_cast<std::size_t>(k)]);
}

int zx_pixel(const Display& d, int x, int y) { return d.get_pixel(kZxX + x, kZxY + y); }

// The 8 bitmap bytes of a cell, top line first.
std::array<Byte, 8> cell_bytes(const ZxPicture& p, int column, int row) {
  std::array<Byte, 8> out{};
  for (int line = 0; line < 8; ++line) out[static_cast<std::size_t>(line)] = p.bitmap[screens::bitmap_offset(8 * row + line, column)];
  return out;
}

TEST(DitherPatterns, PatternPHasPDotsBuiltUpInThresholdOrder) {
  for (int p = 0; p <= 16; ++p) {
    int dots = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) dots += pattern_dot(p, x, y);
    }
    EXPECT_EQ(dots, p);
  }
  EXPECT_TRUE(pattern_dot(1, 0, 0));
  EXPECT_TRUE(pattern_dot(2, 2, 2) && !pattern_dot(1, 2, 2));
  EXPECT_TRUE(pattern_dot(3, 0, 2) && !pattern_dot(2, 0, 2));
  EXPECT_TRUE(pattern_dot(1, 4, 8));  // positions repeat every four pixels
}

TEST(ContrastTable, ResetGivesTheInitialTable) { EXPECT_EQ(reset_contrast(), kInitialContrast); }

TEST(BlackAndWhite, LevelsChooseThePatternOfTheirContrastEntry) {
  struct Row {
    int index;
    std::array<Byte, 4> lines;  // bitmap bytes of pixel lines y mod 4 = 0..3
  } rows[] = {
      {15, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0, {0x00, 0x00, 0x00, 0x00}},
      {8, {0xAA, 0x55, 0xAA, 0x55}},  // pattern 8: a checkerboard of single dots
  };
  for (const Row& r : rows) {
    Display d = working_page();
    fill_source(d, r.index);
    ZxPicture picture;
    display::ScriptedKeys keys;
    EXPECT_TRUE(convert(d, keys, picture, kInitialContrast, Conversion::black_white, 0));
    for (int y = 0; y < 192; ++y) {
      for (int c = 0; c < 32; ++c) {
        ASSERT_EQ(picture.bitmap[screens::bitmap_offset(y, c)], r.lines[static_cast<std::size_t>(y & 3)]) << r.index;
      }
    }
    // Ink (7, display index 14) where a bit is set, paper (0) elsewhere.
    EXPECT_EQ(zx_pixel(d, 0, 0), r.lines[0] & 0x80 ? 14 : 0);
    EXPECT_EQ(zx_pixel(d, 1, 1), r.lines[1] & 0x40 ? 14 : 0);
    EXPECT_EQ(picture.cell(5, 5), CellColour{});
  }
}

TEST(ColourConversion, APixelIsPlacedBetweenTheCellsTwoColours) {
  // Ink 2, paper 6, bright 0: lo = 4, hi = 12; index 8 is level 7, pattern 7.
  struct Row {
    const char* name;
    int ink, paper;
    std::array<Byte, 4> lines;
  } rows[] = {
      {"ink below paper: bits are the inverse of the dots", 2, 6, {0x55, 0xBB, 0x55, 0xAA}},
      {"ink above paper: bits are the dots", 6, 2, {0xAA, 0x44, 0xAA, 0x55}},
  };
  std::vector<int> shown[2];
  for (int i = 0; i < 2; ++i) {
    const Row& r = rows[i];
    Display d = working_page();
    fill_source(d, 8);
    ZxPicture picture;
    for (CellColour& c : picture.cells) c = CellColour{r.ink, r.paper, 0};
    display::ScriptedKeys keys;
    convert(d, keys, picture, kInitialContrast, Conversion::colour, 0);
    auto bytes = cell_bytes(picture, 3, 4);
    for (int line = 0; line < 8; ++line) EXPECT_EQ(bytes[static_cast<std::size_t>(line)], r.lines[static_cast<std::size_t>(line & 3)]) << r.name;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) shown[i].push_back(zx_pixel(d, x, y));
    }
    EXPECT_EQ(zx_pixel(d, 0, 0), 12) << r.name;  // a dot: the higher colour, yellow
    EXPECT_EQ(zx_pixel(d, 1, 0), 4) << r.name;
  }
  EXPECT_EQ(shown[0], shown[1]);  // the same picture either way round
}

TEST(ColourConversion, LevelsOutsideTheCellsColoursAreFullOrEmpty) {
  struct Row {
    int source;
    Byte bits;  // of line 0, ink 6 paper 2 bright 1: lo = 5, hi = 13
  } rows[] = {{0, 0x00}, {5, 0x00}, {13, 0xFF}, {15, 0xFF}, {9, 0xAA}};  // 9: level 7
  for (const Row& r : rows) {
    Display d = working_page();
    fill_source(d, r.source);
    ZxPicture picture;
    for (CellColour& c : picture.cells) c = CellColour{6, 2, 1};
    display::ScriptedKeys keys;
    convert(d, keys, picture, kInitialContrast, Conversion::colour, 0);
    EXPECT_EQ(picture.bitmap[0], r.bits) << r.source;
  }
}

TEST(ColourConversion, CellsOfOneColourShowIt) {
  Display d = working_page();
  fill_source(d, 9);
  ZxPicture picture;
  for (CellColour& c : picture.cells) c = CellColour{3, 3, 1};
  display::ScriptedKeys keys;
  convert(d, keys, picture, kInitialContrast, Conversion::colour, 0);
  EXPECT_EQ(zx_pixel(d, 100, 100), 7);  // lo = hi = 7: every pixel the one colour
}

std::array<int, 64> cell_of(int first, int first_count, int second) {
  std::array<int, 64> px{};
  for (int k = 0; k < 64; ++k) px[static_cast<std::size_t>(k)] = k < first_count ? first : second;
  return px;
}

TEST(AutomaticColour, TheTwoCommonestColoursBecomeInkAndPaper) {
  struct Row {
    const char* name;
    std::array<int, 64> px;
    int bright_choice;
    int carried;
    CellColour colour;
    int carried_after;
  } rows[] = {
      {"white and blue, bright kept from white", cell_of(15, 40, 2), 2, 0, {7, 1, 1}, 3},
      {"white and blue, bright 0", cell_of(15, 40, 2), 0, 0, {7, 1, 0}, 2},
      {"the lower index wins a tie of counts", cell_of(6, 32, 4), 1, 0, {3, 2, 1}, 5},
      {"only black, carried black: next colour up", cell_of(0, 64, 0), 0, 0, {1, 0, 0}, 0},
      {"only white takes the carried index as second", cell_of(14, 64, 14), 1, 5, {7, 2, 1}, 5},
      {"only red with carried red: the next lower colour", cell_of(4, 64, 4), 0, 4, {2, 1, 0}, 2},
      {"the carried index may be the larger", cell_of(2, 64, 2), 2, 12, {6, 1, 0}, 2},
      {"bright and normal of one colour", cell_of(15, 33, 14), 2, 0, {7, 7, 1}, 15},
  };
  for (const Row& r : rows) {
    int carried = r.carried;
    EXPECT_EQ(automatic_cell_colour(r.px, r.bright_choice, carried), r.colour) << r.name;
    EXPECT_EQ(carried, r.carried_after) << r.name;
  }
}

TEST(AutomaticColour, ABlackCellShowsBlackWithNoBitsSet) {
  Display d = working_page();
  fill_source(d, 0);
  ZxPicture picture;
  display::ScriptedKeys keys;
  EXPECT_TRUE(convert(d, keys, picture, kInitialContrast, Conversion::automatic, 0));
  for (Byte b : picture.bitmap) ASSERT_EQ(b, 0);
  for (const CellColour& c : picture.cells) ASSERT_EQ(c, (CellColour{1, 0, 0}));
  EXPECT_EQ(zx_pixel(d, 255, 191), 0);
}

TEST(AutomaticColour, EveryColumnIsConvertedTheLastOneToo) {
  Display d = working_page();
  fill_source(d, 0);
  fill_source_cell(d, 31, 23, cell_of(15, 40, 2));
  fill_source_cell(d, 0, 0, cell_of(11, 64, 11));  // cyan alone: the carried 0 is its second
  ZxPicture picture;
  display::ScriptedKeys keys;
  convert(d, keys, picture, kInitialContrast, Conversion::automatic, 2);
  EXPECT_EQ(picture.cell(31, 23), (CellColour{7, 1, 1}));
  EXPECT_EQ(picture.cell(0, 0), (CellColour{5, 0, 1}));
  // Its 40 white pixels are the first five lines: level 15, all ink.
  auto bytes = cell_bytes(picture, 31, 23);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[4], 0xFF);
  EXPECT_EQ(bytes[5], 0x00);
  EXPECT_EQ(zx_pixel(d, 255, 184), 15);
  EXPECT_EQ(zx_pixel(d, 255, 191), 3);
}

TEST(AutomaticColour, TheCarriedIndexStartsAtZeroForEveryConversion) {
  Display d = working_page();
  fill_source(d, 15);
  ZxPicture picture;
  display::ScriptedKeys keys;
  convert(d, keys, picture, kInitialContrast, Conversion::automatic, 0);
  EXPECT_EQ(picture.cell(0, 0), (CellColour{7, 0, 0}));
  // A second run over the same picture starts the same way.
  // One that ends on a cell whose lower index is 6 ...
  fill_source_cell(d, 31, 23, cell_of(15, 32, 6));
  convert(d, keys, picture, kInitialContrast, Conversion::automatic, 0);
  EXPECT_EQ(picture.cell(31, 23), (CellColour{7, 3, 0}));
  // ... does not hand it on to the first cell of the next.
  convert(d, keys, picture, kInitialContrast, Conversion::automatic, 0);
  EXPECT_EQ(picture.cell(0, 0), (CellColour{7, 0, 0}));
}

TEST(Conversions, EscStopsAtTheNextColumnAndOtherKeysAreDropped) {
  struct Row {
    display::Key key;
    bool completed;
    int last_converted_column;
  } rows[] = {{display::char_key(27), false, 4}, {display::char_key('q'), true, 31}, {display::Key{0, 0, true}, false, 4}};
  for (const Row& r : rows) {
    Display d = working_page();
    fill_source(d, 15);
    ZxPicture picture;
    display::ScriptedKeys keys;
    keys.typed_ahead(r.key, 5);  // arrives while column 4 is converted
    EXPECT_EQ(convert(d, keys, picture, kInitialContrast, Conversion::automatic, 0), r.completed);
    for (int c = 0; c < 32; ++c) {
      bool done = c <= r.last_converted_column;
      EXPECT_EQ(picture.bitmap[screens::bitmap_offset(100, c)], done ? 0xFF : 0x00) << c;
      EXPECT_EQ(picture.cell(c, 12), done ? (CellColour{7, 0, 0}) : CellColour{}) << c;
      EXPECT_EQ(zx_pixel(d, 8 * c, 100), done ? 14 : 0) << c;
    }
  }
}

TEST(Redraw, TheZxWindowShowsBitmapAndGrid) {
  Display d = working_page();
  ZxPicture picture;
  picture.bitmap[screens::bitmap_offset(9, 1)] = 0x81;
  picture.cell(1, 1) = CellColour{2, 5, 1};
  picture.cell(3, 0) = CellColour{7, 4, 0};
  display::ScriptedKeys keys;
  EXPECT_TRUE(redraw_zx_window(d, keys, picture));
  EXPECT_EQ(zx_pixel(d, 8, 9), 5);   // ink 2 bright: index 5
  EXPECT_EQ(zx_pixel(d, 9, 9), 11);  // paper 5 bright: index 11
  EXPECT_EQ(zx_pixel(d, 15, 9), 5);
  EXPECT_EQ(zx_pixel(d, 0, 0), 0);   // ink 7 paper 0: paper black
  EXPECT_EQ(zx_pixel(d, 24, 0), 8);  // paper 4: green
  keys.typed_ahead(display::char_key(27), 3);
  d.clear_page();
  EXPECT_FALSE(redraw_zx_window(d, keys, picture));
  EXPECT_EQ(zx_pixel(d, 8, 9), 5);
  EXPECT_EQ(zx_pixel(d, 24, 0), 0);  // column 3 not reached
  EXPECT_TRUE(keys.exhausted());
}

TEST(ScreenImage, BitmapThenOneAttributePerCell) {
  ZxPicture picture;
  picture.bitmap[0] = 0x12;
  picture.bitmap[6143] = 0x34;
  picture.cell(1, 0) = CellColour{2, 6, 1};
  picture.cell(31, 23) = CellColour{0, 7, 0};
  ByteVector image = picture.screen_image();
  ASSERT_EQ(image.size(), 6912u);
  EXPECT_EQ(image[0], 0x12);
  EXPECT_EQ(image[6143], 0x34);
  EXPECT_EQ(image[6144], 7);
  EXPECT_EQ(image[6145], 114);
  EXPECT_EQ(image[6911], 56);
}

TEST(Swatches, EachLevelShowsItsPatternAtScreenPositions) {
  Display d = working_page();
  ContrastTable table = kInitialContrast;
  table[3] = 1;
  for (int level = 0; level < 16; ++level) draw_contrast_swatch(d, table, level);
  EXPECT_EQ(d.get_pixel(270, 230), 0);  // level 0: pattern 0
  EXPECT_EQ(d.get_pixel(570, 230), 15);  // level 15: full
  EXPECT_EQ(d.get_pixel(585, 256), 15);
  EXPECT_EQ(d.get_pixel(586, 256), 0);
  // Level 3 with pattern 1: the one dot where x and y are multiples of 4.
  int dots = 0;
  for (int y = 230; y <= 256; ++y) {
    for (int x = 330; x <= 345; ++x) dots += d.get_pixel(x, y) == 15;
  }
  EXPECT_EQ(dots, 4 * 7);
  EXPECT_EQ(d.get_pixel(332, 232), 15);
}

}  // namespace
}  // namespace zx::pcx
