#include "bench/picture_metrics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include "screens/screen.h"

namespace zx::bench {
namespace {

using screens::Linear;
using screens::kHeight;
using screens::kWidth;
using Screen = std::array<Byte, screens::kScreenSize>;

// A screen whose cell (column, row) has attribute(column, row) and whose pixel (x, y) is
// ink when ink(x, y).
Screen make_screen(const std::function<Byte(int, int)>& attribute, const std::function<bool(int, int)>& ink) {
  Screen screen{};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      screens::set_pixel(screen, x, y, ink(x, y));
      screen[screens::attribute_offset(y, x / 8)] = attribute(x / 8, y / 8);
    }
  return screen;
}

RgbImage shown_of(const Screen& screen) { return screens::render_screen(screen, screens::RenderOptions{}); }
LinearImage linear_shown(const Screen& screen) { return screens::linear_of_render(shown_of(screen)); }

LinearImage picture_of(const std::function<std::uint32_t(int, int)>& rgb) {
  LinearImage image{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) image.pixels.push_back(screens::linear_of(rgb(x, y)));
  return image;
}
LinearImage flat_picture(std::uint32_t rgb) {
  return picture_of([rgb](int, int) { return rgb; });
}

bool checker(int x, int y) { return (x + y) % 2 == 0; }

// Every pair of neighbouring cells on the screen: 31 x 24 side by side, 32 x 23 one above
// the other.
constexpr int kAllPairs = 31 * 24 + 32 * 23;

constexpr Byte kBlueOnWhite = screens::make_attribute(1, 7, 1);
constexpr Byte kBlueOnBlue = screens::make_attribute(1, 1, 1);

TEST(FlatBreaks, FlatFieldInOneTextureHasNoBreaks) {
  const auto screen = make_screen([](int, int) { return kBlueOnWhite; }, checker);
  const FlatBreaks result = flat_breaks(flat_picture(0x3636FF), linear_shown(screen));
  EXPECT_EQ(result.pairs, kAllPairs);
  EXPECT_EQ(result.breaks, 0);
  EXPECT_EQ(result.share(), 0);
}

TEST(FlatBreaks, FlatFieldInTwoTexturesBreaksAlongTheirSeam) {
  // The left half dithered blue and white, the right half solid blue: the 24 pairs across
  // the seam break.
  const auto screen = make_screen([](int column, int) { return column < 16 ? kBlueOnWhite : kBlueOnBlue; }, checker);
  const FlatBreaks result = flat_breaks(flat_picture(0x3636FF), linear_shown(screen));
  EXPECT_EQ(result.pairs, kAllPairs);
  EXPECT_EQ(result.breaks, 24);
}

TEST(FlatBreaks, PairsAcrossAnEdgeOfThePictureDoNotCount) {
  // Black left half, white right half, drawn exactly: the seam is in the picture, so the
  // pairs across it are not in a flat region.
  const auto screen = make_screen([](int, int) { return screens::make_attribute(0, 7, 1); },
                                  [](int x, int) { return x < 128; });
  const LinearImage shown = linear_shown(screen);
  const FlatBreaks result = flat_breaks(shown, shown);
  EXPECT_EQ(result.pairs, kAllPairs - 24);
  EXPECT_EQ(result.breaks, 0);
}

TEST(FlatBreaks, BusyPictureHasNoFlatPairs) {
  const LinearImage picture = picture_of([](int x, int y) { return checker(x, y) ? 0x000000u : 0xFFFFFFu; });
  const FlatBreaks result = flat_breaks(picture, picture);
  EXPECT_EQ(result.pairs, 0);
  EXPECT_TRUE(std::isnan(result.share()));
}

TEST(ChromaError, ComparesHueOnly) {
  const auto grey_dither = make_screen([](int, int) { return screens::make_attribute(0, 7, 1); }, checker);
  const auto all_red = make_screen([](int, int) { return screens::make_attribute(2, 2, 1); }, checker);
  const auto red_corner = make_screen(
      [](int column, int row) { return column < 8 && row < 8 ? screens::make_attribute(2, 2, 1) : screens::make_attribute(7, 7, 1); },
      checker);
  const LinearImage grey = flat_picture(0xBCBCBC);
  // Black and white dots mix to the grey of sRGB 188: a darker grey shown so is far off
  // in lightness but not at all in hue.
  const LinearImage dark_grey = flat_picture(0x606060);
  EXPECT_NEAR(chroma_error(dark_grey, linear_shown(grey_dither)), 0, 0.01);
  EXPECT_GT(blurred_error(dark_grey, linear_shown(grey_dither)), 10);
  EXPECT_LT(blurred_error(grey, linear_shown(grey_dither)), 1);
  EXPECT_NEAR(chroma_error(grey, grey), 0, 1e-9);
  const double whole = chroma_error(grey, linear_shown(all_red));
  const double patch = chroma_error(grey, linear_shown(red_corner));
  EXPECT_GT(whole, 20);
  EXPECT_GT(patch, 0.5);
  EXPECT_LT(patch, whole / 4);
}

TEST(EdgeF1, ScoresKeptAndAddedEdges) {
  // A white box on black; the same box moved; and dots where the picture is flat.
  auto box = [](int left) {
    return picture_of([left](int x, int y) { return x >= left && x < left + 100 && y >= 50 && y < 150 ? 0xFFFFFFu : 0u; });
  };
  const LinearImage picture = box(60);
  const struct {
    const char* what;
    LinearImage picture, shown;
    double low, high;
  } cases[] = {
      {"identical pictures", picture, picture, 1, 1},
      {"a box moved by one pixel is within the tolerance", picture, box(61), 1, 1},
      {"a box moved by four pixels keeps only its horizontal edges", picture, box(64), 0.3, 0.7},
      {"flat pictures alike", flat_picture(0x808080), flat_picture(0x202020), 1, 1},
      {"dots on a flat picture are all false edges", flat_picture(0x808080),
       linear_shown(make_screen([](int, int) { return screens::make_attribute(0, 7, 1); }, checker)), 0, 0},
      {"a box lost", picture, flat_picture(0), 0, 0},
  };
  for (const auto& c : cases) {
    const double f1 = edge_f1(c.picture, c.shown);
    EXPECT_GE(f1, c.low) << c.what;
    EXPECT_LE(f1, c.high) << c.what;
  }
}

// Cells in a checkerboard of two attribute pairs (bright red on bright yellow, and normal
// blue on normal white), each with a pattern of its two colours.
Byte two_pairs(int column, int row) {
  return (column + row) % 2 ? screens::make_attribute(2, 6, 1) : screens::make_attribute(1, 7, 0);
}
bool pattern(int x, int y) { return (x * 3 + y) % 5 < 2; }

TEST(ExactCells, CheckerboardOfTwoPairsIsReproducedExactly) {
  const auto screen = make_screen(two_pairs, pattern);
  const ExactCells result = exact_cells(linear_shown(screen), shown_of(screen), screens::default_palette());
  EXPECT_EQ(result.representable, 768);
  EXPECT_EQ(result.reproduced, 768);
  EXPECT_EQ(result.share(), 1);
}

TEST(ExactCells, OnePixelWrongLosesItsCell) {
  const auto screen = make_screen(two_pairs, pattern);
  auto wrong = screen;
  screens::set_pixel(wrong, 12, 20, !pattern(12, 20));
  const ExactCells result = exact_cells(linear_shown(screen), shown_of(wrong), screens::default_palette());
  EXPECT_EQ(result.representable, 768);
  EXPECT_EQ(result.reproduced, 767);
}

TEST(ExactCells, OnlyCellsOfTwoColoursOfOneBrightnessCount) {
  const screens::Palette& palette = screens::default_palette();
  const std::uint32_t black = palette.colour(0, 0), red = palette.colour(2, 1), dim_blue = palette.colour(1, 0),
                      bright_blue = palette.colour(1, 1), white = palette.colour(7, 1);
  // Cell (0, 0) of each picture holds the colours named; every other cell is black.
  const struct {
    const char* what;
    std::uint32_t left, right, bottom;
    int representable;
  } cases[] = {
      {"two colours of one brightness", red, bright_blue, red, 768},
      {"black goes with either brightness", black, white, black, 768},
      {"two brightnesses", red, dim_blue, red, 767},
      {"three colours", red, bright_blue, white, 767},
      {"a colour off the palette", 0x3636FF, 0x3636FF, 0x3636FF, 767},
  };
  for (const auto& c : cases) {
    const LinearImage picture = picture_of([&](int x, int y) {
      if (x >= 8 || y >= 8) return black;
      return y >= 4 ? c.bottom : x < 4 ? c.left : c.right;
    });
    const ExactCells result = exact_cells(picture, shown_of(Screen{}), palette);
    EXPECT_EQ(result.representable, c.representable) << c.what;
    // The black screen shows exactly the 767 black cells only.
    EXPECT_EQ(result.reproduced, 767) << c.what;
  }
}

TEST(ExactCells, PictureOffThePaletteHasNoRepresentableCells) {
  const ExactCells result = exact_cells(flat_picture(0x3636FF), shown_of(Screen{}), screens::default_palette());
  EXPECT_EQ(result.representable, 0);
  EXPECT_TRUE(std::isnan(result.share()));
}

}  // namespace
}  // namespace zx::bench
