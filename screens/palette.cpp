#include "screens/palette.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zx::screens {
namespace {

// Colour number bits: 0 blue, 1 red, 2 green.
Palette make_palette(std::uint32_t normal, std::uint32_t bright) {
  Palette p;
  for (int b = 0; b < 2; ++b) {
    std::uint32_t level = b ? bright : normal;
    for (int c = 0; c < 8; ++c) {
      std::uint32_t red = (c & 2) ? level : 0, green = (c & 4) ? level : 0, blue = (c & 1) ? level : 0;
      p.rgb[static_cast<std::size_t>(c + 8 * b)] = red << 16 | green << 8 | blue;
    }
  }
  return p;
}

// The graphics program's EGA colours: a normal colour at two thirds (0xAA) of its
// primaries; bright adds one third (0x55) of every primary, so bright black would be grey
// there. A screen's bright black is still black, as on the Spectrum.
Palette make_display_palette() {
  Palette p = make_palette(0xAA, 0xFF);
  for (int c = 1; c < 8; ++c) {
    std::uint32_t red = (c & 2) ? 0xFF : 0x55, green = (c & 4) ? 0xFF : 0x55, blue = (c & 1) ? 0xFF : 0x55;
    p.rgb[static_cast<std::size_t>(c + 8)] = red << 16 | green << 8 | blue;
  }
  return p;
}

}  // namespace

namespace detail {

const std::array<float, 256> kSrgb8Linear = [] {
  std::array<float, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = srgb_to_linear(static_cast<float>(i) / 255.0f);
  return table;
}();

float srgb16_to_linear_by_wide_table(std::uint16_t v) {
  static const std::vector<float> table = [] {
    std::vector<float> values(65536);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = srgb_to_linear(static_cast<float>(i) / 65535.0f);
    return values;
  }();
  return table[v];
}

}  // namespace detail

namespace {

constexpr std::array<NamedValue<PaletteKind>, 2> kPaletteRows = {{
    {"emulator", PaletteKind::emulator, "the common emulator colours: normal at 0xD7, bright at 0xFF"},
    {"display", PaletteKind::display, "the suite's own display colours"},
}};

}  // namespace

NameTable<PaletteKind> palette_kinds() { return kPaletteRows; }

const Palette& palette_of(PaletteKind kind) {
  static const Palette emulator = make_palette(0xD7, 0xFF);
  static const Palette display = make_display_palette();
  return kind == PaletteKind::display ? display : emulator;
}

const Palette& default_palette() { return palette_of(kDefaultPaletteKind); }

const std::vector<std::string_view>& palette_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& row : palette_kinds().rows()) out.push_back(row.name);
    return out;
  }();
  return names;
}

std::optional<Palette> palette_by_name(std::string_view name) {
  auto kind = palette_kinds().find(name);
  if (!kind) return std::nullopt;
  return palette_of(*kind);
}

float srgb_to_linear(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
float linear_to_srgb(float v) {
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}
float srgb8_to_linear(std::uint8_t v) { return detail::kSrgb8Linear[v]; }
std::uint8_t linear_to_srgb8(float v) {
  float s = linear_to_srgb(std::clamp(v, 0.0f, 1.0f));
  return static_cast<std::uint8_t>(std::lround(s * 255.0f));
}

Linear linear_of(std::uint32_t rgb) {
  return {srgb8_to_linear(static_cast<std::uint8_t>(rgb >> 16)), srgb8_to_linear(static_cast<std::uint8_t>(rgb >> 8)),
          srgb8_to_linear(static_cast<std::uint8_t>(rgb))};
}

namespace {

// The cube root to float precision for 0..1: a first guess from the exponent bits, then
// two Newton steps (the library's cbrt is the slowest part of the colour search).
float cube_root(float x) {
  if (x <= 0.0f) return 0.0f;
  std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  float y = std::bit_cast<float>(bits / 3 + 709921077u);
  y = (2.0f * y + x / (y * y)) * (1.0f / 3.0f);
  y = (2.0f * y + x / (y * y)) * (1.0f / 3.0f);
  return y;
}

}  // namespace

// Björn Ottosson's Oklab: linear sRGB -> LMS cone response, cube root, -> Lab.
Oklab oklab_of(Linear c) {
  float r = std::clamp(c.r, 0.0f, 1.0f), g = std::clamp(c.g, 0.0f, 1.0f), b = std::clamp(c.b, 0.0f, 1.0f);
  float l = cube_root(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  float m = cube_root(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  float s = cube_root(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

}  // namespace zx::screens
