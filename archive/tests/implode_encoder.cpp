#include "archive/tests/implode_encoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace zx::archive::testkit {

void BitWriter::put_bits(std::uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1u) bytes_.back() = static_cast<Byte>(bytes_.back() | (1u << (bits_ % 8)));
    ++bits_;
  }
}

void BitWriter::put_code(std::uint32_t code, unsigned length) {
  for (unsigned i = length; i-- > 0;) put_bits(~(code >> i) & 1u, 1);
}

ByteVector BitWriter::finish() const { return bytes_; }

namespace {

// Codes and lengths of every built-in tree, made once.
struct TreeCodes {
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint16_t> codes;
};

const TreeCodes& codes_of(Tree tree) {
  static const std::array<TreeCodes, 7> all = [] {
    std::array<TreeCodes, 7> made;
    for (int t = 0; t < 7; ++t) {
      made[static_cast<std::size_t>(t)].lengths = tree_lengths(static_cast<Tree>(t));
      made[static_cast<std::size_t>(t)].codes = canonical_codes(made[static_cast<std::size_t>(t)].lengths);
    }
    return made;
  }();
  return all[static_cast<std::size_t>(tree)];
}

}  // namespace

ImplodeWriter::ImplodeWriter(ImplodeConfig config) : params_(config_parameters(config)) {}

void ImplodeWriter::put_symbol(Tree tree, unsigned symbol) {
  const TreeCodes& t = codes_of(tree);
  bits_.put_code(t.codes.at(symbol), t.lengths.at(symbol));
}

void ImplodeWriter::literal(Byte byte) {
  bits_.put_bits(1, 1);
  if (params_.literal_tree) {
    put_symbol(*params_.literal_tree, byte);
  } else {
    bits_.put_bits(byte, 8);
  }
}

void ImplodeWriter::match(std::uint32_t distance, std::uint32_t length) {
  if (distance < 1 || distance > params_.max_distance) throw std::invalid_argument("match distance out of range");
  std::uint32_t extra = length - params_.min_length;
  if (length < params_.min_length || extra > kLongLengthSymbol + 255) {
    throw std::invalid_argument("match length out of range");
  }
  bits_.put_bits(0, 1);
  std::uint32_t d = distance - 1;
  bits_.put_bits(d & ((1u << params_.distance_low_bits) - 1u), params_.distance_low_bits);
  put_symbol(params_.distance_tree, d >> params_.distance_low_bits);
  if (extra < kLongLengthSymbol) {
    put_symbol(params_.length_tree, extra);
  } else {
    put_symbol(params_.length_tree, kLongLengthSymbol);
    bits_.put_bits(extra - kLongLengthSymbol, 8);
  }
}

std::uint32_t max_match_length(ImplodeConfig config) {
  return config_parameters(config).min_length + kLongLengthSymbol + 255;
}

namespace {

// Hash chains over the positions whose first min_length bytes hash alike.
class MatchFinder {
 public:
  MatchFinder(ByteSpan data, const ConfigParameters& params, std::uint32_t max_length)
      : data_(data), params_(params), max_length_(max_length), head_(kHashSize, kNone), prev_(data.size(), kNone) {}

  struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
  };

  void insert(std::size_t pos) {
    if (pos + params_.min_length > data_.size()) return;
    std::uint32_t h = hash(pos);
    prev_[pos] = head_[h];
    head_[h] = static_cast<std::int32_t>(pos);
  }

  // The longest match for pos among earlier inserted positions; the nearest on ties.
  Match find(std::size_t pos) const {
    Match best;
    if (pos + params_.min_length > data_.size()) return best;
    std::size_t limit = std::min<std::size_t>(max_length_, data_.size() - pos);
    int chain = kMaxChain;
    for (std::int32_t cand = head_[hash(pos)]; cand != kNone && chain-- > 0; cand = prev_[static_cast<std::size_t>(cand)]) {
      std::size_t c = static_cast<std::size_t>(cand);
      if (pos - c > params_.max_distance) break;
      std::size_t n = 0;
      while (n < limit && data_[c + n] == data_[pos + n]) ++n;
      if (n > best.length) {
        best = {static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(pos - c)};
        if (n == limit) break;
      }
    }
    if (best.length < params_.min_length) return Match{};
    return best;
  }

 private:
  static constexpr std::size_t kHashSize = 1 << 16;
  static constexpr std::int32_t kNone = -1;
  static constexpr int kMaxChain = 48;

  std::uint32_t hash(std::size_t pos) const {
    std::uint32_t h = data_[pos] | (std::uint32_t{data_[pos + 1]} << 8);
    if (params_.min_length >= 3) h = (h * 2654435761u ^ (std::uint32_t{data_[pos + 2]} * 40503u)) >> 16;
    return h & (kHashSize - 1);
  }

  ByteSpan data_;
  const ConfigParameters& params_;
  std::uint32_t max_length_;
  std::vector<std::int32_t> head_;
  std::vector<std::int32_t> prev_;
};

}  // namespace

ByteVector implode(ByteSpan data, ImplodeConfig config, Matching matching) {
  ImplodeWriter writer(config);
  const ConfigParameters& params = writer.parameters();
  MatchFinder finder(data, params, max_match_length(config));

  std::size_t pos = 0;
  MatchFinder::Match pending;
  bool have_pending = false;
  while (pos < data.size()) {
    MatchFinder::Match here = have_pending ? pending : finder.find(pos);
    have_pending = false;
    if (here.length == 0) {
      finder.insert(pos);
      writer.literal(data[pos++]);
      continue;
    }
    if (matching == Matching::lazy && pos + 1 < data.size()) {
      // Put off the match by one byte when the next position offers a longer one.
      finder.insert(pos);
      MatchFinder::Match next = finder.find(pos + 1);
      if (next.length > here.length) {
        writer.literal(data[pos++]);
        pending = next;
        have_pending = true;
        continue;
      }
      writer.match(here.distance, here.length);
      for (std::size_t i = pos + 1; i < pos + here.length; ++i) finder.insert(i);
      pos += here.length;
      continue;
    }
    writer.match(here.distance, here.length);
    for (std::size_t i = pos; i < pos + here.length; ++i) finder.insert(i);
    pos += here.length;
  }
  return writer.finish();
}

}  // namespace zx::archive::testkit
