/*
 * Checks that the 8x8 and 8x14 fonts cover both DOS code pages, and that characters without a
 * glyph of their own get a usable substitute. The tests compare glyph rows byte by byte through
 * same().
 */
#include "platform/display/font.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/console.h"

namespace zx::display {
namespace {

// Passing both ends of both spans makes glyphs of different length unequal instead of reading past
// the shorter one.
bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

TEST(Fonts, EveryCharacterOfBothCodePagesHasAGlyph) {
  // The counter is an int because an 8-bit one would wrap before reaching 256 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) {
    EXPECT_TRUE(has_glyph(console::cp437_glyph(static_cast<std::uint8_t>(b)))) << b;
    EXPECT_TRUE(has_glyph(console::cp866_glyph(static_cast<std::uint8_t>(b)))) << b;
  }
}

TEST(Fonts, GlyphsComeFromTheFontsNotBlank) {
  for (char32_t c : {U'A', U'0', U'З', U'я', U'→', U'↕', U'┘', U'░'}) {
    auto g8 = glyph_8x8(c);
    auto g14 = glyph_8x14(c);
    EXPECT_TRUE(std::any_of(g8.begin(), g8.end(), [](std::uint8_t r) { return r != 0; })) << int(c);
    EXPECT_TRUE(std::any_of(g14.begin(), g14.end(), [](std::uint8_t r) { return r != 0; })) << int(c);
  }
  // Different characters must differ, otherwise one substitute drawn for everything would pass the
  // checks above.
  EXPECT_FALSE(same(glyph_8x8(U'A'), glyph_8x8(U'B')));
  EXPECT_FALSE(same(glyph_8x8(U'↑'), glyph_8x8(U'↓')));
  auto space = glyph_8x8(U' ');
  EXPECT_TRUE(std::all_of(space.begin(), space.end(), [](std::uint8_t r) { return r == 0; }));
}

TEST(Fonts, ALackingGlyphTakesTheNearestShape) {
  // The fonts have no left-pointing pointer (byte 11h, the half of the Enter glyph). It
  // takes the font's left-pointing triangle, which these fonts draw with the left arrow.
  EXPECT_TRUE(same(glyph_8x8(U'\u25C4'), glyph_8x8(U'\u2190')));
  EXPECT_TRUE(same(glyph_8x14(U'\u25C4'), glyph_8x14(U'\u2190')));
  // The right-pointing pointer must have a shape of its own, neither the question mark nor the
  // left pointer's substitute.
  EXPECT_FALSE(same(glyph_8x8(U'\u25BA'), glyph_8x8(U'?')));
  EXPECT_FALSE(same(glyph_8x8(U'\u25BA'), glyph_8x8(U'\u25C4')));
}

// has_glyph() tells whether a character is covered, while the glyph calls still return something
// to draw. The replacement character that decode_utf8() gives for broken bytes therefore appears
// as a question mark.
TEST(Fonts, CharactersOutsideTheCodePagesShowAQuestionMark) {
  EXPECT_FALSE(has_glyph(U'\u4E2D'));
  EXPECT_TRUE(same(glyph_8x8(U'\u4E2D'), glyph_8x8(U'?')));
  EXPECT_TRUE(same(glyph_8x14(U'\uFFFD'), glyph_8x14(U'?')));
}

}  // namespace
}  // namespace zx::display
