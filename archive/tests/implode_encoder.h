// A test-side Implode encoder: it writes the bit stream that the decoder reads, with the
// built-in trees of each configuration. Tests, fuzz seeds and the benchmark use it to
// make real compressed members; it is not a program of the suite.
#pragma once

#include <cstdint>

#include "archive/implode.h"
#include "common/bytes.h"

namespace zx::archive::testkit {

// Bits in stream order: each byte filled from its least significant bit up.
class BitWriter {
 public:
  // The low count bits of value, bit 0 first.
  void put_bits(std::uint32_t value, unsigned count);
  // A prefix code as Implode stores it: every bit inverted, most significant bit first.
  void put_code(std::uint32_t code, unsigned length);
  std::size_t bit_count() const { return bits_; }
  // The stream, its last byte padded with zero bits.
  ByteVector finish() const;

 private:
  ByteVector bytes_;
  std::size_t bits_ = 0;
};

// Writes items one by one, so tests can make exactly the streams they need.
class ImplodeWriter {
 public:
  explicit ImplodeWriter(ImplodeConfig config);

  void literal(Byte byte);
  // distance 1 .. max_distance, length min_length .. min_length + 318.
  void match(std::uint32_t distance, std::uint32_t length);
  ByteVector finish() const { return bits_.finish(); }
  const ConfigParameters& parameters() const { return params_; }
  std::size_t bit_count() const { return bits_.bit_count(); }

 private:
  void put_symbol(Tree tree, unsigned symbol);

  ConfigParameters params_;
  BitWriter bits_;
};

// The longest match of a configuration: its minimum + 62 + 256 more (symbol 63 and
// eight extra bits of 0xFF): 320 with minimum 2, 321 with minimum 3.
std::uint32_t max_match_length(ImplodeConfig config);

enum class Matching { greedy, lazy };

// Compresses data in the configuration; matches never reach before the data's start.
ByteVector implode(ByteSpan data, ImplodeConfig config, Matching matching = Matching::lazy);

}  // namespace zx::archive::testkit
