// Two screens shown in turn: the IMG layout, the picture they mix to, and the conversion
// that fits both screens of a cell together.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "screens/flicker.h"
#include "screens/screen_files.h"
#include "screens/screen_render.h"

namespace zx::screens {
namespace {

const Palette& palette = default_palette();

LinearImage picture_of(const std::function<std::uint32_t(int, int)>& rgb) {
  LinearImage p{kWidth, kHeight, {}};
  p.pixels.reserve(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) p.pixels.push_back(linear_of(rgb(x, y)));
  return p;
}

std::vector<std::uint32_t> pixels_of(const std::function<std::uint32_t(int, int)>& rgb) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) out.push_back(rgb(x, y));
  return out;
}

// The colour two colours mix to, computed here from its definition: the mean in linear
// light, encoded back to 8-bit sRGB.
std::uint32_t mix(std::uint32_t a, std::uint32_t b) {
  auto channel = [](std::uint32_t x, std::uint32_t y, int shift) {
    float mean = (srgb8_to_linear(static_cast<std::uint8_t>(x >> shift)) + srgb8_to_linear(static_cast<std::uint8_t>(y >> shift))) / 2;
    return std::uint32_t{linear_to_srgb8(mean)} << shift;
  };
  return a == b ? a : channel(a, b, 16) | channel(a, b, 8) | channel(a, b, 0);
}

FlickerBytes converted(const LinearImage& picture, const ConversionOptions& options = {}) {
  auto img = convert_picture_flicker(picture, options);
  EXPECT_TRUE(img);
  return img ? *img : FlickerBytes{};
}

// Every cell shows four mixes: ink or paper of a first pair with ink or paper of a second
// pair, each pair chosen by the cell's place, in a pattern of pixels that needs all four.
std::uint32_t four_mixes(int x, int y) {
  const int cell = (y / 8) * 32 + x / 8;
  const int ink1 = 1 + cell % 7, paper1 = (cell / 7) % 8, ink2 = 1 + (cell / 3) % 7, paper2 = (cell / 5) % 8;
  const int bright1 = (cell / 11) % 2, bright2 = (cell / 13) % 2;
  const bool on1 = (x * 3 + y) % 4 < 2, on2 = (x + y * 5) % 3 == 0;
  return mix(palette.colour(on1 ? ink1 : paper1, bright1), palette.colour(on2 ? ink2 : paper2, bright2));
}

TEST(FlickerConversion, CellsOfFourMixesAreShownExactlyAndASingleScreenCannot) {
  const LinearImage picture = picture_of(four_mixes);
  for (Dither dither : {Dither::none, Dither::adaptive, Dither::floyd_steinberg}) {
    SCOPED_TRACE(std::string(dither_names().name_of(dither)));
    ConversionOptions options;
    options.dither = dither;
    EXPECT_EQ(render_flicker(converted(picture, options), {}).pixels, pixels_of(four_mixes));
  }
  auto single = convert_picture(picture, {});
  ASSERT_TRUE(single);
  std::vector<std::uint32_t> shown = render_screen(*single, {}).pixels, wanted = pixels_of(four_mixes);
  int same = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) same += shown[i] == wanted[i];
  EXPECT_LT(same, static_cast<int>(shown.size()) / 2);
}

TEST(FlickerLayout, TheTwoScreensLieBackToBackAndMixByTheMean) {
  FlickerBytes img{};
  // First screen: cell (3, 2) red ink on black paper, its left half ink; second screen:
  // the same cell blue paper, all paper.
  for (int line = 0; line < 8; ++line) img[kFlickerFirstOffset + bitmap_offset(16 + line, 3)] = 0xF0;
  img[kFlickerFirstOffset + cell_attribute_offset(2, 3)] = make_attribute(kRed, kBlack);
  img[kFlickerSecondOffset + cell_attribute_offset(2, 3)] = make_attribute(kWhite, kBlue);
  const RgbImage shown = render_flicker(img, {});
  auto at = [&](int x, int y) { return shown.pixels[static_cast<std::size_t>(y * kWidth + x)]; };
  EXPECT_EQ(at(24, 16), mix(palette.colour(kRed, 0), palette.colour(kBlue, 0)));
  EXPECT_EQ(at(28, 16), mix(palette.colour(kBlack, 0), palette.colour(kBlue, 0)));
  // Where both screens show black, the mix is black.
  EXPECT_EQ(at(0, 0), 0u);
  // Found in a file of 13824 bytes, drawn the same.
  std::vector<FoundScreen> found = find_screens(img);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].layout, ScreenLayout::flicker);
  EXPECT_EQ(render_found(found[0], {}).pixels, shown.pixels);
}

TEST(FlickerLayout, APlainScreenIsTheMixOfItselfWithItself) {
  ScreenBytes screen{};
  for (std::size_t i = 0; i < kScreenSize; ++i) screen[i] = static_cast<Byte>(i * 29 + 3);
  FlickerBytes img = flicker_of_screen(screen);
  EXPECT_TRUE(std::equal(screen.begin(), screen.end(), img.begin()));
  EXPECT_TRUE(std::equal(screen.begin(), screen.end(), img.begin() + kFlickerSecondOffset));
  EXPECT_EQ(render_flicker(img, {}).pixels, render_screen(screen, {}).pixels);
  ASSERT_TRUE(screen_of_flicker(img));
  EXPECT_EQ(*screen_of_flicker(img), screen);

  // The second screen drawn another way (a cell's ink and paper swapped and its bitmap
  // inverted) shows the same: still one screen.
  FlickerBytes other = img;
  Byte& attribute = other[kFlickerSecondOffset + cell_attribute_offset(5, 9)];
  attribute = static_cast<Byte>(make_attribute(paper_of(attribute), ink_of(attribute), bright_of(attribute), flash_of(attribute)));
  for (int line = 0; line < 8; ++line) {
    Byte& bits = other[kFlickerSecondOffset + bitmap_offset(40 + line, 9)];
    bits = static_cast<Byte>(~bits);
  }
  EXPECT_TRUE(screen_of_flicker(other));
  // One pixel another colour: two pictures.
  other[kFlickerSecondOffset + bitmap_offset(100, 20)] ^= 0x10;
  EXPECT_FALSE(screen_of_flicker(other));
}

// A smooth picture of every hue and tone.
std::uint32_t gradient(int x, int y) {
  auto channel = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return channel(x) << 16 | channel(y * 4 / 3) << 8 | channel(255 - (x + y) / 2);
}

TEST(FlickerConversion, ItsOwnDrawingConvertsBackToTheSamePicture) {
  for (Dither dither : {Dither::adaptive, Dither::none, Dither::sierra}) {
    SCOPED_TRACE(std::string(dither_names().name_of(dither)));
    ConversionOptions options;
    options.dither = dither;
    const RgbImage first = render_flicker(converted(picture_of(gradient), options), {});
    const RgbImage again = render_flicker(converted(linear_of_render(first), options), {});
    EXPECT_EQ(again.pixels, first.pixels);
  }
}

TEST(FlickerConversion, DiffusionKeepsAFlatColourAndMixingComesNearerThanOneScreen) {
  // An orange no screen holds: between red and yellow, halfway to black.
  const std::uint32_t orange = 0xA05000;
  const Linear target = linear_of(orange);
  auto mean_error = [&](const RgbImage& shown) {
    Linear sum{};
    for (int y = 64; y < 128; ++y)
      for (int x = 64; x < 192; ++x) {
        Linear c = linear_of(shown.pixels[static_cast<std::size_t>(y * kWidth + x)]);
        sum.r += c.r, sum.g += c.g, sum.b += c.b;
      }
    const float n = 64 * 128;
    return std::sqrt(oklab_distance2(oklab_of({sum.r / n, sum.g / n, sum.b / n}), oklab_of(target)));
  };
  const LinearImage flat = picture_of([&](int, int) { return orange; });
  const float flicker = mean_error(render_flicker(converted(flat), {}));
  EXPECT_LT(flicker, 0.01f);
  // Undithered, each pixel is the nearest mix, which is nearer than any palette colour.
  ConversionOptions plain;
  plain.dither = Dither::none;
  const float nearest_mix = mean_error(render_flicker(converted(flat, plain), {}));
  auto single = convert_picture(flat, plain);
  ASSERT_TRUE(single);
  EXPECT_LT(nearest_mix, mean_error(render_screen(*single, {})));
}

TEST(FlickerConversion, TheOptionsRulesHoldOnBothScreens) {
  struct Case {
    const char* what;
    BrightChoice bright;
    std::optional<int> paper;
    std::function<bool(Byte)> holds;
  };
  const Case cases[] = {
      {"bright off", BrightChoice::off, std::nullopt, [](Byte a) { return bright_of(a) == 0; }},
      {"bright on", BrightChoice::on, std::nullopt, [](Byte a) { return bright_of(a) == 1; }},
      {"paper green", BrightChoice::automatic, 4, [](Byte a) { return paper_of(a) == 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionOptions options;
    options.bright = c.bright;
    options.paper = c.paper;
    FlickerBytes img = converted(picture_of(gradient), options);
    int broken = 0;
    for (std::size_t screen : {kFlickerFirstOffset, kFlickerSecondOffset})
      for (std::size_t i = kAttributesOffset; i < kScreenSize; ++i) broken += !c.holds(img[screen + i]);
    EXPECT_EQ(broken, 0);
  }
}

TEST(FlickerConversion, RefusesWhatMakesSingleScreensOnly) {
  LinearImage small{8, 8, std::vector<Linear>(64)};
  auto wrong = convert_picture_flicker(small, {});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), FlickerError::wrong_size);
  ConversionOptions mono, classic, ordered;
  mono.mono = true;
  classic.method = Method::classic;
  ordered.dither = Dither::bayer4;
  for (const ConversionOptions& options : {mono, classic, ordered}) {
    auto refused = convert_picture_flicker(picture_of(gradient), options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), FlickerError::wrong_kind);
  }
}

}  // namespace
}  // namespace zx::screens
