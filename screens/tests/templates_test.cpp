// The BMP header templates shipped in data/: the generator makes exactly these bytes,
// and each holds the header its converter needs.
#include <gtest/gtest.h>

#include "common/bytes.h"
#include "screens/tests/fixtures.h"
#include "testing/program_runner.h"

namespace zx::screens {
namespace {

using screens::testing::shipped;

TEST(BmpTemplates, GeneratorWritesExactlyTheShippedFiles) {
  zx::testing::TempDir dir;
  auto run = zx::testing::run_command_in(dir, {ZX_BMP_TEMPLATE_GENERATOR, dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"header.bm", "header16.bm", "headtmx.bm"}) {
    ASSERT_TRUE(dir.exists(name)) << name;
    EXPECT_EQ(dir.read(name), shipped(name)) << name << " differs from the generator's output";
  }
}

struct Expected {
  const char* name;
  std::size_t header_size;
  std::uint32_t width, height;
  std::uint16_t bits;
  std::size_t palette_entries;
  std::uint32_t pixel_bytes;
};

TEST(BmpTemplates, EachHoldsTheHeaderOfItsVariant) {
  const Expected cases[] = {
      {"header.bm", 62, 256, 192, 1, 2, 6144},
      {"headtmx.bm", 62, 512, 384, 1, 2, 24576},
      {"header16.bm", 118, 256, 192, 4, 16, 24576},
  };
  for (const auto& c : cases) {
    ByteVector t = shipped(c.name);
    ASSERT_EQ(t.size(), c.header_size) << c.name;
    EXPECT_EQ(t[0], 'B') << c.name;
    EXPECT_EQ(t[1], 'M') << c.name;
    EXPECT_EQ(get_le32(t, 2), c.header_size + c.pixel_bytes) << c.name;
    EXPECT_EQ(get_le32(t, 6), 0u) << c.name;
    EXPECT_EQ(get_le32(t, 10), c.header_size) << c.name;
    EXPECT_EQ(get_le32(t, 14), 40u) << c.name;
    EXPECT_EQ(get_le32(t, 18), c.width) << c.name;
    EXPECT_EQ(get_le32(t, 22), c.height) << c.name;
    EXPECT_EQ(get_le16(t, 26), 1) << c.name;
    EXPECT_EQ(get_le16(t, 28), c.bits) << c.name;
    EXPECT_EQ(get_le32(t, 30), 0u) << c.name;
    EXPECT_EQ(get_le32(t, 34), c.pixel_bytes) << c.name;
    EXPECT_EQ(get_le32(t, 46), 0u) << c.name;
    EXPECT_EQ(get_le32(t, 50), 0u) << c.name;
    // Rows need no fill bytes: width * bits is a multiple of 32.
    EXPECT_EQ(c.width * c.bits % 32, 0u) << c.name;
    EXPECT_EQ(c.width * c.bits / 8 * c.height, c.pixel_bytes) << c.name;
    EXPECT_EQ(54 + 4 * c.palette_entries, c.header_size) << c.name;
    for (std::size_t i = 0; i < c.palette_entries; ++i) EXPECT_EQ(t[54 + 4 * i + 3], 0) << c.name << " entry " << i;
  }
}

ByteVector bgr0(Byte red, Byte green, Byte blue) { return {blue, green, red, 0}; }

ByteVector entry(const ByteVector& t, std::size_t index) {
  return ByteVector(t.begin() + static_cast<std::ptrdiff_t>(54 + 4 * index),
                    t.begin() + static_cast<std::ptrdiff_t>(58 + 4 * index));
}

TEST(BmpTemplates, TwoColourPalettesShowInkBlackAndPaperWhite) {
  for (const char* name : {"header.bm", "headtmx.bm"}) {
    ByteVector t = shipped(name);
    EXPECT_EQ(entry(t, 0), bgr0(0, 0, 0)) << name;
    EXPECT_EQ(entry(t, 1), bgr0(255, 255, 255)) << name;
  }
}

TEST(BmpTemplates, SixteenColourPaletteHoldsBlackAndTheBrightSpectrumColours) {
  ByteVector t = shipped("header16.bm");
  struct Colour {
    int spectrum;
    std::size_t index;
  } colours[] = {{0, 0}, {1, 12}, {2, 9}, {3, 13}, {4, 10}, {5, 14}, {6, 11}, {7, 15}};
  for (const auto& c : colours) {
    // Spectrum colour bits: 0 blue, 1 red, 2 green; bright means full intensity.
    Byte blue = c.spectrum & 1 ? 255 : 0, red = c.spectrum & 2 ? 255 : 0, green = c.spectrum & 4 ? 255 : 0;
    EXPECT_EQ(entry(t, c.index), bgr0(red, green, blue)) << "Spectrum colour " << c.spectrum;
  }
}

}  // namespace
}  // namespace zx::screens
