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

// A built table as the decoding loop reads it: only where its entries lie, with the
// width of its first level fixed at compile time. The loop holds it by value, so that no
// byte it writes into the output can be taken for a change of the table.
template <unsigned kRootBits>
struct TableView {
  const TableEntry* entries = nullptr;

  // The entry for the next bits of the stream; length 0 means no symbol.
  TableEntry lookup(std::uint64_t bits) const {
    TableEntry entry = entries[bits & ((std::uint64_t{1} << kRootBits) - 1)];
    if (entry.sub_bits != 0) {
      std::uint64_t index = (bits >> kRootBits) & ((1u << entry.sub_bits) - 1u);
      entry = entries[entry.value + index];
    }
    return entry;
  }
};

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

  // The table as read with first levels of kRootBits, the width it was built with.
  template <unsigned kRootBits>
  TableView<kRootBits> view() const {
    return {entries_.data()};
  }

 private:
  std::vector<TableEntry> entries_;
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
constexpr unsigned kLengthRootBits = 10;
constexpr unsigned kDistanceRootBits = 8;

// ---------------------------------------------------------------------------------
// The bit reader

// An item takes at most 1 + 7 + 16 + 16 + 8 = 48 bits (flag, low distance bits, two
// codes of at most 16 bits, extra length bits); one refill per item leaves 56 to 63.
// Filling ahead of need changes nothing: bits not taken are never seen.
constexpr unsigned kRefillBits = 56;

// Format note: the reader is not held to the member's packed size. It reads on into
// the rest of the packed buffer, and past the buffer's end it keeps getting the last
// byte again. Garbage then decodes to garbage of the right length, which the CRC
// check catches.
class BitReader {
 public:
  explicit BitReader(ByteSpan in) : in_(in.data()), size_(in.size()) {}

  // Makes at least kRefillBits bits available.
  void refill() {
    if (pos_ + 8 <= size_) {
      // Eight bytes at once, of which the whole bytes that fit are kept. The bits above
      // the new count are the stream's next bits, so the next refill ORs in the same
      // values there.
      std::uint64_t word = 0;
      std::memcpy(&word, in_ + pos_, sizeof word);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      bits_ |= word << count_;
      pos_ += (63 - count_) >> 3;
      count_ |= kRefillBits;  // count_ + 8 * the bytes kept: 56 to 63
      return;
    }
    while (count_ < kRefillBits) {
      bits_ |= std::uint64_t{next_byte()} << count_;
      count_ += 8;
    }
  }

  // The next bits of the stream, first in bit 0.
  std::uint64_t peek() const { return bits_; }

  void drop(unsigned count) {
    bits_ >>= count;
    count_ -= count;
  }

  unsigned take(unsigned count) {
    auto value = static_cast<unsigned>(bits_ & ((std::uint64_t{1} << count) - 1u));
    drop(count);
    return value;
  }

 private:
  Byte next_byte() {
    if (pos_ < size_) return in_[pos_++];
    return size_ == 0 ? Byte{0} : in_[size_ - 1];
  }

  const Byte* in_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint64_t bits_ = 0;  // the next count_ bits of the stream, first in bit 0
  unsigned count_ = 0;
};

// One symbol of a tree; false when the bits reach no code.
template <unsigned kRootBits>
bool decode(BitReader& in, const TableView<kRootBits>& table, unsigned& symbol) {
  TableEntry entry = table.lookup(in.peek());
  if (entry.length == 0) return false;
  in.drop(entry.length);
  symbol = entry.value;
  return true;
}

// ---------------------------------------------------------------------------------
// The output
//
// Format note, the window: the format's decoder keeps a window of 32768 bytes that it
// moves into the output whenever it fills, and until it first fills, a match that
// reaches back past the member's first byte gives zero bytes for those positions.
// Distances reach back at most 8192 bytes, so every byte a match copies is still in the
// output, and a match can reach back past the first byte only within the first 8192
// bytes, long before the window would first fill. This decoder therefore writes
// straight into the output and copies matches from there, with zeros before the start.
// Output past the end of the output buffer is dropped.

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

// Where the decoded bytes go. Every position below `settled` is written in order
// before decoding ends (the decoder produces at least the unpacked size), so a block
// move may put bytes past a match there: they are written over before anyone sees them.
struct Output {
  Byte* data;
  std::size_t capacity;  // the output buffer's size; bytes past it are dropped
  std::size_t settled;   // min(unpacked size, capacity)
  std::size_t pos = 0;   // bytes written

  void literal(Byte byte) { data[pos++] = byte; }

  void match(std::size_t distance, std::size_t length) {
    std::size_t n = std::min(length, capacity - pos);
    if (distance > pos) {
      // Positions before the member's first byte.
      std::size_t zeros = std::min(n, distance - pos);
      std::memset(data + pos, 0, zeros);
      pos += zeros;
      n -= zeros;
      if (n == 0) return;
    }
    Byte* dest = data + pos;
    const Byte* src = dest - distance;
    if (distance >= n) {
      // Source and destination apart: one block move. Short matches, the most common,
      // move a fixed 16 bytes through a block of their own.
      if (n <= 16 && pos + 16 <= settled) {
        Byte block[16];
        std::memcpy(block, src, 16);
        std::memcpy(dest, block, 16);
      } else {
        std::memcpy(dest, src, n);
      }
    } else {
      repeat_pattern(dest, src, n);
    }
    pos += n;
  }
};

// The decoding loop. Reader, output and tables are its own copies, held in registers:
// the bytes it writes cannot be taken for changes to them. The large-text configuration
// codes its literals; the other two take them raw and share their low distance bits and
// shortest match, so one loop serves both.
template <bool kLargeText>
ExplodeResult decode_items(BitReader in, Output& result, const TableView<kLiteralRootBits> literals,
                           const TableView<kLengthRootBits> lengths, const TableView<kDistanceRootBits> distances) {
  constexpr ConfigParameters kParams = config_parameters(kLargeText ? ImplodeConfig::large_text : ImplodeConfig::binary);
  static_assert(kLargeText || (config_parameters(ImplodeConfig::small_text).distance_low_bits == kParams.distance_low_bits &&
                               config_parameters(ImplodeConfig::small_text).min_length == kParams.min_length));
  constexpr unsigned kLowBits = kParams.distance_low_bits;
  constexpr std::uint64_t kLowMask = (std::uint64_t{1} << kLowBits) - 1;
  constexpr unsigned kRawLiteralsPerRefill = kRefillBits / 9;
  Output out = result;
  ExplodeResult outcome = ExplodeResult::success;
  while (out.pos < out.settled) {
    in.refill();
    // The flag and what follows it are read from one look at the bits.
    const std::uint64_t bits = in.peek();
    if ((bits & 1u) != 0) {
      if constexpr (kLargeText) {
        TableEntry entry = literals.lookup(bits >> 1);
        if (entry.length == 0) {
          outcome = ExplodeResult::invalid_code;
          break;
        }
        in.drop(1u + entry.length);
        out.literal(static_cast<Byte>(entry.value));
      } else {
        // A run of raw literals, the common case in binary data: up to six of nine bits
        // each from one refill.
        unsigned taken = 0;
        do {
          out.literal(static_cast<Byte>(bits >> (9 * taken + 1)));
          ++taken;
        } while (taken < kRawLiteralsPerRefill && ((bits >> (9 * taken)) & 1u) != 0 && out.pos < out.settled);
        in.drop(9 * taken);
      }
    } else {
      // Match: raw low bits of the distance, its coded high part, the coded length.
      const auto low = static_cast<std::uint32_t>((bits >> 1) & kLowMask);
      in.drop(1 + kLowBits);
      unsigned high = 0;
      unsigned symbol = 0;
      if (!decode(in, distances, high) || !decode(in, lengths, symbol)) {
        outcome = ExplodeResult::invalid_code;
        break;
      }
      std::uint32_t distance = low + (high << kLowBits) + 1;
      std::uint32_t length = symbol + kParams.min_length;
      if (symbol == kLongLengthSymbol) length += in.take(8);
      out.match(distance, length);
    }
  }
  result = out;
  return outcome;
}

}  // namespace

struct Exploder::Tables {
  DecodeTable literal;  // built only for a configuration that codes its literals
  DecodeTable length;
  DecodeTable distance;
};

Exploder::Exploder() = default;
Exploder::~Exploder() = default;

bool Exploder::prepared(ImplodeConfig config) const { return tables_[static_cast<std::size_t>(config)] != nullptr; }

bool Exploder::prepare(ImplodeConfig config) {
  std::unique_ptr<Tables>& slot = tables_[static_cast<std::size_t>(config)];
  if (slot) return true;
  const ConfigParameters params = config_parameters(config);
  auto build = [&] {
    auto tables = std::make_unique<Tables>();
    // A table that cannot be built gives its memory back with the rest when tables goes.
    if (params.literal_tree && !tables->literal.build(tree_lengths(*params.literal_tree), kLiteralRootBits)) return false;
    if (!tables->length.build(tree_lengths(params.length_tree), kLengthRootBits)) return false;
    if (!tables->distance.build(tree_lengths(params.distance_tree), kDistanceRootBits)) return false;
    slot = std::move(tables);
    return true;
  };
  if (build()) return true;
  // Too little memory beside the tables kept: give them back and try once more.
  for (auto& kept : tables_) kept.reset();
  return build();
}

ExplodeOutcome Exploder::explode(ByteSpan packed, ImplodeConfig config, std::uint32_t unpacked_size,
                                 MutableByteSpan out) {
  if (!prepare(config)) return {ExplodeResult::no_memory, 0};
  return explode_prepared(packed, config, unpacked_size, out);
}

ExplodeOutcome Exploder::explode_prepared(ByteSpan packed, ImplodeConfig config, std::uint32_t unpacked_size,
                                          MutableByteSpan out) const {
  const Tables* tables = tables_[static_cast<std::size_t>(config)].get();
  if (tables == nullptr) return {ExplodeResult::no_memory, 0};
  const ConfigParameters params = config_parameters(config);

  BitReader in(packed);
  // Decoding stops once the unpacked size is reached or the output is full: past that
  // nothing more could land in the output, and with the complete built-in trees no
  // code can fail.
  Output output{out.data(), out.size(), std::min<std::size_t>(unpacked_size, out.size())};
  ExplodeResult result =
      params.literal_tree
          ? decode_items<true>(in, output, tables->literal.view<kLiteralRootBits>(), tables->length.view<kLengthRootBits>(),
                               tables->distance.view<kDistanceRootBits>())
          : decode_items<false>(in, output, tables->literal.view<kLiteralRootBits>(), tables->length.view<kLengthRootBits>(),
                               tables->distance.view<kDistanceRootBits>());
  return {result, output.pos};
}

ExplodeOutcome explode(ByteSpan packed, ImplodeConfig config, std::uint32_t unpacked_size, MutableByteSpan out) {
  Exploder exploder;
  return exploder.explode(packed, config, unpacked_size, out);
}

}  // namespace zx::archive
