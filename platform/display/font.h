// The two fonts of the PC display: 8 x 8 for text on the graphics pages, 8 x 14 for the
// text screen. They hold every character of code pages 437 and 866; any other character
// is drawn as a question mark.
#pragma once

#include <cstdint>
#include <span>

namespace zx::display {

// Rows of a glyph, top first, bit 7 the leftmost pixel.
std::span<const std::uint8_t, 8> glyph_8x8(char32_t code);
std::span<const std::uint8_t, 14> glyph_8x14(char32_t code);
// True when the font has a glyph of its own (or a near one) for the character.
bool has_glyph(char32_t code);

}  // namespace zx::display
