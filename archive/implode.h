// The Implode decoder of Krattle archive members (method 3).
//
// The bit stream is that of ZIP's Implode: per item one flag bit, then either a literal
// (eight raw bits, or a code of the literal tree) or a match (raw low bits of the
// distance, a coded high part, a coded length). Unlike ZIP, a Krattle member carries no
// trees: they are built in, and the member's text flag and unpacked size choose which
// set is used.
//
//   configuration  chosen when                literals     low bits  distances  min length  trees
//   large text     text flag, U >= 5632       literal tree 7         1..8192    3           literal, length L, distance L
//   small text     text flag, U < 5632        raw 8 bits   6         1..4096    2           length S, distance S
//   binary         no text flag (any U)       raw 8 bits   6         1..4096    2           length B, distance B
//
// Codes are canonical (shortest first, within a length by symbol) and stored with every
// bit inverted, most significant bit first. Bits are taken from each byte from its
// least significant bit upwards.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/bytes.h"

namespace zx::archive {

enum class ImplodeConfig { large_text, small_text, binary };

// Unpacked size from which a text member uses the large-text configuration.
constexpr std::uint32_t kLargeTextThreshold = 5632;

ImplodeConfig choose_configuration(bool text, std::uint32_t unpacked_size);

enum class Tree { literal, length_l, distance_l, length_s, distance_s, length_b, distance_b };

constexpr std::size_t kLiteralSymbols = 256;
constexpr std::size_t kLengthSymbols = 64;
constexpr std::size_t kDistanceSymbols = 64;
constexpr unsigned kMaxCodeLength = 16;

// The length symbol that is followed by eight more bits added to its length.
constexpr unsigned kLongLengthSymbol = 63;

// What a configuration uses: its trees, the raw low bits of a distance and the
// shortest match.
struct ConfigParameters {
  std::optional<Tree> literal_tree;  // absent: literals are eight raw bits
  Tree length_tree;
  Tree distance_tree;
  unsigned distance_low_bits;
  unsigned min_length;
  std::uint32_t max_distance;
};

constexpr ConfigParameters config_parameters(ImplodeConfig config) {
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

// The built-in description of a tree, as a byte string: the count of pairs that
// follow, then per pair (high nibble + 1) symbols of code length (low nibble + 1),
// in symbol order from symbol 0.
ByteSpan tree_description(Tree tree);
std::size_t tree_symbols(Tree tree);

// Expands a description into one code length per symbol. Nothing when the description
// is cut short, covers fewer or more symbols than symbol_count, or has pairs left over.
std::optional<std::vector<std::uint8_t>> expand_tree(ByteSpan description, std::size_t symbol_count);

// The code lengths of a built-in tree.
std::vector<std::uint8_t> tree_lengths(Tree tree);

// Canonical codes for the given lengths (0 = symbol unused): the code of each symbol,
// most significant bit first, as its length bits.
std::vector<std::uint16_t> canonical_codes(const std::vector<std::uint8_t>& lengths);

enum class ExplodeResult { success, invalid_code, no_memory };

struct ExplodeOutcome {
  ExplodeResult result = ExplodeResult::success;
  std::size_t produced = 0;  // bytes moved into the output
};

// Decodes members one after another. Each configuration's lookup tables are built the
// first time a member needs them and kept for later members, their memory taken from
// the memory budget until the decoder goes. When the budget cannot hold a
// configuration's tables beside those kept, the kept ones are given back first: a
// member decodes exactly when its own tables fit, as if each had built its own.
class Exploder {
 public:
  Exploder();
  ~Exploder();
  Exploder(const Exploder&) = delete;
  Exploder& operator=(const Exploder&) = delete;

  // Builds the configuration's tables unless they are kept already; false when the
  // memory budget cannot hold them (beside the kept ones, or once those are given back).
  bool prepare(ImplodeConfig config);
  bool prepared(ImplodeConfig config) const;

  // Decodes unpacked_size bytes from packed into out, building the configuration's
  // tables first if need be.
  //
  // packed is the whole packed buffer, not only the member's packed data: the bit reader
  // goes on past the member's data into whatever follows, and past the end of packed it
  // keeps reading packed's last byte. A final match may run past unpacked_size; its bytes
  // land in out too, up to out.size(), and everything beyond out.size() is dropped.
  // Exactly the first `produced` bytes of out are written; the rest is left as it was.
  ExplodeOutcome explode(ByteSpan packed, ImplodeConfig config, std::uint32_t unpacked_size, MutableByteSpan out);

  // The same with the tables prepare() built; no_memory when it has not built them.
  // It only reads the tables, so several threads may decode at once while no thread
  // calls prepare() or explode().
  ExplodeOutcome explode_prepared(ByteSpan packed, ImplodeConfig config, std::uint32_t unpacked_size,
                                  MutableByteSpan out) const;

  // Every configuration's tables together take less of the memory budget than this.
  static constexpr std::size_t kAllTablesMemory = 64 * 1024;

 private:
  struct Tables;

  std::array<std::unique_ptr<Tables>, 3> tables_;
};

// One member on its own: the lookup tables are taken from the memory budget for the
// call and given back.
ExplodeOutcome explode(ByteSpan packed, ImplodeConfig config, std::uint32_t unpacked_size, MutableByteSpan out);

}  // namespace zx::archive
