// The default conversion as a Spectrum artist would judge it, on small constructed
// pictures that each show one thing a screen must get right: flat colour kept as one pair
// and one texture, dark tones drawn with the right density of ink, text and sprites kept
// pixel for pixel; and the controls over bright, paper and the mono pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string>

#include "screens/attribute_fit.h"
#include "screens/screen_render.h"

namespace zx::screens {
namespace {

LinearImage picture_of(const std::function<Linear(int, int)>& colour) {
  LinearImage p{kWidth, kHeight, {}};
  p.pixels.reserve(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) p.pixels.push_back(colour(x, y));
  return p;
}

ScreenBytes converted(const LinearImage& picture, const ConversionOptions& options = {}) {
  auto screen = convert_picture(picture, options);
  EXPECT_TRUE(screen);
  return screen ? *screen : ScreenBytes{};
}

std::array<Byte, 8> cell_bitmap(const ScreenBytes& screen, int column, int row) {
  std::array<Byte, 8> rows{};
  for (int line = 0; line < 8; ++line) rows[static_cast<std::size_t>(line)] = screen[bitmap_offset(row * 8 + line, column)];
  return rows;
}

Byte attribute_at(const ScreenBytes& screen, int column, int row) { return screen[cell_attribute_offset(row, column)]; }

// The mean of the shown linear colour over a block of the screen.
Linear shown_mean(const LinearImage& shown, int x0, int y0, int w, int h) {
  Linear sum{};
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const Linear& p = shown.at(x, y);
      sum.r += p.r, sum.g += p.g, sum.b += p.b;
    }
  const float n = static_cast<float>(w * h);
  return {sum.r / n, sum.g / n, sum.b / n};
}

float distance(Linear a, Linear b) { return std::sqrt(oklab_distance2(oklab_of(a), oklab_of(b))); }

struct FlatCase {
  const char* what;
  std::uint32_t rgb;
  bool mixed;  // far enough from every colour of the screen that it must be mixed
};
const FlatCase kFlatColours[] = {
    {"a blue a little paler than bright blue", 0x3636FF, false},
    {"a dark teal", 0x003C46, true},
    {"an orange only red and yellow dots can mix", 0xC85A3C, true},
    {"a mid grey", 0x77767B, true},
    {"a light pink", 0xFAC8D2, true},
};

TEST(AdaptiveConversion, AFlatColourIsOnePairAndOneTextureInEveryCellAndAMixtureNearerThanAnyOneColour) {
  for (const FlatCase& c : kFlatColours) {
    SCOPED_TRACE(c.what);
    const Linear colour = linear_of(c.rgb);
    const ScreenBytes screen = converted(picture_of([&](int, int) { return colour; }));
    for (int row = 0; row < kCellRows; ++row)
      for (int column = 0; column < kColumns; ++column) {
        ASSERT_EQ(attribute_at(screen, column, row), attribute_at(screen, 0, 0)) << column << "," << row;
        ASSERT_EQ(cell_bitmap(screen, column, row), cell_bitmap(screen, 0, 0)) << column << "," << row;
      }
    if (!c.mixed) continue;
    const Linear mean = shown_mean(linear_of_render(render_screen(screen, RenderOptions{})), 0, 0, kWidth, kHeight);
    float nearest = 1e9f;
    for (std::uint32_t rgb : default_palette().rgb) nearest = std::min(nearest, distance(linear_of(rgb), colour));
    EXPECT_LT(distance(mean, colour), nearest);
  }
}

TEST(AdaptiveConversion, FlatBandsThatDoNotFollowTheCellGridKeepOneAttributeAndTextureInsideEachBand) {
  // The flat colours side by side in bands 51 pixels wide: cells wholly inside a band
  // must agree with their neighbours in the band (fewer than 2% of neighbouring pairs
  // may differ).
  constexpr int kBand = 51;
  const LinearImage picture = picture_of([](int x, int) {
    return linear_of(kFlatColours[std::min(x / kBand, 4)].rgb);
  });
  const ScreenBytes screen = converted(picture);
  auto band_of_cell = [&](int column) {
    const int first = column * 8 / kBand, last = (column * 8 + 7) / kBand;
    return first == last ? first : -1;
  };
  int pairs = 0, differing = 0;
  for (int row = 0; row < kCellRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      const int band = band_of_cell(column);
      if (band < 0) continue;
      auto compare = [&](int other_column, int other_row) {
        if (other_column >= kColumns || other_row >= kCellRows || band_of_cell(other_column) != band) return;
        ++pairs;
        differing += attribute_at(screen, column, row) != attribute_at(screen, other_column, other_row) ||
                     cell_bitmap(screen, column, row) != cell_bitmap(screen, other_column, other_row);
      };
      compare(column + 1, row);
      compare(column, row + 1);
    }
  ASSERT_GT(pairs, 1000);
  EXPECT_LT(differing * 50, pairs) << differing << " of " << pairs << " neighbouring pairs differ";
}

TEST(AdaptiveConversion, ADarkGradientIsDrawnWithTheInkDensityOfItsToneAndNoIsolatedCells) {
  // Black at the left to a dark teal at the right, the same on every row: each column of
  // cells alike down the screen, every cell's tone within one step of 64 of the picture's,
  // and no cell with ink between two cells without.
  const Linear teal = linear_of(0x004650);
  const LinearImage picture = picture_of([&](int x, int) {
    const float t = static_cast<float>(x) / (kWidth - 1);
    return Linear{teal.r * t, teal.g * t, teal.b * t};
  });
  const ScreenBytes screen = converted(picture);
  const LinearImage shown = linear_of_render(render_screen(screen, RenderOptions{}));
  auto lit = [&](int column) {
    for (int line = 0; line < 8; ++line)
      if (screen[bitmap_offset(line, column)] != 0 && ink_of(attribute_at(screen, column, 0)) != kBlack) return true;
    return paper_of(attribute_at(screen, column, 0)) != kBlack;
  };
  for (int column = 0; column < kColumns; ++column) {
    SCOPED_TRACE("cell column " + std::to_string(column));
    for (int row = 1; row < kCellRows; ++row) {
      ASSERT_EQ(attribute_at(screen, column, row), attribute_at(screen, column, 0)) << row;
      ASSERT_EQ(cell_bitmap(screen, column, row), cell_bitmap(screen, column, 0)) << row;
    }
    // In luminance: one pixel of 64 of bright cyan ink is 0.012.
    auto luminance = [](Linear c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
    EXPECT_NEAR(luminance(shown_mean(shown, column * 8, 0, 8, 8)), luminance(shown_mean(picture, column * 8, 0, 8, 8)),
                0.015);
    if (column > 0 && column + 1 < kColumns && lit(column)) {
      EXPECT_TRUE(lit(column - 1) || lit(column + 1));
    }
  }
}

struct DuskyCase {
  const char* what;
  std::uint32_t left, right;  // the colour at the left and at the right edge
};
const DuskyCase kDuskyBlues[] = {
    {"a dusky blue field", 0x141E46, 0x141E46},
    {"a greyer dusky blue field", 0x1E2850, 0x1E2850},
    {"a lighter dusky blue field", 0x28325A, 0x28325A},
    {"a gradient from near black to a dusky blue", 0x050A1E, 0x1E2850},
    {"a gradient of dusky blues", 0x141E46, 0x2D3C69},
};

TEST(AdaptiveConversion, DuskyDarkBluesAreDrawnInBlueAndBlackNotInGreyDots) {
  // A dark blue with some grey in it lies about as far from black and white dots as from
  // blue and black ones; the grey loses its hue, and a screen shows it in blue and black.
  for (const DuskyCase& c : kDuskyBlues) {
    SCOPED_TRACE(c.what);
    const Linear left = linear_of(c.left), right = linear_of(c.right);
    const LinearImage picture = picture_of([&](int x, int) {
      const float t = static_cast<float>(x) / (kWidth - 1);
      return Linear{left.r + (right.r - left.r) * t, left.g + (right.g - left.g) * t, left.b + (right.b - left.b) * t};
    });
    const RgbImage shown = render_screen(converted(picture), RenderOptions{});
    int other = 0, blue = 0;
    for (std::uint32_t rgb : shown.pixels) {
      blue += rgb == 0x0000D7u || rgb == 0x0000FFu;
      other += rgb != 0x000000u && rgb != 0x0000D7u && rgb != 0x0000FFu;
    }
    EXPECT_EQ(other, 0) << "pixels neither black nor blue";
    EXPECT_GT(blue, kWidth * kHeight / 50);
  }
}

TEST(AdaptiveConversion, LightGreysOfAWindowAreDrawnWithoutColouredDots) {
  // The light greys of a program's window, as a screenshot scaled down shows them: a
  // warm grey ground crossed by faint darker lines, a pale grey panel and a soft grey
  // shade. Colour dots (red on a warm grey, cyan on a cool one) would match the blurred
  // tone a little better, but show as rows of coloured dots: every pixel must be black,
  // white or bright white.
  const LinearImage picture = picture_of([](int x, int y) {
    if (x >= 160 && y >= 96) return linear_of(0xEEEEEE);
    if (x >= 160) {
      const std::uint32_t level = 0xD1 - static_cast<std::uint32_t>((x - 160) * 8 / 96);
      return linear_of(level * 0x010101u);
    }
    return linear_of(y % 11 == 3 ? 0xCECAC3 : 0xD3CFC7);
  });
  const RgbImage shown = render_screen(converted(picture), RenderOptions{});
  int coloured = 0;
  for (std::uint32_t rgb : shown.pixels)
    coloured += rgb != 0x000000u && rgb != 0xD7D7D7u && rgb != 0xFFFFFFu;
  EXPECT_EQ(coloured, 0);
}

// The share of neighbouring cells whose colours as shown (each cell's mean, its dots
// mixed) lie noticeably further apart than the picture's own: the seams a smooth region
// must not get.
double seam_share(const LinearImage& picture, const ScreenBytes& screen) {
  const LinearImage shown = linear_of_render(render_screen(screen, RenderOptions{}));
  int pairs = 0, seams = 0;
  for (int row = 0; row < kCellRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      auto compare = [&](int other_column, int other_row) {
        if (other_column >= kColumns || other_row >= kCellRows) return;
        ++pairs;
        const float own = distance(shown_mean(picture, column * 8, row * 8, 8, 8),
                                   shown_mean(picture, other_column * 8, other_row * 8, 8, 8));
        const float drawn = distance(shown_mean(shown, column * 8, row * 8, 8, 8),
                                     shown_mean(shown, other_column * 8, other_row * 8, 8, 8));
        seams += drawn - own > 0.03f;
      };
      compare(column + 1, row);
      compare(column, row + 1);
    }
  return static_cast<double>(seams) / pairs;
}

struct SmoothCase {
  const char* what;
  std::uint32_t top, bottom;  // the colour at the top and at the bottom
  int noise;                  // each pixel up to this many levels off, as a photo's grain
  double most_seams;          // the share of neighbouring cells that may show a seam
};
// An orange-red that a few dots of cyan on red mix: a cell that took the finest even
// pattern (a quarter of the dots, rather more than the tone asks) or plain red beside
// cells with the right few dots made blotches.
const SmoothCase kSmoothRegions[] = {
    {"an orange-red field with a photo's grain", 0xC85F46, 0xC85F46, 4, 0.02},
    {"a slow gradient of that orange-red with grain", 0xC05A44, 0xD26A4E, 3, 0.04},
};

TEST(AdaptiveConversion, SmoothRegionsShowNoSeamsBetweenCells) {
  for (const SmoothCase& c : kSmoothRegions) {
    SCOPED_TRACE(c.what);
    std::uint32_t seed = 7;
    const LinearImage picture = picture_of([&](int, int y) {
      auto channel = [&](int shift) {
        const float t = static_cast<float>(y) / (kHeight - 1);
        const float top = static_cast<float>(c.top >> shift & 0xFF), bottom = static_cast<float>(c.bottom >> shift & 0xFF);
        seed = seed * 1664525u + 1013904223u;
        const int grain = c.noise == 0 ? 0 : static_cast<int>(seed >> 24) % (2 * c.noise + 1) - c.noise;
        return static_cast<std::uint32_t>(std::clamp(static_cast<int>(std::lround(top + (bottom - top) * t)) + grain, 0, 255));
      };
      return linear_of(channel(16) << 16 | channel(8) << 8 | channel(0));
    });
    EXPECT_LT(seam_share(picture, converted(picture)), c.most_seams);
  }
}

// A 5 x 7 letter E, and whether pixel (x, y) of the screen belongs to one of a grid of
// them that does not follow the cell grid.
bool in_letter(int x, int y) {
  const int lx = (x - 3) % 8, ly = (y - 2) % 10;
  if (x < 3 || y < 2 || lx >= 5 || ly >= 7) return false;
  return lx == 0 || ly == 0 || ly == 3 || ly == 6;
}

TEST(AdaptiveConversion, TextInATintedBoxKeepsEveryGlyphPixel) {
  // Black letters on a pale blue-grey that no colour of the screen shows: the letters
  // must stay whole and the box must not fill with dark dots.
  const Linear tint = linear_of(0xAAC8DC), ink = linear_of(0x000000);
  const LinearImage picture = picture_of([&](int x, int y) { return in_letter(x, y) ? ink : tint; });
  const ScreenBytes screen = converted(picture);
  const RgbImage shown = render_screen(screen, RenderOptions{});
  int glyph_pixels = 0, glyph_lost = 0, box_pixels = 0, box_dark = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool dark = shown.pixels[static_cast<std::size_t>(y * kWidth + x)] == 0x000000u;
      if (in_letter(x, y)) {
        ++glyph_pixels;
        glyph_lost += !dark;
      } else {
        ++box_pixels;
        box_dark += dark;
      }
    }
  EXPECT_EQ(glyph_lost, 0) << "of " << glyph_pixels;
  EXPECT_LT(box_dark * 100, box_pixels) << box_dark << " of " << box_pixels << " box pixels dark";
}

TEST(AdaptiveConversion, TwoColourPixelArtInAnotherEmulatorsColoursComesOutPixelForPixel) {
  // A sprite in red on blue as an emulator that draws normal colours at 0xC0, 0xC8, 0xCD
  // or 0xD0 shows them, its shape cut across cells: every sprite pixel must show red and
  // every other pixel blue, with no dots to make up the difference in tone.
  auto in_sprite = [](int x, int y) {
    const int dx = x - 100, dy = y - 70;
    return (dx * dx + dy * dy < 40 * 40 && (dx * dx + dy * dy > 20 * 20 || (x / 3) % 2 == 0)) ||
           (x > 180 && x < 230 && y > 120 && y < 170 && (x + y) % 7 < 3);
  };
  for (std::uint32_t level : {0xC0u, 0xC8u, 0xCDu, 0xD0u}) {
    SCOPED_TRACE(level);
    const Linear sprite = linear_of(level << 16), ground = linear_of(level);
    const LinearImage picture = picture_of([&](int x, int y) { return in_sprite(x, y) ? sprite : ground; });
    const RgbImage shown = render_screen(converted(picture), RenderOptions{});
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        wrong += shown.pixels[static_cast<std::size_t>(y * kWidth + x)] != (in_sprite(x, y) ? 0xD70000u : 0x0000D7u);
    EXPECT_EQ(wrong, 0);
  }
}

// ---- Controls ----

// Strong mixed colours that change from pixel to pixel.
LinearImage busy_picture() {
  std::uint32_t seed = 99;
  return picture_of([&](int x, int y) {
    seed = seed * 1664525u + 1013904223u;
    const float n = static_cast<float>(seed >> 8 & 0xFF) / 255.0f;
    return Linear{std::fmod(static_cast<float>(x) / 37.0f + n * 0.3f, 1.0f), static_cast<float>(y) / 191.0f, n * n};
  });
}

// Dithers that take each cell's pair by a different road: the default, a diffusing one,
// an ordered one and none.
const Dither kRoads[] = {Dither::adaptive, Dither::floyd_steinberg, Dither::bayer4, Dither::none};

TEST(ConversionControls, ThePreferRulesTiltTheBrightOfCellsTheirWay) {
  const LinearImage picture = busy_picture();
  for (Dither dither : kRoads) {
    SCOPED_TRACE(std::string(dither_names().name_of(dither)));
    auto bright_cells = [&](BrightChoice bright) {
      ConversionOptions o;
      o.dither = dither;
      o.bright = bright;
      const ScreenBytes screen = converted(picture, o);
      int count = 0;
      for (std::size_t i = kAttributesOffset; i < kScreenSize; ++i) count += bright_of(screen[i]);
      return count;
    };
    const int automatic = bright_cells(BrightChoice::automatic);
    const int prefer_bright = bright_cells(BrightChoice::prefer_bright);
    const int prefer_half = bright_cells(BrightChoice::prefer_half_bright);
    EXPECT_GT(prefer_bright, automatic);
    EXPECT_LT(prefer_half, automatic);
    EXPECT_GT(prefer_half, 0);  // a preference, not a rule
    EXPECT_LT(prefer_bright, 768);
  }
}

TEST(ConversionControls, AFixedPaperIsThePaperOfEveryCellAndAColourOfThePaletteStaysExact) {
  // Busy colours on the left half, and on the right columns of palette colours: the fixed
  // paper, and another colour, which must show exactly as ink on it.
  for (int paper : {kBlack, kCyan}) {
    const std::uint32_t paper_rgb = default_palette().colour(paper, 0);
    const std::uint32_t other_rgb = default_palette().colour(kRed, 0);
    std::uint32_t seed = 5;
    const LinearImage picture = picture_of([&](int x, int y) {
      seed = seed * 1664525u + 1013904223u;
      if (x < 128) return Linear{static_cast<float>(x) / 128, static_cast<float>(y) / 191, static_cast<float>(seed >> 24) / 255};
      return linear_of(x < 192 ? paper_rgb : other_rgb);
    });
    for (Dither dither : kRoads) {
      SCOPED_TRACE(std::string(dither_names().name_of(dither)) + " paper " + std::to_string(paper));
      ConversionOptions o;
      o.dither = dither;
      o.paper = paper;
      const ScreenBytes screen = converted(picture, o);
      for (std::size_t i = kAttributesOffset; i < kScreenSize; ++i) ASSERT_EQ(paper_of(screen[i]), paper) << i;
      const RgbImage shown = render_screen(screen, RenderOptions{});
      for (int y = 0; y < kHeight; ++y)
        for (int x = 128; x < kWidth; ++x)
          ASSERT_EQ(shown.pixels[static_cast<std::size_t>(y * kWidth + x)], x < 192 ? paper_rgb : other_rgb) << x << "," << y;
    }
  }
}

TEST(ConversionControls, MonoTakesTheInkAndPaperItIsGiven) {
  const LinearImage picture = busy_picture();
  struct Case {
    const char* what;
    std::optional<int> ink, paper;
  };
  const Case cases[] = {
      {"both", kYellow, kBlue},
      {"both, ink the lower number", kBlue, kYellow},
      {"ink alone", kRed, std::nullopt},
      {"paper alone", std::nullopt, kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionOptions o;
    o.mono = true;
    o.ink = c.ink;
    o.paper = c.paper;
    const ScreenBytes screen = converted(picture, o);
    const Byte first = screen[kAttributesOffset];
    for (std::size_t i = kAttributesOffset; i < kScreenSize; ++i) ASSERT_EQ(screen[i], first);
    if (c.ink) {
      EXPECT_EQ(ink_of(first), *c.ink);
    }
    if (c.paper) {
      EXPECT_EQ(paper_of(first), *c.paper);
    }
    // The picture is still drawn: both colours are used.
    int ink_pixels = 0;
    for (std::size_t i = 0; i < kBitmapSize; ++i) ink_pixels += std::popcount(screen[i]);
    EXPECT_GT(ink_pixels, 0);
    EXPECT_LT(ink_pixels, kWidth * kHeight);
  }
}

}  // namespace
}  // namespace zx::screens
