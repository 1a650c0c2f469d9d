// Reproducible sample data for round trips and benchmarks.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace zx::archive::testkit {

// English-like text: words, spaces, punctuation and line ends.
ByteVector sample_text(std::size_t size, std::uint32_t seed = 1);
// Binary data as a Spectrum program holds it: runs of repeated bytes, copies of earlier
// stretches with small changes, tables and stretches of noise.
ByteVector sample_binary(std::size_t size, std::uint32_t seed = 1);
// Noise: every byte value, almost nothing to match.
ByteVector sample_noise(std::size_t size, std::uint32_t seed = 1);

}  // namespace zx::archive::testkit
