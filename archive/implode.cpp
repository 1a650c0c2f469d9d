#include "archive/implode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/memory.h"

namespace zx::archive {

// ---------------------------------------------------------------------------------
// Configurations and the built-in trees

ImplodeConfig choose_configuration(bool text, std::uint32_t unpacked_size) {
  if (!text) return ImplodeConfig::binary;
  return unpacked_size >= kLargeTextThreshold ? ImplodeConfig::large_text : ImplodeConfig::small_text;
}

ConfigParameters config_parameters(ImplodeConfig config) {
  switch (config) {
    case ImplodeConfig::large_text:
      return {Tree::literal, Tree::length_l, Tree::distance_l, 7, 3, 8192};
    case ImplodeConfig::small_text:
      return {std::nullopt, Tree::length_s, Tree::distance_s, 6, 2, 4096};
    case ImplodeConfig::binary:
      break;
  }
  return {std::nullopt, Tree::length_b, Tree::distance_b, 6, 2, 4096};
}

namespace {

constexpr Byte kDistanceB[] = {0x07, 0x01, 0x13, 0x34, 0xE5, 0xF6, 0x96, 0xF7};
constexpr Byte kLengthB[] = {0x10, 0x00, 0x12, 0x03, 0x24, 0x15, 0x36, 0x27, 0x38,
                             0x39, 0x6A, 0x7B, 0x4C, 0x9D, 0x6E, 0x1F, 0x09};
constexpr Byte kDistanceL[] = {0x07, 0x12, 0x23, 0x14, 0xE5, 0xF6, 0x96, 0xF7};
constexpr Byte kLengthL[] = {0x0D, 0x01, 0x22, 0x23, 0x14, 0x15, 0x36, 0x37, 0x68, 0x89, 0x9A, 0xDB, 0x3C, 0x05};
constexpr Byte kDistanceS[] = {0x07, 0x12, 0x13, 0x44, 0xC5, 0xF6, 0x96, 0xF7};
constexpr Byte kLengthS[] = {0x0E, 0x02, 0x01, 0x12, 0x23, 0x14, 0x15, 0x36, 0x37,
                             0x68, 0x89, 0x9A, 0xDB, 0x3C, 0x05};
constexpr Byte kLiteral[] = {
    0x62, 0x0A, 0x7B, 0x07, 0x06, 0x1B, 0x06, 0xBB, 0x0C, 0x4B, 0x03, 0x09, 0x07, 0x0B, 0x09, 0x0B, 0x09,
    0x07, 0x16, 0x07, 0x08, 0x06, 0x05, 0x06, 0x07, 0x06, 0x05, 0x36, 0x07, 0x16, 0x17, 0x0B, 0x0A, 0x06,
    0x08, 0x0A, 0x0B, 0x05, 0x06, 0x15, 0x04, 0x06, 0x17, 0x05, 0x0A, 0x08, 0x05, 0x06, 0x15, 0x06, 0x0A,
    0x25, 0x06, 0x08, 0x07, 0x18, 0x0A, 0x07, 0x0A, 0x08, 0x0B, 0x07, 0x0B, 0x04, 0x25, 0x04, 0x25, 0x04,
    0x0A, 0x06, 0x04, 0x05, 0x14, 0x05, 0x09, 0x34, 0x07, 0x06, 0x17, 0x09, 0x1A, 0x2B, 0xFC, 0xFC, 0xFC,
    0xFB, 0xFB, 0xFB, 0x0C, 0x0B, 0x2C, 0x0B, 0x2C, 0x0B, 0x3C, 0x0B, 0x2C, 0x2B, 0xAC};

}  // namespace

ByteSpan tree_description(Tree tree) {
  switch (tree) {
    case Tree::literal: return kLiteral;
    case Tree::length_l: return kLengthL;
    case Tree::distance_l: return kDistanceL;
    case Tree::length_s: return kLengthS;
    case Tree::distance_s: return kDistanceS;
    case Tree::length_b: return kLengthB;
    case Tree::distance_b: break;
  }
  return kDistanceB;
}

std::size_t tree_symbols(Tree tree) { return tree == Tree::literal ? kLiteralSymbols : kLengthSymbols; }

std::optional<std::vector<std::uint8_t>> expand_tree(ByteSpan description, std::size_t symbol_count) {
  if (description.empty()) return std::nullopt;
  std::size_t pairs = description[0];
  if (description.size() != 1 + pairs) return std::nullopt;
  std::vector<std::uint8_t> lengths;
  lengths.reserve(symbol_count);
  for (std::size_t i = 1; i <= pairs; ++i) {
    std::size_t run = (description[i] >> 4) + 1u;
    auto length = static_cast<std::uint8_t>((description[i] & 0x0F) + 1);
    // A run never passes the tree's last symbol.
    if (run > symbol_count - lengths.size()) return std::nullopt;
    lengths.insert(lengths.end(), run, length);
  }
  if (lengths.size() != symbol_count) return std::nullopt;
  return lengths;
}

std::vector<std::uint8_t> tree_lengths(Tree tree) {
  // The built-in descriptions are well formed; a test proves it for every tree.
  return expand_tree(tree_description(tree), tree_symbols(tree)).value();
}

std::vector<std::uint16_t> canonical_codes(const std::vector<std::uint8_t>& lengths) {
  // Count the codes of each length, then give each length its first code, as in
  // RFC 1951 section 3.2.2; symbols of one length get consecutive codes in symbol order.
  std::array<std::uint32_t, kMaxCodeLength + 1> count{};
  for (std::uint8_t length : lengths) {
    if (length > 0 && length <= kMaxCodeLength) ++count[length];
  }
  std::array<std::uint32_t, kMaxCodeLength + 2> next{};
  std::uint32_t code = 0;
  for (unsigned bits = 1; bits <= kMaxCodeLength; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    std::uint8_t length = lengths[symbol];
    if (length > 0 && length <= kMaxCodeLength) codes[symbol] = static_cast<std::uint16_t>(next[length]++);
  }
  return codes;
}

// ---------------------------------------------------------------------------------
// Lookup tables
//
// A table is indexed by the next bits of the stream, first bit in bit 0. A code of
// length n appears there as its n bits inverted and in reverse order (the stream sends
// the inverted code most significant bit first). A first-level table of root bits holds
// every code not longer than root bits, repeated for every value of the bits after it;
// a longer code's first root bits lead to a sub-table indexed by the bits that follow,
// just wide enough for the longest code sharing those first bits.

namespace {

struct TableEntry {
  std::uint16_t value = 0;   // symbol, or for a sub-table link the sub-table's first entry
  std::uint8_t length = 0;   // whole code length in bits; 0 = no code (invalid)
  std::uint8_t sub_bits = 0; // width of the sub-table this entry links to; 0 = not a link
};

unsigned reverse_bits(unsigned value, unsigned count) {
  unsigned result = 0;
  for (unsigned i = 0; i < count; ++i) {
    result = (result << 1) | (value & 1u);
    value >>= 1;
  }
  return result;
}

// The table's memory is taken from the memory budget while it lives.
class DecodeTable {
 public:
  DecodeTable() = default;
  DecodeTable(const DecodeTable&) = delete;
  DecodeTable& operator=(const DecodeTable&) = delete;
  ~DecodeTable() {
    if (reserved_ > 0) platform::release_memory(reserved_);
  }

  // False when the budget cannot hold the table.
  bool build(const std::vector<std::uint8_t>& lengths, unsigned root_bits);

  // The entry for the next bits of the stream; length 0 means no symbol.
  TableEntry lookup(std::uint64_t bits) const {
    TableEntry entry = entries_[bits & root_mask_];
    if (entry.sub_bits != 0) {
      std::uint64_t index = (bits >> root_bits_) & ((1u << entry.sub_bits) - 1u);
      entry = entries_[entry.value + index];
    }
    return entry;
  }

 private:
  std::vector<TableEntry> entries_;
  unsigned root_bits_ = 0;
  std::uint64_t root_mask_ = 0;
  std::size_t reserved_ = 0;
};

bool DecodeTable::build(const std::vector<std::uint8_t>& lengths, unsigned root_bits) {
  const std::vector<std::uint16_t> codes = canonical_codes(lengths);
  const std::size_t root_size = std::size_t{1} << root_bits;
  std::vector<unsigned> pattern(lengths.size());
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    unsigned length = lengths[symbol];
    pattern[symbol] = reverse_bits(~unsigned{codes[symbol]} & ((1u << length) - 1u), length);
  }

  // Widths of the sub-tables, one per first-level slot that longer codes pass through.
  std::vector<std::uint8_t> sub_width(root_size, 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    unsigned length = lengths[symbol];
    if (length > root_bits) {
      std::uint8_t& width = sub_width[pattern[symbol] & (root_size - 1)];
      width = std::max(width, static_cast<std::uint8_t>(length - root_bits));
    }
  }
  std::size_t total = root_size;
  for (std::uint8_t width : sub_width) {
    if (width > 0) total += std::size_t{1} << width;
  }

  if (!platform::reserve_memory(total * sizeof(TableEntry))) return false;
  reserved_ = total * sizeof(TableEntry);
  entries_.assign(total, TableEntry{});
  root_bits_ = root_bits;
  root_mask_ = root_size - 1;

  std::size_t next_sub = root_size;
  for (std::size_t slot = 0; slot < root_size; ++slot) {
    if (sub_width[slot] == 0) continue;
    entries_[slot] = TableEntry{static_cast<std::uint16_t>(next_sub), 0, sub_width[slot]};
    next_sub += std::size_t{1} << sub_width[slot];
  }

  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    unsigned length = lengths[symbol];
    if (length == 0) continue;
    TableEntry entry{static_cast<std::uint16_t>(symbol), static_cast<std::uint8_t>(length), 0};
    if (length <= root_bits) {
      for (std::size_t i = pattern[symbol]; i < root_size; i += std::size_t{1} << length) entries_[i] = entry;
    } else {
      const TableEntry& link = entries_[pattern[symbol] & (root_size - 1)];
      std::size_t step = std::size_t{1} << (length - root_bits);
      std::size_t size = std::size_t{1} << link.sub_bits;
      for (std::size_t i = pattern[symbol] >> root_bits; i < size; i += step) entries_[link.value + i] = entry;
    }
  }
  return true;
}

constexpr unsigned kLiteralRootBits = 9;
constexpr unsigned kLengthRootBits = 7;
constexpr unsigned kDistanceRootBits = 7;

// ---------------------------------------------------------------------------------
// The decoder state: the packed input and its bit buffer, the window, the output.

struct Explode {
  ByteSpan in;
  std::size_t in_pos = 0;
  std::uint64_t bits = 0;      // the next bit_count bits of the stream, first in bit 0
  unsigned bit_count = 0;

  std::array<Byte, kWindowSize> window{};
  std::size_t w = 0;           // write position in the window

  MutableByteSpan out;
  std::size_t out_count = 0;   // bytes moved into out
};

// Format note: the reader is not held to the member's packed size. It reads on into
// the rest of the packed buffer, and past the buffer's end it keeps getting the last
// byte again. Garbage then decodes to garbage of the right length, which the CRC
// check catches.
Byte next_byte(Explode& s) {
  if (s.in_pos < s.in.size()) return s.in[s.in_pos++];
  return s.in.empty() ? Byte{0} : s.in.back();
}

// An item takes at most 1 + 7 + 16 + 16 + 8 = 48 bits (flag, low distance bits, two
// codes of at most 16 bits, extra length bits); one refill per item leaves 56 to 63.
// Filling ahead of need changes nothing: bits not taken are never seen.
constexpr unsigned kRefillBits = 56;

void refill(Explode& s) {
  if (s.bit_count >= kRefillBits) return;
  if (s.in_pos + 8 <= s.in.size()) {
    // Fast path: eight bytes at once, of which the whole bytes that fit are kept.
    std::uint64_t word = 0;
    std::memcpy(&word, s.in.data() + s.in_pos, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    s.bits |= word << s.bit_count;
    unsigned taken = (63 - s.bit_count) >> 3;
    s.in_pos += taken;
    s.bit_count += 8 * taken;
    return;
  }
  while (s.bit_count < kRefillBits) {
    s.bits |= std::uint64_t{next_byte(s)} << s.bit_count;
    s.bit_count += 8;
  }
}

unsigned take(Explode& s, unsigned count) {
  auto value = static_cast<unsigned>(s.bits & ((std::uint64_t{1} << count) - 1u));
  s.bits >>= count;
  s.bit_count -= count;
  return value;
}

// One symbol of a tree; false when the bits reach no code.
bool decode(Explode& s, const DecodeTable& table, unsigned& symbol) {
  TableEntry entry = table.lookup(s.bits);
  if (entry.length == 0) return false;
  s.bits >>= entry.length;
  s.bit_count -= entry.length;
  symbol = entry.value;
  return true;
}

// Moves the window into the output, never past the output's end (the rest is dropped).
void flush(Explode& s) {
  std::size_t room = s.out.size() - s.out_count;
  std::size_t moved = std::min(s.w, room);
  if (moved > 0) std::memcpy(s.out.data() + s.out_count, s.window.data(), moved);
  s.out_count += moved;
  s.w = 0;
}

void put_literal(Explode& s, Byte byte) {
  s.window[s.w++] = byte;
  if (s.w == kWindowSize) flush(s);
}

// An overlapping copy with src = dest - p (p < n): the output repeats its last p bytes.
// Byte by byte that is dest[i] = dest[i - p]; the same bytes come from block moves of
// the first p bytes, then of a doubling prefix, whose lengths stay multiples of p.
void repeat_pattern(Byte* dest, const Byte* src, std::size_t n) {
  const std::size_t p = static_cast<std::size_t>(dest - src);
  if (p == 1) {
    std::memset(dest, *src, n);
    return;
  }
  std::memcpy(dest, src, p);
  for (std::size_t done = p; done < n;) {
    std::size_t m = std::min(done, n - done);
    std::memcpy(dest + done, dest, m);
    done += m;
  }
}

// Format note, the fresh window: until the first flush of a member, a match may reach
// back past the member's first byte, and those positions give zero bytes. The window is
// cleared when a member starts and nothing at or after w is written before the first
// flush, so reading the window there gives exactly those zeros.
void copy_match(Explode& s, std::uint32_t distance, std::uint32_t length) {
  std::size_t d = (s.w - distance) & (kWindowSize - 1);
  while (length > 0) {
    std::size_t chunk = std::min<std::size_t>({length, kWindowSize - s.w, kWindowSize - d});
    Byte* dest = s.window.data() + s.w;
    const Byte* src = s.window.data() + d;
    if (d + chunk <= s.w || d >= s.w + chunk) {
      // Source and destination apart: one block move. Short matches, the most common,
      // move a fixed 16 bytes. The bytes this puts past the match lie ahead of w and
      // are never seen: they are written over before w passes them, and a match that
      // reaches behind the window's start reads at least 24576 positions ahead of w.
      if (chunk <= 16 && s.w + 16 <= kWindowSize && d + 16 <= kWindowSize && (d + 16 <= s.w || d >= s.w + 16)) {
        Byte block[16];
        std::memcpy(block, src, 16);
        std::memcpy(dest, block, 16);
      } else {
        std::memcpy(dest, src, chunk);
      }
    } else {
      repeat_pattern(dest, src, chunk);
    }
    s.w += chunk;
    d = (d + chunk) & (kWindowSize - 1);
    length -= static_cast<std::uint32_t>(chunk);
    if (s.w == kWindowSize) flush(s);
  }
}

}  // namespace

ExplodeOutcome explode(ByteSpan packed, ImplodeConfig config, std::uint32_t unpacked_size, MutableByteSpan out) {
  const ConfigParameters params = config_parameters(config);

  DecodeTable literal_table;
  DecodeTable length_table;
  DecodeTable distance_table;
  if (params.literal_tree && !literal_table.build(tree_lengths(*params.literal_tree), kLiteralRootBits)) {
    return {ExplodeResult::no_memory, 0};
  }
  if (!length_table.build(tree_lengths(params.length_tree), kLengthRootBits) ||
      !distance_table.build(tree_lengths(params.distance_tree), kDistanceRootBits)) {
    return {ExplodeResult::no_memory, 0};
  }

  Explode s;
  s.in = packed;
  s.out = out;

  std::int64_t remaining = unpacked_size;
  while (remaining > 0) {
    refill(s);
    if (take(s, 1) == 1) {
      // Literal.
      remaining -= 1;
      unsigned byte = 0;
      if (params.literal_tree) {
        if (!decode(s, literal_table, byte)) return {ExplodeResult::invalid_code, s.out_count};
      } else {
        byte = take(s, 8);
      }
      put_literal(s, static_cast<Byte>(byte));
    } else {
      // Match: raw low bits of the distance, its coded high part, the coded length.
      unsigned low = take(s, params.distance_low_bits);
      unsigned high = 0;
      if (!decode(s, distance_table, high)) return {ExplodeResult::invalid_code, s.out_count};
      std::uint32_t distance = low + (high << params.distance_low_bits) + 1;
      unsigned symbol = 0;
      if (!decode(s, length_table, symbol)) return {ExplodeResult::invalid_code, s.out_count};
      std::uint32_t length = symbol + params.min_length;
      if (symbol == kLongLengthSymbol) length += take(s, 8);
      remaining -= length;
      copy_match(s, distance, length);
    }
  }
  flush(s);
  return {ExplodeResult::success, s.out_count};
}

}  // namespace zx::archive
