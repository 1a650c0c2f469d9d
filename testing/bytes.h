// Test data built in code: patterned bytes, so that a shifted, swapped or misplaced run
// shows, and the concatenation of byte runs. Header-only, so that fuzz seed generators
// (built without the test library) use the same helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "common/bytes.h"

namespace zx::testing {

// Bytes seed + step * i + i / 251: neighbours differ by step, and the slow term makes a
// run shifted by 256 bytes differ too.
inline ByteVector pattern(std::size_t size, unsigned seed = 1, unsigned step = 7) {
  ByteVector bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<Byte>(seed + step * i + i / 251);
  return bytes;
}

// Bytes of a linear congruential generator: no structure a conversion could keep by
// accident (pictures, compressed data).
inline ByteVector scrambled(std::size_t size, std::uint32_t seed) {
  ByteVector bytes(size);
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (Byte& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<Byte>(state >> 24);
  }
  return bytes;
}

inline ByteVector concat(std::initializer_list<ByteSpan> parts) {
  ByteVector out;
  for (ByteSpan part : parts) append_bytes(out, part);
  return out;
}

template <typename... Parts>
ByteVector concat(const Parts&... parts) {
  return concat({ByteSpan(parts)...});
}

}  // namespace zx::testing
