#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/memory.h"

namespace zx::console {
namespace {

TEST(CodePages, HighBytesBecomeTheirUtf8Characters) {
  EXPECT_EQ(cp437_to_utf8("\xC9\xCD\xBB\n"), "╔═╗\n");
  EXPECT_EQ(cp437_to_utf8("caf\x82"), "café");
  EXPECT_EQ(cp866_to_utf8("\x8F\xE0\xA8\xA2\xA5\xE2"), "Привет");
  EXPECT_EQ(cp437_glyph(0x11), U'◄');
  EXPECT_EQ(cp437_glyph(0x1A), U'→');
  EXPECT_EQ(cp866_glyph(0xF0), U'Ё');
  EXPECT_EQ(utf8_encode(U'€'), "\xE2\x82\xAC");
  // Names from files: control bytes show as glyphs and never reach the terminal raw.
  EXPECT_EQ(cp437_glyphs_to_utf8(std::string_view("\x01\x1B[2Jab\x7F", 8)), "☺←[2Jab⌂");
}

TEST(CodePages, BothPagesShareTheLowHalfAndTheBoxDrawingAndDifferInTheirLetters) {
  EXPECT_EQ(cp866_glyph(0x01), U'☺');
  EXPECT_EQ(cp866_glyph(0x41), U'A');
  EXPECT_EQ(cp866_glyph(0x7F), U'⌂');
  EXPECT_EQ(cp437_glyph(0x80), U'Ç');
  EXPECT_EQ(cp866_glyph(0x80), U'А');
  EXPECT_EQ(cp437_glyph(0xFF), U'\u00A0');
  EXPECT_EQ(cp866_glyph(0xFF), U'\u00A0');
  EXPECT_EQ(cp437_glyph(0xAF), U'»');
  EXPECT_EQ(cp866_glyph(0xAF), U'п');
  EXPECT_EQ(cp437_glyph(0xB0), U'░');
  EXPECT_EQ(cp866_glyph(0xC9), U'╔');
  EXPECT_EQ(cp866_glyph(0xDF), U'▀');
  EXPECT_EQ(cp437_glyph(0xE0), U'α');
  EXPECT_EQ(cp866_glyph(0xE0), U'р');
  EXPECT_EQ(cp437_glyph(0xFC), U'ⁿ');
  EXPECT_EQ(cp866_glyph(0xFC), U'№');
}

TEST(MemoryBudget, ReservationsStopAtTheBudget) {
  zx::platform::set_memory_budget(1000);
  EXPECT_TRUE(zx::platform::reserve_memory(600));
  EXPECT_FALSE(zx::platform::reserve_memory(401));
  EXPECT_TRUE(zx::platform::reserve_memory(400));
  EXPECT_EQ(zx::platform::memory_left(), 0u);
  zx::platform::release_memory(500);
  EXPECT_EQ(zx::platform::memory_left(), 500u);
  zx::platform::set_memory_budget(std::size_t{1} << 32);
}

}  // namespace
}  // namespace zx::console
