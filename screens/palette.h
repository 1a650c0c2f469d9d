// The colours a Spectrum screen is shown in, and the colour arithmetic the picture
// conversions share: sRGB transfer, linear light, and the Oklab perceptual space.
//
// A palette holds the sixteen colours a screen can show, indexed by colour + 8 * bright
// (colour numbers 0..7 as in the attribute byte). Black is the same with or without
// bright.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/named_values.h"

namespace zx::screens {

struct Palette {
  std::array<std::uint32_t, 16> rgb{};  // 0xRRGGBB by colour + 8 * bright
  std::uint32_t colour(int colour, int bright) const {
    return rgb[static_cast<std::size_t>((colour & 7) + 8 * (bright & 1))];
  }
};

// emulator: the common emulator palette, normal colours at 0xD7, bright at 0xFF (the
// default). display: the suite's own display colours (the 6-bit EGA values of the
// graphics program: two thirds for a normal colour, plus one third of each for bright).
enum class PaletteKind { emulator, display };
constexpr PaletteKind kDefaultPaletteKind = PaletteKind::emulator;
NameTable<PaletteKind> palette_kinds();
const Palette& palette_of(PaletteKind kind);
const Palette& default_palette();  // palette_of(kDefaultPaletteKind)

std::optional<Palette> palette_by_name(std::string_view name);
// The names palette_by_name knows, in the order a viewer cycles through them.
const std::vector<std::string_view>& palette_names();

// ---- Colour arithmetic ----

struct Linear {
  float r = 0, g = 0, b = 0;
};
struct Oklab {
  float l = 0, a = 0, b = 0;
};

float srgb_to_linear(float v);  // 0..1 -> 0..1
float linear_to_srgb(float v);
// An 8-bit sRGB value in linear light, by table.
float srgb8_to_linear(std::uint8_t v);
std::uint8_t linear_to_srgb8(float v);  // clamped and rounded

namespace detail {
extern const std::array<float, 256> kSrgb8Linear;  // srgb_to_linear(i / 255.0f)
float srgb16_to_linear_by_wide_table(std::uint16_t v);
}  // namespace detail

// A 16-bit sRGB value in linear light: the same number as srgb_to_linear(v / 65535.0f).
// Decoders widen an 8-bit sample v to v * 257, and v * 257 / 65535 rounds to the same
// float as v / 255: those values come from the 8-bit table. Only a picture with other
// values (a 16-bit PNG) needs the table of all 65536, made the first time one is seen
// (65536 powers, a millisecond or two that most runs never pay).
inline float srgb16_to_linear(std::uint16_t v) {
  return v % 257 == 0 ? detail::kSrgb8Linear[v / 257u] : detail::srgb16_to_linear_by_wide_table(v);
}

Linear linear_of(std::uint32_t rgb);  // 0xRRGGBB -> linear light
Oklab oklab_of(Linear c);             // components are clamped to 0..1 first
inline float oklab_distance2(Oklab x, Oklab y) {
  float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

}  // namespace zx::screens

namespace zx::screens {

// A picture in linear light, row by row, top first.
struct LinearImage {
  int width = 0;
  int height = 0;
  std::vector<Linear> pixels;
  Linear& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
  const Linear& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

}  // namespace zx::screens
