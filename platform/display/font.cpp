#include "platform/display/font.h"

#include <algorithm>

#include "platform/display/font_tables.h"

namespace zx::display {

namespace {

template <std::size_t Rows>
const fonts::GlyphEntry<Rows>* find(std::span<const fonts::GlyphEntry<Rows>> table, char32_t code) {
  auto it = std::lower_bound(table.begin(), table.end(), code,
                             [](const fonts::GlyphEntry<Rows>& e, char32_t c) { return e.code < c; });
  if (it != table.end() && it->code == code) return &*it;
  return nullptr;
}

template <std::size_t Rows>
std::span<const std::uint8_t, Rows> rows_of(std::span<const fonts::GlyphEntry<Rows>> table, char32_t code) {
  const fonts::GlyphEntry<Rows>* entry = find(table, code);
  if (entry == nullptr) entry = find(table, U'?');
  return std::span<const std::uint8_t, Rows>(entry->rows);
}

}  // namespace

std::span<const std::uint8_t, 8> glyph_8x8(char32_t code) { return rows_of<8>(fonts::kFont8, code); }
std::span<const std::uint8_t, 14> glyph_8x14(char32_t code) { return rows_of<14>(fonts::kFont14, code); }
bool has_glyph(char32_t code) { return find<8>(fonts::kFont8, code) != nullptr; }

}  // namespace zx::display
