// Builds the inputs of the tape-file readers in code: TAP pairs with their length words
// and 000 files without them.
#pragma once

#include <string_view>

#include "common/bytes.h"
#include "testing/bytes.h"
#include "tape/tap.h"

namespace zx::hobeta::testing {

// A header for the tape file: type, name, declared data length, param1, param2.
inline tape::TapeHeader header_of(Byte type, std::string_view name, std::uint16_t length, std::uint16_t param1,
                                  std::uint16_t param2 = 0x8000) {
  return tape::make_tape_header(type, name, length, param1, param2);
}

// A block with its length word, as a TAP file holds it.
inline ByteVector tap_block(Byte flag, ByteSpan body) {
  ByteVector out;
  tape::append_tap_block(out, flag, body);
  return out;
}

// Header block and data block, each with its length word.
inline ByteVector tap_pair(const tape::TapeHeader& header, ByteSpan data) {
  ByteVector out;
  tape::append_tap_header_block(out, header);
  tape::append_tap_block(out, tape::kFlagData, data);
  return out;
}

// A block without its length word, as a 000 file holds it.
inline ByteVector bare_block(Byte flag, ByteSpan body) {
  ByteVector block = tap_block(flag, body);
  return ByteVector(block.begin() + 2, block.end());
}

inline ByteVector bare_pair(const tape::TapeHeader& header, ByteSpan data) {
  ByteVector out = bare_block(tape::kFlagHeader, tape::encode_tape_header(header));
  append_bytes(out, bare_block(tape::kFlagData, data));
  return out;
}

// The signature byte, then the pairs given.
inline ByteVector zero_file(std::initializer_list<ByteVector> pairs) {
  ByteVector out{0x00};
  for (const ByteVector& pair : pairs) append_bytes(out, pair);
  return out;
}

using zx::testing::concat;
using zx::testing::pattern;

}  // namespace zx::hobeta::testing
