// The glyph tables written at build time by zx_fontgen (see fontgen.cpp): one entry per
// character of code pages 437 and 866, sorted by code point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zx::display::fonts {

template <std::size_t Rows>
struct GlyphEntry {
  std::uint32_t code;
  std::array<std::uint8_t, Rows> rows;  // top row first; bit 7 is the leftmost pixel
};

extern const std::span<const GlyphEntry<8>> kFont8;
extern const std::span<const GlyphEntry<14>> kFont14;

}  // namespace zx::display::fonts
