// Build-time generator of the display's glyph tables.
//
// Reads two Linux console fonts (PSF version 1 or 2, gzip-compressed, with a Unicode
// table), looks up every character that code pages 437 and 866 can show, and writes a
// C++ source file with one sorted table per font: code point -> glyph rows. The program
// then needs no font file at run time.
//
//   zx_fontgen OUTPUT.cpp FONT8.psf.gz FONT14.psf.gz
//
// Format notes (PSF 1): 2 magic bytes 36 04, mode byte (bit 0: 512 glyphs, bits 1/2: a
// Unicode table follows), glyph height byte; then the glyphs (one byte per row); then
// for every glyph a list of 16-bit little-endian code points ended by FFFF, where FFFE
// starts combining sequences that we skip.
// PSF 2: 32-byte header (magic 72 B5 4A 86, version, header size, flags, glyph count,
// bytes per glyph, height, width), glyphs, then per glyph UTF-8 code points ended by FF,
// FE starting sequences.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "platform/console.h"

namespace {

struct Font {
  int height = 0;
  int bytes_per_row = 1;
  std::vector<std::vector<std::uint8_t>> glyphs;
  std::map<char32_t, std::size_t> by_code;  // the first glyph that lists a code point
};

bool read_gzip(const std::string& path, std::vector<std::uint8_t>& out) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::uint8_t buffer[1 << 14];
  for (;;) {
    int n = gzread(file, buffer, sizeof buffer);
    if (n < 0) {
      gzclose(file);
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return gzclose(file) == Z_OK;
}

// Decodes one UTF-8 sequence of a PSF 2 table; returns 0 and moves on when it is broken.
char32_t next_utf8(const std::vector<std::uint8_t>& d, std::size_t& at) {
  std::uint8_t lead = d[at++];
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t code = extra == 3 ? (lead & 0x07u) : extra == 2 ? (lead & 0x0Fu) : extra == 1 ? (lead & 0x1Fu) : lead;
  for (int i = 0; i < extra; ++i) {
    if (at >= d.size() || (d[at] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (d[at++] & 0x3Fu);
  }
  return code;
}

bool parse_psf(const std::vector<std::uint8_t>& d, Font& font, std::string& why) {
  std::size_t count = 0, glyph_bytes = 0, table = 0;
  bool unicode = false, psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    count = (d[2] & 1) ? 512 : 256;
    unicode = (d[2] & 6) != 0;
    font.height = d[3];
    font.bytes_per_row = 1;
    glyph_bytes = static_cast<std::size_t>(font.height);
    table = 4;
  } else if (d.size() >= 32 && zx::get_le32(d, 0) == 0x864AB572u) {
    psf2 = true;
    table = zx::get_le32(d, 8);
    unicode = (zx::get_le32(d, 12) & 1) != 0;
    count = zx::get_le32(d, 16);
    glyph_bytes = zx::get_le32(d, 20);
    font.height = static_cast<int>(zx::get_le32(d, 24));
    int width = static_cast<int>(zx::get_le32(d, 28));
    font.bytes_per_row = (width + 7) / 8;
    if (width != 8) {
      why = "only fonts 8 pixels wide are supported";
      return false;
    }
  } else {
    why = "not a PSF font";
    return false;
  }
  if (!unicode) {
    why = "the font has no Unicode table";
    return false;
  }
  if (font.height <= 0 || glyph_bytes != static_cast<std::size_t>(font.height * font.bytes_per_row) ||
      table + count * glyph_bytes > d.size()) {
    why = "glyph data out of range";
    return false;
  }
  for (std::size_t g = 0; g < count; ++g) {
    auto begin = d.begin() + static_cast<std::ptrdiff_t>(table + g * glyph_bytes);
    font.glyphs.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(glyph_bytes));
  }
  std::size_t at = table + count * glyph_bytes;
  std::size_t glyph = 0;
  bool in_sequence = false;
  while (glyph < count && at < d.size()) {
    if (psf2) {
      std::uint8_t b = d[at];
      if (b == 0xFF) {
        ++at;
        ++glyph;
        in_sequence = false;
        continue;
      }
      if (b == 0xFE) {
        ++at;
        in_sequence = true;
        continue;
      }
      char32_t code = next_utf8(d, at);
      if (!in_sequence && code != 0) font.by_code.emplace(code, glyph);
    } else {
      if (at + 2 > d.size()) break;
      std::uint16_t v = zx::get_le16(d, at);
      at += 2;
      if (v == 0xFFFF) {
        ++glyph;
        in_sequence = false;
      } else if (v == 0xFFFE) {
        in_sequence = true;
      } else if (!in_sequence) {
        font.by_code.emplace(v, glyph);
      }
    }
  }
  return true;
}

// Characters the fonts lack, each with the nearest shapes they do have, best first.
const std::map<char32_t, std::vector<char32_t>> kNearest = {
    {U'\u25C4', {U'\u25C0', U'\u25C2', U'<'}},  // left-pointing pointer: the left triangle
    {U'\u25BA', {U'\u25B6', U'\u25B8', U'>'}},  // right-pointing pointer: the right triangle
    {U'\u2261', {U'\u039E', U'='}},             // identical to: three bars
    {U'\u2310', {U'\u00AC'}},                   // reversed not sign: the not sign
    {U'\u2229', {U'n'}},                        // intersection
    {U'\u221E', {U'8'}},                        // infinity
    {U'\u20A7', {U'P'}},                        // peseta sign
    {U'\u207F', {U'n'}},                        // superscript n
};

bool lookup(const Font& font, char32_t code, std::size_t& glyph) {
  auto it = font.by_code.find(code);
  if (it != font.by_code.end()) {
    glyph = it->second;
    return true;
  }
  auto near = kNearest.find(code);
  if (near != kNearest.end()) {
    for (char32_t other : near->second) {
      it = font.by_code.find(other);
      if (it != font.by_code.end()) {
        glyph = it->second;
        return true;
      }
    }
  }
  return false;
}

void write_table(std::FILE* out, const char* name, const Font& font, const std::set<char32_t>& codes,
                 bool& complete) {
  std::fprintf(out, "const GlyphEntry<%d> %s[] = {\n", font.height, name);
  for (char32_t code : codes) {
    std::size_t glyph = 0;
    if (!lookup(font, code, glyph)) {
      std::fprintf(stderr, "zx_fontgen: no glyph for U+%04X in %s\n", static_cast<unsigned>(code), name);
      complete = false;
      continue;
    }
    std::fprintf(out, "    {0x%04X, {", static_cast<unsigned>(code));
    for (int row = 0; row < font.height; ++row) {
      std::fprintf(out, "%s0x%02X", row ? ", " : "", font.glyphs[glyph][static_cast<std::size_t>(row)]);
    }
    std::fprintf(out, "}},\n");
  }
  std::fprintf(out, "};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zx_fontgen OUTPUT.cpp FONT8.psf.gz FONT14.psf.gz\n");
    return 2;
  }
  Font fonts[2];
  const int wanted[2] = {8, 14};
  for (int i = 0; i < 2; ++i) {
    std::vector<std::uint8_t> data;
    std::string why;
    if (!read_gzip(argv[2 + i], data)) {
      std::fprintf(stderr, "zx_fontgen: cannot read %s\n", argv[2 + i]);
      return 1;
    }
    if (!parse_psf(data, fonts[i], why)) {
      std::fprintf(stderr, "zx_fontgen: %s: %s\n", argv[2 + i], why.c_str());
      return 1;
    }
    if (fonts[i].height != wanted[i]) {
      std::fprintf(stderr, "zx_fontgen: %s is %d rows high, %d expected\n", argv[2 + i], fonts[i].height, wanted[i]);
      return 1;
    }
  }
  // Every character of both code pages; control bytes show their pictures (smileys,
  // arrows), which is what the PC drew for them.
  std::set<char32_t> codes;
  for (int b = 0; b < 256; ++b) {
    codes.insert(zx::console::cp437_glyph(static_cast<std::uint8_t>(b)));
    codes.insert(zx::console::cp866_glyph(static_cast<std::uint8_t>(b)));
  }
  codes.insert(U'?');

  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "zx_fontgen: cannot create %s\n", argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Generated by zx_fontgen from the Linux console fonts; do not edit.\n"
               "#include \"platform/display/font_tables.h\"\n\n"
               "namespace zx::display::fonts {\n\n");
  bool complete = true;
  write_table(out, "kGlyphs8", fonts[0], codes, complete);
  write_table(out, "kGlyphs14", fonts[1], codes, complete);
  std::fprintf(out,
               "const std::span<const GlyphEntry<8>> kFont8{kGlyphs8};\n"
               "const std::span<const GlyphEntry<14>> kFont14{kGlyphs14};\n\n"
               "}  // namespace zx::display::fonts\n");
  bool written = std::fclose(out) == 0;
  if (!complete || !written) {
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
