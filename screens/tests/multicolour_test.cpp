// Multicolour screens: the MLT layout, the conversion of pictures to cells of 8 x 1, 8 x 2
// and 8 x 4, and the way back from a file to a plain screen and a picture.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "screens/multicolour.h"
#include "screens/screen_files.h"
#include "screens/screen_render.h"

namespace zx::screens {
namespace {

LinearImage picture_of(const std::function<std::uint32_t(int, int)>& rgb) {
  LinearImage p{kWidth, kHeight, {}};
  p.pixels.reserve(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) p.pixels.push_back(linear_of(rgb(x, y)));
  return p;
}

MulticolourBytes converted(const LinearImage& picture, CellHeight height, const ConversionOptions& options = {}) {
  auto mlt = convert_picture_multicolour(picture, options, height);
  EXPECT_TRUE(mlt);
  return mlt ? *mlt : MulticolourBytes{};
}

// How many pixels the screen shows in another colour than the picture's (to 8 bits).
int pixels_missed(const MulticolourBytes& mlt, const std::function<std::uint32_t(int, int)>& rgb,
                  const Palette& palette = default_palette()) {
  RenderOptions render;
  render.palette = palette;
  RgbImage shown = render_multicolour(mlt, render);
  int missed = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) missed += shown.pixels[static_cast<std::size_t>(y * kWidth + x)] != rgb(x, y);
  return missed;
}

const Palette& palette = default_palette();

// Two colours in every band of 2 rows, a different pair every 2 rows, with a pattern of
// pixels that needs both: a plain screen cannot show it, cells of 8 x 2 and 8 x 1 can.
std::uint32_t stripes_every_two_rows(int x, int y) {
  static const int kPairs[4][2] = {{kBlue, kYellow}, {kRed, kCyan}, {kGreen, kMagenta}, {kWhite, kBlack}};
  const int* pair = kPairs[(y / 2 + x / 8) % 4];
  return palette.colour(pair[(x + y) % 3 == 0], (y / 8) % 2);
}

// The same, each colour one step off the palette in red: no band is taken as it is, so
// the pair chosen by the search is what draws it.
std::uint32_t stripes_off_palette(int x, int y) {
  std::uint32_t rgb = stripes_every_two_rows(x, y);
  return (rgb >> 16) == 0 ? rgb | 0x010000 : rgb - 0x010000;
}

struct StripeCase {
  const char* what;
  std::uint32_t (*rgb)(int, int);
  CellHeight height;
  Dither dither;
  bool exact;
};
const StripeCase kStripeCases[] = {
    {"palette stripes with 8x1 cells", stripes_every_two_rows, CellHeight::one, Dither::adaptive, true},
    {"palette stripes with 8x2 cells", stripes_every_two_rows, CellHeight::two, Dither::adaptive, true},
    {"palette stripes with 8x4 cells", stripes_every_two_rows, CellHeight::four, Dither::adaptive, false},
    {"palette stripes with 8x8 cells", stripes_every_two_rows, CellHeight::eight, Dither::adaptive, false},
    {"off-palette stripes with 8x1 cells, undithered", stripes_off_palette, CellHeight::one, Dither::none, true},
    {"off-palette stripes with 8x2 cells, diffused", stripes_off_palette, CellHeight::two, Dither::floyd_steinberg, true},
    {"off-palette stripes with 8x2 cells, ordered", stripes_off_palette, CellHeight::two, Dither::bayer4, true},
    {"off-palette stripes with 8x4 cells, undithered", stripes_off_palette, CellHeight::four, Dither::none, false},
};

TEST(MulticolourConversion, ColoursChangingEveryTwoRowsNeedCellsOfTwoRows) {
  for (const StripeCase& c : kStripeCases) {
    SCOPED_TRACE(c.what);
    ConversionOptions options;
    options.dither = c.dither;
    MulticolourBytes mlt = converted(picture_of(c.rgb), c.height, options);
    // The off-palette picture is compared with the palette colours it stands for.
    int missed = pixels_missed(mlt, stripes_every_two_rows);
    if (c.exact)
      EXPECT_EQ(missed, 0);
    else
      EXPECT_GT(missed, 1000);
  }
}

// Black everywhere, and green on the eight pixels of pixel row 5 in byte column 1.
std::uint32_t one_green_band(int x, int y) { return y == 5 && x / 8 == 1 ? palette.colour(kGreen, 0) : 0; }

TEST(MulticolourLayout, BandsLandAtTheirOffsetsInCanonicalForm) {
  struct Expect {
    std::size_t offset;
    Byte value;
  };
  struct Case {
    const char* what;
    CellHeight height;
    std::vector<Expect> bytes;
  };
  const Case cases[] = {
      // One colour: all paper, with the ink INK 9 gives it (black on green, white on black).
      {"8x1: the green band alone is green paper",
       CellHeight::one,
       {{6144 + 32 * 5 + 1, 0x20}, {6144 + 32 * 4 + 1, 0x07}, {6144 + 32 * 6 + 1, 0x07}, {6144 + 32 * 5 + 2, 0x07},
        {bitmap_offset(5, 1), 0x00}, {bitmap_offset(4, 1), 0x00}}},
      // Rows 4 and 5 share a cell: 8 black and 8 green pixels, the lower colour is ink.
      {"8x2: the cell of rows 4 and 5 is black ink on green paper",
       CellHeight::two,
       {{6144 + 32 * 4 + 1, 0x20}, {6144 + 32 * 5 + 1, 0x20}, {6144 + 32 * 6 + 1, 0x07}, {6144 + 32 * 3 + 1, 0x07},
        {bitmap_offset(4, 1), 0xFF}, {bitmap_offset(5, 1), 0x00}}},
      // Rows 4 to 7: 8 green of 32 pixels, green is ink on black paper.
      {"8x4: the cell of rows 4 to 7 is green ink on black paper",
       CellHeight::four,
       {{6144 + 32 * 4 + 1, 0x04}, {6144 + 32 * 7 + 1, 0x04}, {6144 + 32 * 8 + 1, 0x07}, {6144 + 32 * 3 + 1, 0x07},
        {bitmap_offset(4, 1), 0x00}, {bitmap_offset(5, 1), 0xFF}, {bitmap_offset(6, 1), 0x00}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MulticolourBytes mlt = converted(picture_of(one_green_band), c.height);
    for (const Expect& e : c.bytes) EXPECT_EQ(mlt[e.offset], e.value) << "offset " << e.offset;
  }
}

// A multicolour screen whose attribute changes every `height` rows (different in every
// column), over a patterned bitmap.
MulticolourBytes banded_screen(int height) {
  MulticolourBytes mlt{};
  for (std::size_t i = 0; i < kBitmapSize; ++i) mlt[i] = static_cast<Byte>(i * 37 + 11);
  for (int y = 0; y < kHeight; ++y)
    for (int column = 0; column < kColumns; ++column)
      mlt[multicolour_attribute_offset(y, column)] = make_attribute(y / height % 8, (y / height + column + 3) % 8, column % 2);
  return mlt;
}

TEST(MulticolourLayout, TallestAgreeingCellsAndThePlainScreen) {
  struct Case {
    int height;
    CellHeight found;
  };
  for (const Case& c : {Case{1, CellHeight::one}, Case{2, CellHeight::two}, Case{4, CellHeight::four},
                        Case{8, CellHeight::eight}, Case{24, CellHeight::eight}}) {
    SCOPED_TRACE(c.height);
    MulticolourBytes mlt = banded_screen(c.height);
    EXPECT_EQ(multicolour_cell_height(mlt), c.found);
    auto screen = screen_of_multicolour(mlt);
    EXPECT_EQ(screen.has_value(), c.found == CellHeight::eight);
    if (!screen) continue;
    // The plain screen is the same bitmap with each cell's attribute once, and back again
    // it is the same file.
    EXPECT_TRUE(std::equal(mlt.begin(), mlt.begin() + kBitmapSize, screen->begin()));
    EXPECT_EQ((*screen)[cell_attribute_offset(2, 5)], mlt[multicolour_attribute_offset(16, 5)]);
    EXPECT_EQ(multicolour_of_screen(*screen), mlt);
  }
}

TEST(MulticolourLayout, AScreenBecomesEachCellsAttributeOnItsEightRows) {
  ScreenBytes screen{};
  for (std::size_t i = 0; i < kScreenSize; ++i) screen[i] = static_cast<Byte>(i * 13 + 5);
  MulticolourBytes mlt = multicolour_of_screen(screen);
  EXPECT_TRUE(std::equal(screen.begin(), screen.begin() + kBitmapSize, mlt.begin()));
  for (int y : {0, 7, 8, 100, 191})
    for (int column : {0, 17, 31})
      EXPECT_EQ(mlt[multicolour_attribute_offset(y, column)], screen[cell_attribute_offset(y / 8, column)]);
  // Drawn, it is the screen's own picture.
  EXPECT_EQ(render_multicolour(mlt, {}).pixels, render_screen(screen, {}).pixels);
}

// A smooth picture of every hue and tone, off the palette nearly everywhere.
std::uint32_t gradient(int x, int y) {
  auto channel = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return channel(x) << 16 | channel(y * 4 / 3) << 8 | channel(255 - (x + y) / 2);
}

TEST(MulticolourConversion, ItsOwnRenderingConvertsBackToTheSameBytes) {
  for (CellHeight height : {CellHeight::one, CellHeight::two, CellHeight::four, CellHeight::eight}) {
    for (Dither dither : {Dither::adaptive, Dither::none, Dither::bayer8}) {
      SCOPED_TRACE(std::string(cell_height_names().name_of(height)) + " " + std::string(dither_names().name_of(dither)));
      ConversionOptions options;
      options.dither = dither;
      MulticolourBytes first = converted(picture_of(gradient), height, options);
      RgbImage shown = render_multicolour(first, {});
      MulticolourBytes again = converted(linear_of_render(shown), height, options);
      EXPECT_EQ(again, first);
      EXPECT_GE(rows_of(multicolour_cell_height(first)), rows_of(height));
    }
  }
}

TEST(MulticolourConversion, TheOptionsRulesHoldInEveryBand) {
  struct Case {
    const char* what;
    BrightChoice bright;
    std::optional<int> paper;
    std::function<bool(Byte)> holds;
  };
  const Case cases[] = {
      {"bright off", BrightChoice::off, std::nullopt, [](Byte a) { return bright_of(a) == 0; }},
      {"bright on", BrightChoice::on, std::nullopt, [](Byte a) { return bright_of(a) == 1; }},
      {"paper blue", BrightChoice::automatic, 1, [](Byte a) { return paper_of(a) == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionOptions options;
    options.bright = c.bright;
    options.paper = c.paper;
    MulticolourBytes mlt = converted(picture_of(gradient), CellHeight::two, options);
    int broken = 0;
    for (std::size_t i = kMulticolourAttributesOffset; i < kMulticolourSize; ++i) broken += !c.holds(mlt[i]);
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(multicolour_cell_height(mlt), CellHeight::two);
  }
}

// The mean colour of the shown picture over a block, in linear light.
Linear mean_shown(const MulticolourBytes& mlt, int x0, int y0, int w, int h) {
  LinearImage shown = linear_of_render(render_multicolour(mlt, {}));
  Linear sum{};
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) sum.r += shown.at(x, y).r, sum.g += shown.at(x, y).g, sum.b += shown.at(x, y).b;
  const float n = static_cast<float>(w * h);
  return {sum.r / n, sum.g / n, sum.b / n};
}

TEST(MulticolourConversion, DithersMixAFlatColourTheScreenLacks) {
  // A grey halfway between black and white in linear light: only a mix shows it. (Atkinson
  // passes on three quarters of the error by design, so its mean is not the target.)
  const std::uint32_t grey = 0xBCBCBC;
  const float target = linear_of(grey).g;
  struct Case {
    Dither dither;
    bool mixes;
  };
  for (const Case& c : {Case{Dither::none, false}, Case{Dither::bayer2, true}, Case{Dither::bayer8, true},
                        Case{Dither::floyd_steinberg, true}, Case{Dither::burkes, true}, Case{Dither::adaptive, true}}) {
    SCOPED_TRACE(std::string(dither_names().name_of(c.dither)));
    ConversionOptions options;
    options.dither = c.dither;
    options.bright = BrightChoice::on;
    MulticolourBytes mlt = converted(picture_of([&](int, int) { return grey; }), CellHeight::one, options);
    const Linear mean = mean_shown(mlt, 64, 64, 128, 64);
    if (c.mixes)
      EXPECT_NEAR(mean.g, target, 0.04f);
    else
      EXPECT_GT(std::abs(mean.g - target), 0.1f);
  }
}

TEST(MulticolourConversion, RefusesWhatHasNoMulticolourForm) {
  LinearImage small{8, 8, std::vector<Linear>(64)};
  auto wrong = convert_picture_multicolour(small, {}, CellHeight::one);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), MulticolourError::wrong_size);
  ConversionOptions mono;
  mono.mono = true;
  ConversionOptions classic;
  classic.method = Method::classic;
  for (const ConversionOptions& options : {mono, classic}) {
    auto refused = convert_picture_multicolour(picture_of(gradient), options, CellHeight::two);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), MulticolourError::wrong_kind);
    // Cells of 8 x 8 are the plain conversion, which has both.
    EXPECT_TRUE(convert_picture_multicolour(picture_of(gradient), options, CellHeight::eight));
  }
}

TEST(MulticolourFiles, A12288ByteFileIsOneMulticolourScreen) {
  MulticolourBytes mlt = banded_screen(2);
  std::vector<FoundScreen> found = find_screens(mlt);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].layout, ScreenLayout::multicolour);
  EXPECT_EQ(found[0].bytes, ByteVector(mlt.begin(), mlt.end()));
  EXPECT_EQ(render_found(found[0], {}).pixels, render_multicolour(mlt, {}).pixels);
  // One byte short or over is no screen of this kind.
  for (std::size_t size : {kMulticolourSize - 1, kMulticolourSize + 1}) {
    ByteVector other(mlt.begin(), mlt.begin() + static_cast<std::ptrdiff_t>(std::min(size, kMulticolourSize)));
    other.resize(size);
    for (const FoundScreen& s : find_screens(other)) EXPECT_NE(s.layout, ScreenLayout::multicolour);
  }
}

TEST(MulticolourRender, FlashSwapsInkAndPaperOfItsBandOnly) {
  MulticolourBytes mlt{};
  mlt[bitmap_offset(10, 4)] = 0xF0;
  mlt[multicolour_attribute_offset(10, 4)] = make_attribute(kRed, kBlue, 0, 1);
  mlt[multicolour_attribute_offset(11, 4)] = make_attribute(kRed, kBlue, 0, 0);
  RenderOptions swapped;
  swapped.flash_phase = 1;
  RgbImage stored = render_multicolour(mlt, {}), other = render_multicolour(mlt, swapped);
  auto at = [](const RgbImage& image, int x, int y) { return image.pixels[static_cast<std::size_t>(y * kWidth + x)]; };
  EXPECT_EQ(at(stored, 32, 10), palette.colour(kRed, 0));
  EXPECT_EQ(at(stored, 36, 10), palette.colour(kBlue, 0));
  EXPECT_EQ(at(other, 32, 10), palette.colour(kBlue, 0));
  EXPECT_EQ(at(other, 36, 10), palette.colour(kRed, 0));
  EXPECT_EQ(at(other, 36, 11), palette.colour(kBlue, 0));
}

}  // namespace
}  // namespace zx::screens
