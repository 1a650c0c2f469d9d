// Pictures to screens and back: decoding, fitting, the colour search, the suite's own
// conversion as baseline, screens found in files, and drawing screens as pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/bytes.h"
#include "fdi/fdi_disk.h"
#include "hobeta/hobeta.h"
#include "screens/adjust.h"
#include "screens/attribute_fit.h"
#include "screens/picture_fit.h"
#include "screens/picture_input.h"
#include "screens/screen_files.h"
#include "screens/screen_render.h"
#include "tape/tap.h"
#include "tape/tzx.h"
#include "trdos/disk_files.h"
#include "testing/program_runner.h"

namespace zx::screens {
namespace {

// A screen that uses every ink, paper and bright pair: cell i has ink i mod 8, paper
// (i / 8) mod 8, bright (i / 64) mod 2, flash on every fifth cell, and a bitmap of mixed
// bits in every cell.
ScreenBytes every_pair_screen() {
  ScreenBytes screen{};
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < kBitmapSize; ++i) {
    seed = seed * 1103515245u + 12345u;
    screen[i] = static_cast<Byte>(seed >> 16);
  }
  for (int i = 0; i < 768; ++i)
    screen[kAttributesOffset + static_cast<std::size_t>(i)] = make_attribute(i % 8, (i / 8) % 8, (i / 64) % 2, i % 5 == 0);
  return screen;
}

ByteVector read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The loader line as the Spectrum keeps it: line 10 big-endian, the text's length
// little-endian, LOAD "" SCREEN$ : PAUSE, the digit 0 with its hidden five-byte integer
// form, ENTER.
TEST(ScreenTape, LoaderIsOneTokenisedLineWithTheNumberInItsHiddenForm) {
  const ByteVector expected{0x00, 0x0A, 14,   0x00, 0xEF, '"',  '"',  0xAA, ':',
                            0xF2, '0',  0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D};
  EXPECT_EQ(screen_loader_program(), expected);
  // The program's header starts it at line 10, its variables right after it.
  const ByteVector tape = screen_tap_file(ByteVector(kScreenSize, 0x55), "sunset");
  tape::TapWalker walker(tape);
  std::vector<ByteVector> blocks;
  while (auto block = walker.next()) blocks.emplace_back(block->data.begin(), block->data.end());
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(ByteVector(blocks[1].begin() + 1, blocks[1].end() - 1), expected);
  const tape::TapeHeader header = tape::decode_tape_header(ByteSpan(blocks[0]).subspan(1));
  EXPECT_EQ(header.type, tape::kProgram);
  EXPECT_EQ(header.length, expected.size());
  EXPECT_EQ(header.param1, 10);
  EXPECT_EQ(header.param2, expected.size());
  // The screen is still found in the tape, and only the screen.
  auto found = find_screens(tape);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].bytes, ByteVector(kScreenSize, 0x55));
}

TEST(PictureRoundTrip, RenderedScreenConvertsBackUnditheredToTheSamePixels) {
  ScreenBytes screen = every_pair_screen();
  for (const char* palette : {"emulator", "display"}) {
    SCOPED_TRACE(palette);
    RenderOptions render;
    render.palette = *palette_by_name(palette);
    RgbImage drawn = render_screen(screen, render);
    auto png = encode_picture({drawn}, PictureFormat::png);
    ASSERT_TRUE(png);
    auto picture = load_fitted_picture(*png, FitOptions{});
    ASSERT_TRUE(picture) << picture_error_text(picture.error());
    ConversionOptions options;
    options.dither = Dither::none;
    options.palette = render.palette;
    auto back = convert_picture(*picture, options);
    ASSERT_TRUE(back);
    RgbImage again = render_screen(*back, render);
    ASSERT_EQ(again.pixels.size(), drawn.pixels.size());
    int differing = 0;
    for (std::size_t i = 0; i < drawn.pixels.size(); ++i) differing += drawn.pixels[i] != again.pixels[i];
    EXPECT_EQ(differing, 0);
    // Flash is not something a picture shows: the converted screen has none.
    EXPECT_FALSE(has_flash(*back));
  }
}

TEST(PictureRoundTrip, BmpAndGifOutputsDecodeToTheDrawnPixels) {
  ScreenBytes screen = every_pair_screen();
  RgbImage drawn = render_screen(screen, RenderOptions{});
  for (PictureFormat format : {PictureFormat::bmp, PictureFormat::gif, PictureFormat::png}) {
    auto encoded = encode_picture({drawn}, format);
    ASSERT_TRUE(encoded);
    auto decoded = decode_picture(*encoded);
    ASSERT_TRUE(decoded) << picture_error_text(decoded.error());
    ASSERT_EQ(decoded->width, 256);
    ASSERT_EQ(decoded->height, 192);
    int differing = 0;
    for (std::size_t i = 0; i < drawn.pixels.size(); ++i) {
      std::uint32_t p = drawn.pixels[i];
      const std::uint8_t* q = &decoded->rgba[i * 4];
      differing += (q[0] != (p >> 16 & 0xFF)) || (q[1] != (p >> 8 & 0xFF)) || (q[2] != (p & 0xFF));
    }
    EXPECT_EQ(differing, 0) << static_cast<int>(format);
  }
}

TEST(PictureRender, FlashSwapsInkAndPaperInTheSecondPhaseOnlyAndScaleRepeatsPixels) {
  ScreenBytes screen{};
  screen[0] = 0x80;                                               // pixel (0, 0) ink
  screen[kAttributesOffset] = make_attribute(kRed, kBlue, 1, 1);  // flashing cell
  screen[kAttributesOffset + 1] = make_attribute(kRed, kBlue, 0, 0);
  RenderOptions o;
  o.scale = 2;
  RgbImage first = render_screen(screen, o);
  EXPECT_EQ(first.width, 512);
  EXPECT_EQ(first.pixels[0], 0xFF0000u);             // bright red ink
  EXPECT_EQ(first.pixels[1], 0xFF0000u);             // scaled: the same pixel
  EXPECT_EQ(first.pixels[2], 0x0000FFu);             // bright blue paper
  EXPECT_EQ(first.pixels[16], 0x0000D7u);            // next cell, normal blue paper
  o.flash_phase = 1;
  RgbImage second = render_screen(screen, o);
  EXPECT_EQ(second.pixels[0], 0x0000FFu);
  EXPECT_EQ(second.pixels[2], 0xFF0000u);
  EXPECT_EQ(second.pixels[16], 0x0000D7u);           // no flash there
  auto gif = encode_picture({first, second}, PictureFormat::gif);
  ASSERT_TRUE(gif);
  EXPECT_EQ(std::string(gif->begin(), gif->begin() + 6), "GIF89a");
}

// The rules every option table keeps: names unique, one line of help each, every name
// found again, and the name printed for a value is one that finds it.
template <typename Value>
void expect_sound_table(const char* what, const NameTable<Value>& table) {
  SCOPED_TRACE(what);
  std::vector<std::string> names = table.names();
  ASSERT_FALSE(names.empty());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(std::count(names.begin(), names.end(), names[i]), 1);
    auto value = table.find(names[i]);
    ASSERT_TRUE(value);
    EXPECT_EQ(table.find(table.name_of(*value)), value);
    std::string_view help = table.rows()[i].help;
    EXPECT_FALSE(help.empty());
    EXPECT_EQ(help.find('\n'), std::string_view::npos);
  }
  for (Value v : table.values()) EXPECT_EQ(table.find(table.name_of(v)), v);
  EXPECT_FALSE(table.find("no such name"));
}

TEST(OptionTables, EveryTableIsSound) {
  expect_sound_table("dither", dither_names());
  expect_sound_table("bright", bright_names());
  expect_sound_table("method", method_names());
  expect_sound_table("filter", filter_names());
  expect_sound_table("palette", palette_kinds());
  expect_sound_table("flash", flash_names());
  expect_sound_table("screen output", screen_output_names());
}

TEST(OptionTables, AnAliasFindsItsValueAndTheValueKeepsItsOwnName) {
  EXPECT_EQ(dither_names().find("ordered"), Dither::bayer4);
  EXPECT_EQ(dither_names().name_of(Dither::bayer4), "bayer4");
  // Each value once among the values, the alias not again.
  std::vector<Dither> values = dither_names().values();
  EXPECT_EQ(std::count(values.begin(), values.end(), Dither::bayer4), 1);
  EXPECT_EQ(values.size() + 1, dither_names().names().size());
}

TEST(OptionTables, TheDefaultsAreNamedInTheirTables) {
  ConversionOptions conversion;
  FitOptions fit;
  EXPECT_EQ(dither_names().name_of(conversion.dither), "adaptive");
  EXPECT_EQ(bright_names().name_of(conversion.bright), "auto");
  EXPECT_EQ(method_names().name_of(conversion.method), "search");
  EXPECT_EQ(filter_names().name_of(fit.filter), "lanczos");
  EXPECT_EQ(palette_kinds().name_of(kDefaultPaletteKind), "emulator");
  EXPECT_EQ(palette_of(kDefaultPaletteKind).rgb, default_palette().rgb);
}

TEST(OptionTables, OnlyDiffusingDithersHaveAKernelAndOnlyOrderedOnesAMatrix) {
  for (Dither d : dither_names().values()) {
    SCOPED_TRACE(std::string(dither_names().name_of(d)));
    bool diffusing = d == Dither::floyd_steinberg || d == Dither::atkinson || d == Dither::adaptive ||
                     d == Dither::burkes || d == Dither::jarvis_judice_ninke || d == Dither::stucki ||
                     d == Dither::sierra;
    EXPECT_EQ(!diffusion_kernel(d).empty(), diffusing);
    float passed = 0;
    for (const DiffusionShare& s : diffusion_kernel(d)) {
      // Only to pixels not yet dithered: later in the row, or in a row below.
      EXPECT_TRUE(s.dy > 0 || (s.dy == 0 && s.dx > 0));
      passed += s.weight;
    }
    if (diffusing) {
      EXPECT_GT(passed, 0.7f);
      EXPECT_LE(passed, 1.0f + 1e-6f);
    }
    int size = bayer_size(d);
    EXPECT_EQ(size != 0, d == Dither::bayer2 || d == Dither::bayer4 || d == Dither::bayer8);
    if (size == 0) continue;
    // The matrix holds every threshold (i + 0.5) / n^2 once.
    std::vector<float> thresholds;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) thresholds.push_back(bayer_threshold(size, x, y));
    std::sort(thresholds.begin(), thresholds.end());
    for (std::size_t i = 0; i < thresholds.size(); ++i)
      EXPECT_FLOAT_EQ(thresholds[i], (static_cast<float>(i) + 0.5f) / static_cast<float>(size * size));
  }
}

TEST(PictureRender, PalettesByName) {
  EXPECT_EQ(palette_by_name("emulator")->colour(kWhite, 0), 0xD7D7D7u);
  EXPECT_EQ(palette_by_name("emulator")->colour(kWhite, 1), 0xFFFFFFu);
  EXPECT_EQ(palette_by_name("display")->colour(kYellow, 0), 0xAAAA00u);
  EXPECT_EQ(palette_by_name("display")->colour(kYellow, 1), 0xFFFF55u);
  EXPECT_EQ(palette_by_name("display")->colour(kBlack, 1), 0x000000u);
  EXPECT_FALSE(palette_by_name("vga"));
}

// A small picture of strong, mixed colours.
LinearImage busy_picture(std::uint32_t seed) {
  LinearImage p{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      float n = static_cast<float>(seed >> 8 & 0xFF) / 255.0f;
      p.pixels.push_back(Linear{std::fmod(static_cast<float>(x) / 37.0f + n * 0.3f, 1.0f),
                                static_cast<float>(y) / 191.0f, n * n});
    }
  return p;
}

TEST(CellSearch, EveryCellHasTheLeastUnditheredErrorOfAllChoices) {
  LinearImage picture = busy_picture(7);
  for (BrightChoice bright : {BrightChoice::automatic, BrightChoice::on, BrightChoice::off}) {
    ConversionOptions options;
    options.dither = Dither::none;
    options.bright = bright;
    auto screen = convert_picture(picture, options);
    ASSERT_TRUE(screen);
    std::vector<CellChoice> all = cell_choices(bright);
    for (int row = 0; row < kCellRows; row += 3)
      for (int column = 0; column < kColumns; column += 2) {
        Byte a = (*screen)[cell_attribute_offset(row, column)];
        if (bright == BrightChoice::on) {
          EXPECT_EQ(bright_of(a), 1);
        }
        if (bright == BrightChoice::off) {
          EXPECT_EQ(bright_of(a), 0);
        }
        CellChoice chosen{ink_of(a), paper_of(a), bright_of(a)};
        float best = undithered_cell_error(picture, column, row, chosen, default_palette());
        for (const CellChoice& c : all)
          EXPECT_LE(best, undithered_cell_error(picture, column, row, c, default_palette()) + 1e-4f)
              << "cell " << column << "," << row << " ink " << c.ink << " paper " << c.paper << " bright " << c.bright;
      }
  }
}

TEST(CellSearch, ChoicesCoverEveryPairOnceAndBrightBlackIsBlack) {
  EXPECT_EQ(cell_choices(BrightChoice::off).size(), 36u);
  EXPECT_EQ(cell_choices(BrightChoice::on).size(), 36u);
  EXPECT_EQ(cell_choices(BrightChoice::automatic).size(), 71u);
}

TEST(CellSearch, TryingEveryPairInFullIsNeverWorseThanTheQuickPick) {
  // The full search is the reference the quick pick of candidates is measured by: on
  // flat cells both must find the one exact colour.
  LinearImage flat{kWidth, kHeight, std::vector<Linear>(kWidth * kHeight, linear_of(0x00D7D7))};
  for (int candidates : {0, 4}) {
    ConversionOptions o;
    o.dither = Dither::floyd_steinberg;
    o.candidates = candidates;
    auto screen = convert_picture(flat, o);
    ASSERT_TRUE(screen);
    RgbImage shown = render_screen(*screen, RenderOptions{});
    for (std::uint32_t p : shown.pixels) ASSERT_EQ(p, 0x00D7D7u) << candidates;
  }
}

TEST(Conversion, EveryDitherKeepsAFlatMidGreyBetweenItsNeighboursAndMonoUsesOneAttribute) {
  // Linear 0.3 lies between black and white; the dithered cells must mix them.
  LinearImage grey{kWidth, kHeight, std::vector<Linear>(kWidth * kHeight, Linear{0.3f, 0.3f, 0.3f})};
  for (Dither d : dither_names().values()) {
    if (d == Dither::none) continue;  // no mixing: the nearer of black and white
    SCOPED_TRACE(std::string(dither_names().name_of(d)));
    for (bool mono : {false, true}) {
      ConversionOptions o;
      o.dither = d;
      o.mono = mono;
      auto screen = convert_picture(grey, o);
      ASSERT_TRUE(screen);
      LinearImage shown = linear_of_render(render_screen(*screen, RenderOptions{}));
      double mean = 0;
      for (const Linear& p : shown.pixels) mean += p.g;
      mean /= static_cast<double>(shown.pixels.size());
      EXPECT_NEAR(mean, 0.3, 0.06);
      if (mono) {
        for (std::size_t i = kAttributesOffset; i < kScreenSize; ++i)
          ASSERT_EQ((*screen)[i], (*screen)[kAttributesOffset]);
      }
    }
  }
}

// A grey ramp from left to right with a darker band across it: every cell needs mixing.
LinearImage grey_ramp() {
  LinearImage p{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      float v = static_cast<float>(x) / (kWidth - 1) * (y / 48 % 2 ? 0.5f : 1.0f);
      p.pixels.push_back(Linear{v, v * 0.8f, v * 0.6f});
    }
  return p;
}

// Every 16-bit sample, whether it comes from the 8-bit table (the values an 8-bit sample
// widens to) or the full one, is the number the transfer function gives, to the bit.
TEST(Colour, SixteenBitSamplesInLinearLightAreTheTransferFunctionExactly) {
  for (std::uint32_t v = 0; v <= 65535; ++v) {
    const float expected = srgb_to_linear(static_cast<float>(v) / 65535.0f);
    if (srgb16_to_linear(static_cast<std::uint16_t>(v)) != expected) {
      ADD_FAILURE() << "sample " << v << ": " << srgb16_to_linear(static_cast<std::uint16_t>(v)) << " not " << expected;
      break;
    }
  }
  for (int v : {0, 1, 128, 254, 255})
    EXPECT_EQ(srgb16_to_linear(static_cast<std::uint16_t>(v * 257)), srgb8_to_linear(static_cast<std::uint8_t>(v))) << v;
}

// Each control on pixels whose answer is known: a dark grey, a mid grey (Oklab lightness
// one half: linear 0.125), a light grey and a saturated orange.
TEST(Adjust, EachControlMovesTonesAndColoursAsDocumented) {
  const Linear dark{0.02f, 0.02f, 0.02f}, mid{0.125f, 0.125f, 0.125f}, light{0.6f, 0.6f, 0.6f};
  const Linear orange{0.2f, 0.06f, 0.01f};
  auto adjusted = [&](const PictureAdjust& a) {
    LinearImage p{4, 1, {dark, mid, light, orange}};
    adjust_picture(p, a);
    return p.pixels;
  };
  auto lightness = [](const Linear& c) { return oklab_of(c).l; };
  auto chroma = [](const Linear& c) {
    Oklab o = oklab_of(c);
    return std::hypot(o.a, o.b);
  };
  auto hue = [](const Linear& c) {
    Oklab o = oklab_of(c);
    return std::atan2(o.b, o.a);
  };
  {
    SCOPED_TRACE("contrast 2 spreads the tones from the middle, which stays");
    auto out = adjusted(PictureAdjust{.contrast = 2.0f});
    EXPECT_LT(lightness(out[0]), lightness(dark) - 0.05f);
    EXPECT_NEAR(lightness(out[1]), 0.5f, 0.01f);
    EXPECT_GT(lightness(out[2]), lightness(light) + 0.05f);
    EXPECT_NEAR(hue(out[3]), hue(orange), 0.02f);
  }
  {
    SCOPED_TRACE("contrast 0 makes every pixel the middle grey's lightness");
    for (const Linear& c : adjusted(PictureAdjust{.contrast = 0.0f})) EXPECT_NEAR(lightness(c), 0.5f, 0.01f);
  }
  {
    SCOPED_TRACE("brightness 0.2 raises every lightness by 0.2 and keeps hue");
    auto out = adjusted(PictureAdjust{.brightness = 0.2f});
    EXPECT_NEAR(lightness(out[0]), lightness(dark) + 0.2f, 0.01f);
    EXPECT_NEAR(lightness(out[1]), 0.7f, 0.01f);
    EXPECT_NEAR(hue(out[3]), hue(orange), 0.02f);
  }
  {
    SCOPED_TRACE("saturation 0 is grey, 2 adds colour, and greys stay grey");
    auto grey = adjusted(PictureAdjust{.saturation = 0.0f});
    EXPECT_NEAR(chroma(grey[3]), 0.0f, 1e-3f);
    auto vivid = adjusted(PictureAdjust{.saturation = 2.0f});
    EXPECT_GT(chroma(vivid[3]), chroma(orange));
    EXPECT_NEAR(vivid[1].r, mid.r, 1e-6f);
  }
  {
    SCOPED_TRACE("gamma 2 takes linear 0.25 to 0.5; black and white stay");
    LinearImage p{3, 1, {{0.25f, 0.25f, 0.25f}, {0, 0, 0}, {1, 1, 1}}};
    adjust_picture(p, PictureAdjust{.gamma = 2.0f});
    EXPECT_NEAR(p.pixels[0].g, 0.5f, 1e-5f);
    EXPECT_EQ(p.pixels[1].g, 0.0f);
    EXPECT_EQ(p.pixels[2].g, 1.0f);
  }
  {
    SCOPED_TRACE("the defaults change nothing");
    auto out = adjusted(PictureAdjust{});
    EXPECT_EQ(out[3].r, orange.r);
    EXPECT_EQ(out[0].g, dark.g);
  }
}

TEST(Conversion, DitherStrengthScalesTheDiffusedErrorFromNoneToAll) {
  const LinearImage ramp = grey_ramp();
  auto with = [&](Dither d, float strength) {
    ConversionOptions o;
    o.dither = d;
    o.dither_strength = strength;
    auto screen = convert_picture(ramp, o);
    EXPECT_TRUE(screen);
    return screen ? *screen : ScreenBytes{};
  };
  for (Dither d : {Dither::floyd_steinberg, Dither::stucki}) {
    SCOPED_TRACE(std::string(dither_names().name_of(d)));
    const ScreenBytes half = with(d, 0.5f);
    EXPECT_NE(half, with(d, 0.0f));
    EXPECT_NE(half, with(d, 1.0f));
  }
  ConversionOptions plain;
  auto by_default = convert_picture(ramp, plain);
  ASSERT_TRUE(by_default);
  EXPECT_EQ(*by_default, with(Dither::adaptive, 1.0f));
}

TEST(Conversion, SerpentineScanningChangesTheTextureAndKeepsTheTone) {
  // A flat grey shows whether any error is lost where a leftward row meets a cell that
  // is already done; the ramp whether the rows really run the other way.
  LinearImage grey{kWidth, kHeight, std::vector<Linear>(kWidth * kHeight, Linear{0.3f, 0.3f, 0.3f})};
  const LinearImage ramp = grey_ramp();
  for (Dither d : {Dither::floyd_steinberg, Dither::atkinson, Dither::burkes, Dither::jarvis_judice_ninke,
                   Dither::stucki, Dither::sierra}) {
    SCOPED_TRACE(std::string(dither_names().name_of(d)));
    for (bool mono : {false, true}) {
      ConversionOptions forwards;
      forwards.dither = d;
      forwards.mono = mono;
      ConversionOptions serpentine = forwards;
      serpentine.serpentine = true;
      auto one_way = convert_picture(ramp, forwards);
      auto both_ways = convert_picture(ramp, serpentine);
      ASSERT_TRUE(one_way && both_ways);
      EXPECT_NE(*one_way, *both_ways);
      auto screen = convert_picture(grey, serpentine);
      ASSERT_TRUE(screen);
      LinearImage shown = linear_of_render(render_screen(*screen, RenderOptions{}));
      double mean = 0;
      for (const Linear& p : shown.pixels) mean += p.g;
      EXPECT_NEAR(mean / static_cast<double>(shown.pixels.size()), 0.3, 0.03);
    }
  }
}

// Whether every cell's bitmap (from cell row first_row down) is an even 2 x 2 pattern (or
// flat): rows repeat every second row and each row is all paper, all ink, or every other
// pixel.
bool every_cell_is_an_even_pattern(const ScreenBytes& screen, int first_row = 0) {
  for (int row = first_row; row < kCellRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      for (int line = 0; line < 8; ++line) {
        Byte b = screen[bitmap_offset(row * 8 + line, column)];
        if (b != 0x00 && b != 0x55 && b != 0xAA && b != 0xFF) return false;
        if (line >= 2 && b != screen[bitmap_offset(row * 8 + line - 2, column)]) return false;
      }
  return true;
}

TEST(Conversion, AdaptiveKeepsDetailThatNoPatternShows) {
  // Stripes three pixels wide, black and bright white, with a grey ramp below: the stripes
  // come out exactly, and the ramp is not drawn as flat patterns alone.
  LinearImage p{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      float ramp = static_cast<float>(x) / (kWidth - 1);
      p.pixels.push_back(y < 96 ? ((x / 3) % 2 ? Linear{1, 1, 1} : Linear{0, 0, 0}) : Linear{ramp, ramp, ramp});
    }
  auto screen = convert_picture(p, ConversionOptions{});
  ASSERT_TRUE(screen);
  RgbImage shown = render_screen(*screen, RenderOptions{});
  int wrong = 0;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < kWidth; ++x)
      wrong += shown.pixels[static_cast<std::size_t>(y * kWidth + x)] != ((x / 3) % 2 ? 0xFFFFFFu : 0x000000u);
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(every_cell_is_an_even_pattern(*screen, 12));
}

// ---- Exact cells and the canonical form ----

// The cell at (column, row) of a picture filled with one colour where pattern(x, y) is
// false and another where it is true.
void paint_cell(LinearImage& picture, int column, int row, std::uint32_t rgb0, std::uint32_t rgb1,
                bool (*pattern)(int, int)) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) picture.at(column * 8 + x, row * 8 + y) = linear_of(pattern(x, y) ? rgb1 : rgb0);
}

bool letter_shape(int x, int y) { return (x == 2 || x == 5 || y == 3) && y > 0 && y < 7; }
bool left_half(int x, int) { return x < 4; }
bool checks(int x, int y) { return (x + y) % 2 == 0; }
bool nowhere(int, int) { return false; }

struct ExactCase {
  const char* what;
  int column, row;
  std::uint32_t rgb0, rgb1;
  bool (*pattern)(int, int);
};
// Cells a screen shows exactly, among busy pixels that no pair shows.
const ExactCase kExactCells[] = {
    {"bright red on bright blue", 3, 2, 0x0000FF, 0xFF0000, letter_shape},
    {"two normal colours in halves", 10, 5, 0x00D700, 0xD700D7, left_half},
    {"black and bright white checks", 20, 9, 0x000000, 0xFFFFFF, checks},
    {"one normal colour", 7, 14, 0x00D7D7, 0x00D7D7, nowhere},
    {"bright yellow and black lines", 30, 20, 0xFFFF00, 0x000000, letter_shape},
    {"black alone", 0, 23, 0x000000, 0x000000, nowhere},
};

// The options of every method with every dither (classic has its own dither: once),
// each named.
std::vector<std::pair<std::string, ConversionOptions>> every_method_and_dither() {
  std::vector<std::pair<std::string, ConversionOptions>> out;
  for (Method method : method_names().values())
    for (Dither dither : dither_names().values()) {
      if (method == Method::classic && dither != Dither::none) continue;
      ConversionOptions o;
      o.method = method;
      o.dither = dither;
      out.emplace_back(std::string(method_names().name_of(method)) + " " + std::string(dither_names().name_of(dither)), o);
    }
  return out;
}

LinearImage picture_with_exact_cells() {
  LinearImage picture = busy_picture(3);
  for (const ExactCase& c : kExactCells) paint_cell(picture, c.column, c.row, c.rgb0, c.rgb1, c.pattern);
  return picture;
}

TEST(ExactCells, EveryMethodAndDitherTakesACellThePaletteShowsExactly) {
  const LinearImage picture = picture_with_exact_cells();
  for (const auto& [what, options] : every_method_and_dither()) {
    SCOPED_TRACE(what);
    auto screen = convert_picture(picture, options);
    ASSERT_TRUE(screen);
    RgbImage shown = render_screen(*screen, RenderOptions{});
    for (const ExactCase& c : kExactCells) {
      int wrong = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          int px = c.column * 8 + x, py = c.row * 8 + y;
          wrong += shown.pixels[static_cast<std::size_t>(py * kWidth + px)] != (c.pattern(x, y) ? c.rgb1 : c.rgb0);
        }
      EXPECT_EQ(wrong, 0) << c.what;
    }
  }
}

TEST(ExactCells, ACellIsExactOnlyInColoursOfOneBrightnessThatTheBrightRuleAllows) {
  struct Case {
    const char* what;
    std::uint32_t rgb0, rgb1;
    BrightChoice bright;
    bool exact;
  };
  const Case cases[] = {
      {"bright red on bright blue", 0x0000FF, 0xFF0000, BrightChoice::automatic, true},
      {"bright red on normal blue", 0x0000D7, 0xFF0000, BrightChoice::automatic, false},
      {"black with bright white", 0x000000, 0xFFFFFF, BrightChoice::automatic, true},
      {"black with normal white", 0x000000, 0xD7D7D7, BrightChoice::automatic, true},
      {"bright colours where bright is off", 0x0000FF, 0xFF0000, BrightChoice::off, false},
      {"bright colours where bright is on", 0x0000FF, 0xFF0000, BrightChoice::on, true},
      {"normal colours where bright is on", 0x0000D7, 0xD70000, BrightChoice::on, false},
      {"black alone where bright is on", 0x000000, 0x000000, BrightChoice::on, true},
      {"a colour off the palette", 0x0000FF, 0xFE0000, BrightChoice::automatic, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinearImage picture{kWidth, kHeight, std::vector<Linear>(kWidth * kHeight)};
    paint_cell(picture, 0, 0, c.rgb0, c.rgb1, checks);
    auto exact = exact_cell(picture, 0, 0, default_palette(), c.bright);
    ASSERT_EQ(exact.has_value(), c.exact);
    if (!exact) continue;
    EXPECT_EQ(exact->choice.bright, (c.rgb0 | c.rgb1) & 0x282828 ? 1 : c.bright == BrightChoice::on ? 1 : 0);
  }
  // A third colour in one pixel spoils the cell.
  LinearImage picture{kWidth, kHeight, std::vector<Linear>(kWidth * kHeight)};
  paint_cell(picture, 0, 0, 0x0000FF, 0xFF0000, checks);
  picture.at(7, 7) = linear_of(0xFFFF00);
  EXPECT_FALSE(exact_cell(picture, 0, 0, default_palette(), BrightChoice::automatic));
}

TEST(ExactCells, APictureInAnotherEmulatorsLevelsIsExactInThemAndOneOfManyLevelsIsNot) {
  // Each picture: cells of red on blue and of bright yellow on black at the levels
  // given, and a strip of other pixels along the top row of cells.
  struct Case {
    const char* what;
    int normal, bright;                 // the levels the cells are drawn at
    std::uint32_t (*strip)(int x);      // the strip's colour at column x
    int found_normal, found_bright;     // the levels the picture is taken in
  };
  const Case cases[] = {
      {"normal colours at 0xC0, bright at 0xFF", 0xC0, 0xFF, [](int) { return 0x000000u; }, 0xC0, -1},
      {"normal colours at 0xC8, bright at 0xF0", 0xC8, 0xF0, [](int) { return 0x000000u; }, 0xC8, 0xF0},
      {"the palette's own levels", 0xD7, 0xFF, [](int) { return 0x000000u; }, -1, -1},
      {"beside a ramp of red at many levels", 0xC8, 0xFF,
       [](int x) { return static_cast<std::uint32_t>(x) << 16; }, -1, -1},
      {"beside a ramp of greys", 0xC8, 0xFF, [](int x) { return static_cast<std::uint32_t>(x) * 0x010101u; }, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinearImage picture{kWidth, kHeight, std::vector<Linear>(kWidth * kHeight)};
    const std::uint32_t normal = static_cast<std::uint32_t>(c.normal), bright = static_cast<std::uint32_t>(c.bright);
    paint_cell(picture, 4, 5, normal, normal << 16, checks);
    paint_cell(picture, 9, 5, 0x000000, bright << 16 | bright << 8, letter_shape);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < kWidth; ++x) picture.at(x, y) = linear_of(c.strip(x));
    const EmulatorLevels levels = emulator_levels(picture, default_palette());
    EXPECT_EQ(levels.normal, c.found_normal);
    EXPECT_EQ(levels.bright, c.found_bright);
    const bool taken = c.found_normal >= 0 || c.normal == 0xD7;
    auto red_on_blue = exact_cell(picture, 4, 5, default_palette(), BrightChoice::automatic, levels);
    ASSERT_EQ(red_on_blue.has_value(), taken);
    if (taken) {
      EXPECT_EQ(red_on_blue->choice.ink + red_on_blue->choice.paper, kRed + kBlue);
      EXPECT_EQ(red_on_blue->choice.bright, 0);
    }
    if (c.found_bright >= 0) {
      auto yellow = exact_cell(picture, 9, 5, default_palette(), BrightChoice::automatic, levels);
      ASSERT_TRUE(yellow);
      EXPECT_EQ(yellow->choice.bright, 1);
    }
  }
  // Two normal levels in one picture are no one palette.
  LinearImage picture{kWidth, kHeight, std::vector<Linear>(kWidth * kHeight)};
  paint_cell(picture, 0, 0, 0x0000C0, 0xC00000, checks);
  paint_cell(picture, 1, 0, 0x0000C8, 0xC80000, checks);
  EXPECT_EQ(emulator_levels(picture, default_palette()).normal, -1);
}

// The first cell of a screen: its eight bitmap rows and its attribute.
struct OneCell {
  std::array<Byte, 8> rows;
  Byte attribute;
  bool operator==(const OneCell&) const = default;
};
ScreenBytes screen_of(const OneCell& cell) {
  ScreenBytes screen{};
  for (int line = 0; line < 8; ++line) screen[bitmap_offset(line, 0)] = cell.rows[static_cast<std::size_t>(line)];
  screen[kAttributesOffset] = cell.attribute;
  return screen;
}
OneCell first_cell(const ScreenBytes& screen) {
  OneCell cell{{}, screen[kAttributesOffset]};
  for (int line = 0; line < 8; ++line) cell.rows[static_cast<std::size_t>(line)] = screen[bitmap_offset(line, 0)];
  return cell;
}

TEST(CanonicalForm, EveryWayOfStoringACellBecomesOne) {
  constexpr std::array<Byte, 8> kClear{}, kFull{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  constexpr std::array<Byte, 8> kFewInk{0x18, 0x18, 0, 0, 0, 0, 0, 0x81};                      // 6 of 64
  constexpr std::array<Byte, 8> kFewPaper{0xE7, 0xE7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E};      // 58 of 64
  constexpr std::array<Byte, 8> kHalf{0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};          // 32 of 64
  constexpr std::array<Byte, 8> kOtherHalf{0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
  struct Case {
    const char* what;
    OneCell in;
    BrightChoice bright;
    OneCell out;
  };
  const Case cases[] = {
      {"paper alone keeps its paper, INK 9's black ink on a light colour", {kClear, make_attribute(kRed, kCyan, 1)},
       BrightChoice::automatic, {kClear, make_attribute(kBlack, kCyan, 1)}},
      {"ink alone becomes paper, INK 9's white ink on a dark colour", {kFull, make_attribute(kBlue, kYellow)},
       BrightChoice::automatic, {kClear, make_attribute(kWhite, kBlue)}},
      {"ink and paper of one colour", {kHalf, make_attribute(kMagenta, kMagenta, 1)}, BrightChoice::automatic,
       {kClear, make_attribute(kWhite, kMagenta, 1)}},
      {"black loses bright", {kClear, make_attribute(kGreen, kBlack, 1)}, BrightChoice::automatic,
       {kClear, make_attribute(kWhite, kBlack)}},
      {"black keeps bright where every cell is bright", {kClear, make_attribute(kGreen, kBlack)}, BrightChoice::on,
       {kClear, make_attribute(kWhite, kBlack, 1)}},
      {"the fewer pixels stay ink", {kFewInk, make_attribute(kWhite, kBlue, 1)}, BrightChoice::automatic,
       {kFewInk, make_attribute(kWhite, kBlue, 1)}},
      {"the more pixels become paper", {kFewPaper, make_attribute(kBlue, kWhite, 1)}, BrightChoice::automatic,
       {kFewInk, make_attribute(kWhite, kBlue, 1)}},
      {"halves: the lower colour is ink", {kHalf, make_attribute(kRed, kGreen)}, BrightChoice::automatic,
       {kHalf, make_attribute(kRed, kGreen)}},
      {"halves: the higher colour becomes paper", {kOtherHalf, make_attribute(kGreen, kRed)},
       BrightChoice::automatic, {kHalf, make_attribute(kRed, kGreen)}},
      {"flash is dropped", {kFewInk, make_attribute(kBlack, kWhite, 0, 1)}, BrightChoice::automatic,
       {kFewInk, make_attribute(kBlack, kWhite)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenBytes screen = screen_of(c.in);
    make_canonical(screen, c.bright);
    EXPECT_TRUE(first_cell(screen) == c.out)
        << "attribute " << int{first_cell(screen).attribute} << ", first row " << int{first_cell(screen).rows[0]};
  }
}

TEST(CanonicalForm, KeepsEveryPixelOfEveryCell) {
  ScreenBytes screen = every_pair_screen();
  ScreenBytes canonical = screen;
  make_canonical(canonical, BrightChoice::automatic);
  EXPECT_NE(canonical, screen);
  EXPECT_EQ(render_screen(canonical, RenderOptions{}).pixels, render_screen(screen, RenderOptions{}).pixels);
}

TEST(CanonicalForm, ARenderedScreenConvertsBackToItsCanonicalBytesByEveryMethodAndDither) {
  ScreenBytes screen = every_pair_screen();
  for (std::size_t i = kAttributesOffset; i < kScreenSize; ++i) screen[i] &= 0x7F;  // a picture shows no flash
  ScreenBytes canonical = screen;
  make_canonical(canonical, BrightChoice::automatic);
  auto png = encode_picture({render_screen(screen, RenderOptions{})}, PictureFormat::png);
  ASSERT_TRUE(png);
  auto picture = load_fitted_picture(*png, FitOptions{});
  ASSERT_TRUE(picture);
  for (const auto& [what, options] : every_method_and_dither()) {
    SCOPED_TRACE(what);
    auto back = convert_picture(*picture, options);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, canonical);
  }
}

TEST(CanonicalForm, ConvertingTheRenderingOfAConvertedPictureGivesTheSameBytes) {
  const LinearImage picture = busy_picture(11);
  for (Dither dither : dither_names().values())
    for (BrightChoice bright : bright_names().values()) {
      SCOPED_TRACE(std::string(dither_names().name_of(dither)) + " " + std::string(bright_names().name_of(bright)));
      ConversionOptions o;
      o.dither = dither;
      o.bright = bright;
      auto first = convert_picture(picture, o);
      ASSERT_TRUE(first);
      auto again = convert_picture(linear_of_render(render_screen(*first, RenderOptions{})), o);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *first);
    }
}

TEST(Conversion, WrongSizeIsRefused) {
  LinearImage small{8, 8, std::vector<Linear>(64)};
  auto r = convert_picture(small, ConversionOptions{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ConversionError::wrong_size);
}

TEST(Conversion, ClassicGivesTheCommonestTwoColoursOfTheSuitesOwnConversion) {
  // 40 pixels of bright white and 24 of the suite's blue (0, 0, 170) in every cell: its
  // automatic conversion makes them bright white and bright blue, bright kept from white;
  // stored in the canonical form, the blue of fewer pixels is the ink.
  LinearImage p{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) p.pixels.push_back(((y & 7) * 8 + (x & 7)) < 40 ? linear_of(0xFFFFFF) : linear_of(0x0000AA));
  ConversionOptions o;
  o.method = Method::classic;
  auto screen = convert_picture(p, o);
  ASSERT_TRUE(screen);
  for (std::size_t i = kAttributesOffset; i < kScreenSize; ++i) ASSERT_EQ((*screen)[i], make_attribute(kBlue, kWhite, 1));
  RgbImage shown = render_screen(*screen, RenderOptions{});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(shown.pixels[static_cast<std::size_t>(y * kWidth + x)], y * 8 + x < 40 ? 0xFFFFFFu : 0x0000FFu);
}

TEST(Fit, GeometryOfFillFitAndCrop) {
  struct Case {
    const char* what;
    int w, h;
    FitOptions options;
    CropRect source, target;
  };
  FitOptions fill, fit, crop;
  fit.mode = FitMode::fit;
  crop.mode = FitMode::crop;
  crop.crop = {10, 20, 128, 96};
  const Case cases[] = {
      {"wide picture filled: sides cut", 1024, 384, fill, {256, 0, 512, 384}, {0, 0, 256, 192}},
      {"tall picture filled: top and bottom cut", 400, 600, fill, {0, 150, 400, 300}, {0, 0, 256, 192}},
      {"same proportions filled: all of it", 512, 384, fill, {0, 0, 512, 384}, {0, 0, 256, 192}},
      {"wide picture fitted: bands above and below", 1024, 384, fit, {0, 0, 1024, 384}, {0, 48, 256, 96}},
      {"tall picture fitted: bands left and right", 400, 600, fit, {0, 0, 400, 600}, {64, 0, 128, 192}},
      {"crop inside", 640, 480, crop, {10, 20, 128, 96}, {0, 0, 256, 192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = fit_geometry(c.w, c.h, c.options);
    ASSERT_TRUE(g);
    EXPECT_EQ(std::tie(g->source.x, g->source.y, g->source.width, g->source.height),
              std::tie(c.source.x, c.source.y, c.source.width, c.source.height));
    EXPECT_EQ(std::tie(g->target.x, g->target.y, g->target.width, g->target.height),
              std::tie(c.target.x, c.target.y, c.target.width, c.target.height));
  }
  crop.crop = {600, 0, 128, 96};
  EXPECT_FALSE(fit_geometry(640, 480, crop));
}

TEST(Fit, CropTextIsFourNumbers) {
  EXPECT_TRUE(parse_crop("0,0,1,1"));
  auto c = parse_crop("10,20,300,200");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->width, 300);
  for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "1,2,0,4", "-1,2,3,4", "a,b,c,d", "1,2,3,4 "})
    EXPECT_FALSE(parse_crop(bad)) << bad;
}

TEST(Fit, LetterboxIsBlackAndResamplingWorksInLinearLight) {
  // A 2 x 1 checker of black and white columns, reduced: linear light gives 0.5 (sRGB
  // 188), not the 0.5 of coded values (linear 0.21).
  RgbImage stripes{512, 192, {}};
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 512; ++x) stripes.pixels.push_back(x % 2 ? 0xFFFFFFu : 0);
  auto png = encode_picture({stripes}, PictureFormat::png);
  ASSERT_TRUE(png);
  for (Filter filter : {Filter::area, Filter::lanczos}) {
    FitOptions o;
    o.mode = FitMode::fit;
    o.filter = filter;
    auto picture = load_fitted_picture(*png, o);
    ASSERT_TRUE(picture);
    EXPECT_NEAR(picture->at(128, 96).g, 0.5f, 0.03f);
    EXPECT_EQ(picture->at(128, 10).g, 0.0f);  // the band above
  }
}

TEST(Fit, LargeReductionsAndEnlargementsKeepTheMeanInLinearLight) {
  // A checker of black and white pixels mixes to linear 0.5 whatever the reduction (by 8
  // here, where blocks are averaged before the kernel runs); a picture of two flat halves
  // enlarged keeps its two halves' values away from their border.
  RgbImage checker{2048, 1536, {}};
  for (int y = 0; y < checker.height; ++y)
    for (int x = 0; x < checker.width; ++x) checker.pixels.push_back((x + y) % 2 ? 0xFFFFFFu : 0);
  RgbImage halves{64, 48, {}};
  for (int y = 0; y < halves.height; ++y)
    for (int x = 0; x < halves.width; ++x) halves.pixels.push_back(x < 32 ? 0x404040u : 0xC0C0C0u);
  for (Filter filter : {Filter::area, Filter::lanczos}) {
    FitOptions o;
    o.filter = filter;
    auto png = encode_picture({checker}, PictureFormat::png);
    ASSERT_TRUE(png);
    auto reduced = load_fitted_picture(*png, o);
    ASSERT_TRUE(reduced);
    for (int x : {0, 100, 255}) EXPECT_NEAR(reduced->at(x, 96).g, 0.5f, 0.03f) << x;
    png = encode_picture({halves}, PictureFormat::png);
    ASSERT_TRUE(png);
    auto enlarged = load_fitted_picture(*png, o);
    ASSERT_TRUE(enlarged);
    EXPECT_NEAR(enlarged->at(20, 96).g, srgb8_to_linear(0x40), 0.002f);
    EXPECT_NEAR(enlarged->at(236, 96).g, srgb8_to_linear(0xC0), 0.002f);
    EXPECT_GT(enlarged->at(128, 96).g, enlarged->at(124, 96).g);
  }
}

TEST(PictureInput, RefusesWhatIsNotAPictureWithAClearMessage) {
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'><image href='/etc/passwd'/></svg>";
  const std::string mvg = "push graphic-context\nviewbox 0 0 1 1\nimage over 0,0 0,0 '/etc/passwd'\n";
  for (const std::string& text : {svg, mvg, std::string("BM")}) {
    ByteVector bytes(text.begin(), text.end());
    auto r = decode_picture(bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, PictureErrorKind::not_a_picture);
  }
  ByteVector truncated_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  auto r = decode_picture(truncated_png);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, PictureErrorKind::unreadable);
  EXPECT_NE(picture_error_text(r.error()), "");
}

void make_decode_fixtures(const testing::TempDir& dir) {
  std::string command = std::string(ZX_SYSTEM_PYTHON) + " " + ZX_DECODE_FIXTURES + " " + dir.path();
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(PictureInput, DecodesEveryKindAsPillowDoes) {
  testing::TempDir dir;
  make_decode_fixtures(dir);
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    if (entry.is_directory() || entry.path().extension() == ".rgba" || name.rfind("source", 0) == 0) continue;
    SCOPED_TRACE(name);
    ByteVector expected = read_file(entry.path().string() + ".rgba");
    ASSERT_GE(expected.size(), 8u);
    auto decoded = decode_picture(read_file(entry.path().string()));
    ASSERT_TRUE(decoded) << picture_error_text(decoded.error());
    ASSERT_EQ(decoded->width, static_cast<int>(get_le32(expected, 0)));
    ASSERT_EQ(decoded->height, static_cast<int>(get_le32(expected, 4)));
    ASSERT_EQ(decoded->rgba.size() + 8, expected.size());
    // JPEG decoders may round the inverse transform differently by a step or two; a
    // 5-bit field of a 16-bit BMP is widened to 8 bits rounded here (v * 255 / 31, 4
    // gives 33) and cut off by Pillow (32).
    int tolerance = entry.path().extension() == ".jpg" ? 3 : name.find("_16_") != std::string::npos ? 1 : 0;
    int worst = 0;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < decoded->rgba.size(); ++i) {
      int d = std::abs(int{decoded->rgba[i]} - int{expected[i + 8]});
      if (d > worst) worst = d, worst_at = i;
    }
    EXPECT_LE(worst, tolerance) << "at pixel " << worst_at / 4 << " channel " << worst_at % 4 << ": "
                                << int{decoded->rgba[worst_at]} << " for " << int{expected[worst_at + 8]};
    ++compared;
  }
  EXPECT_GE(compared, 30);
}

// A picture the decoder can only partly read, or larger than may be read, fails with the
// reason in words of our own: never a picture made up past the damage, never an empty
// reason.
TEST(PictureInput, DamagedAndOversizedPicturesFailWithTheirReason) {
  testing::TempDir dir;
  make_decode_fixtures(dir);
  const ByteVector jpeg = read_file(dir.file("pil_jpeg.jpg"));
  ASSERT_GT(jpeg.size(), 400u);
  // A good picture first, as any run that reads several pictures has: when the very first
  // picture a process decodes is a damaged JPEG, LeakSanitizer's scan of the threads at
  // exit crashes on the thread-local storage the imaging libraries set up then (in the
  // sanitizer's runtime, not in the decoding, which fails cleanly either way).
  ASSERT_TRUE(decode_picture(jpeg));
  struct Case {
    std::string what;
    ByteVector file;
    PictureErrorKind kind;
    std::string text;
  };
  std::vector<Case> cases = {
      {"a JPEG cut in half", ByteVector(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)),
       PictureErrorKind::unreadable, "the picture cannot be decoded: premature end of JPEG file"},
  };
  for (const char* kind : {"png", "jpg", "gif", "bmp", "tif"})
    cases.push_back({std::string("a wide ") + kind, read_file(dir.file(std::string("too_wide/wide.") + kind)),
                     PictureErrorKind::too_large,
                     "the picture is too large: 17000 x 4 pixels, wider than 16000, the widest picture read"});
  // A header alone is enough to be refused: nothing is allocated for its pixels.
  ByteVector huge_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                         0, 0, 0x1F, 0x40, 0, 0, 0x1F, 0x40, 8, 2, 0, 0, 0};
  cases.push_back({"a PNG header of 8000 x 8000", huge_png, PictureErrorKind::too_large,
                   "the picture is too large: 8000 x 8000 pixels, more than 40000000 pixels, the most a picture may "
                   "have"});
  for (const Case& c : cases) {
    auto decoded = decode_picture(c.file);
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error().kind, c.kind) << c.what;
    EXPECT_EQ(picture_error_text(decoded.error()), c.text) << c.what;
  }
}

TEST(ScreenFiles, ScreensAreFoundInEveryKindOfFile) {
  ScreenBytes screen = every_pair_screen();
  ByteSpan s(screen);
  ByteVector with_header;
  auto h = encode_code_header(CodeHeader{});
  append_bytes(with_header, h);
  append_bytes(with_header, s);
  ByteVector tmx(kTmxSize, 0);
  tmx[0] = kCodeType;
  std::fill(tmx.begin() + 5, tmx.begin() + 5 + 6144, Byte{0xFF});
  ByteVector tap = screen_tap_file(s, "first", TapeLoader::none);
  ByteVector second = screen_tap_file(s, "second", TapeLoader::none);
  append_bytes(tap, second);
  tape::append_tap_block(tap, tape::kFlagData, ByteVector(100, 1));  // a block that is no screen
  // A tape that starts with a block of length 0 and has a flag-only block between its files.
  ByteVector with_empty_blocks = {0, 0};
  append_bytes(with_empty_blocks, screen_tap_file(s, "first", TapeLoader::none));
  append_bytes(with_empty_blocks, ByteVector{1, 0, tape::kFlagData});
  append_bytes(with_empty_blocks, second);
  ByteVector tzx = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  {
    tape::TapWalker walker(tap);
    while (auto block = walker.next()) tape::append_tzx_standard_block(tzx, 1000, block->data);
  }
  ByteVector trd(640 * 1024, 0);
  trd[2048 + 0xE7] = 0x10;  // TR-DOS id in the system sector
  // One code file of 6912 bytes at track 1, sector 0.
  const char name[8] = {'l', 'o', 'a', 'd', 'i', 'n', 'g', ' '};
  std::copy(name, name + 8, trd.begin());
  trd[8] = 'C';
  put_le16(trd, 9, 16384);
  put_le16(trd, 11, 6912);
  trd[13] = 27;
  trd[14] = 0;
  trd[15] = 1;
  std::copy(screen.begin(), screen.end(), trd.begin() + 4096);
  // The same file on a disk in memory, written as SCL and as FDI.
  trdos::Disk disk = trdos::new_disk(*trdos::disk_type_for(80, 2));
  ASSERT_TRUE(trdos::add_file(disk, trdos::make_code_file("loading", 16384, s)).ok());
  auto scl = trdos::write_scl(disk);
  auto fdi_image = fdi::write_fdi_disk(disk);
  ASSERT_TRUE(scl.ok());
  ASSERT_TRUE(fdi_image.ok());
  struct Case {
    const char* what;
    ByteVector file;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"plain screen", ByteVector(s.begin(), s.end()), {"screen"}},
      {"screen after a code header", with_header, {"screen"}},
      {"bitmap only", ByteVector(6144, 0xAA), {"screen"}},
      {"hi-res screen", tmx, {"hi-res screen"}},
      {"Hobeta code file", screen_hobeta_file(s, "pic"), {"file \"pic.C\""}},
      {"tape", tap, {"block 2 \"first\"", "block 4 \"second\""}},
      {"tape with empty and flag-only blocks", with_empty_blocks, {"block 3 \"first\"", "block 6 \"second\""}},
      {"empty blocks alone", ByteVector(64, 0), {}},
      {"TZX tape", tzx, {"block 2 \"first\"", "block 4 \"second\""}},
      {"disk image", trd, {"file \"loading.C\""}},
      {"SCL image", scl->bytes, {"file \"loading.C\""}},
      {"FDI image", *fdi_image, {"file \"loading.C\""}},
      {"text", ByteVector(300, 'a'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto found = find_screens(c.file);
    ASSERT_EQ(found.size(), c.found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].where, c.found[i]);
      if (found[i].layout == ScreenLayout::spectrum && c.file.size() != 6144) {
        EXPECT_TRUE(std::equal(found[i].bytes.begin(), found[i].bytes.end(), screen.begin()));
      }
    }
  }
  // The bitmap-only screen is black ink on white paper; the hi-res one 512 x 384.
  EXPECT_EQ(find_screens(ByteVector(6144, 0))[0].bytes[kAttributesOffset], kDefaultAttribute);
  RgbImage hires = render_found(find_screens(tmx)[0], RenderOptions{});
  EXPECT_EQ(hires.width, 512);
  EXPECT_EQ(hires.height, 384);
  EXPECT_EQ(hires.pixels[0], 0x000000u);  // first bitmap all ink
  EXPECT_EQ(hires.pixels[8], 0xFFFFFFu);  // second bitmap all paper
}

TEST(ScreenFiles, TapeAndHobetaFilesLoadAsScreens) {
  ScreenBytes screen = every_pair_screen();
  ByteVector tap = screen_tap_file(screen, "a very long name", TapeLoader::none);
  ASSERT_EQ(tap.size(), 21u + 2 + 6914);
  tape::TapWalker walker(tap);
  auto header = walker.next();
  ASSERT_TRUE(header);
  tape::TapeHeader th = tape::decode_tape_header(header->body());
  EXPECT_EQ(th.type, tape::kCode);
  EXPECT_EQ(std::string(th.name.begin(), th.name.end()), "a very lon");
  EXPECT_EQ(th.length, 6912);
  EXPECT_EQ(th.param1, 16384);
  auto data = walker.next();
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->checksum_ok());
  EXPECT_EQ(data->body().size(), 6912u);

  ByteVector hob = screen_hobeta_file(screen, "screen");
  EXPECT_EQ(hobeta::check_hobeta(ByteSpan(hob).first(17), hob.size()), hobeta::HobetaCheck::valid);
  hobeta::HobetaHeader hh = hobeta::decode_header(hob);
  EXPECT_EQ(hh.type, 'C');
  EXPECT_EQ(hh.start, 16384);
  EXPECT_EQ(hh.length, 6912);
  EXPECT_EQ(hh.sectors, 27);
}

}  // namespace
}  // namespace zx::screens
