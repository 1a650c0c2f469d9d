// Builders of small PCX files for the tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"

namespace zx::pcx::testing {

// A run-length encoding as PCX writers make it: runs of up to 63 equal bytes, and every
// value of C0h or more written as a run of one.
ByteVector rle_encode(ByteSpan values);

struct PcxSpec {
  Byte encoding = 1;
  Byte bits_per_pixel = 8;
  Byte planes = 1;
  std::uint16_t ymin = 0;
  std::uint16_t ymax = 0;
  std::uint16_t bytes_per_line = 0;
};

// The 128-byte header of a picture.
ByteVector pcx_header(const PcxSpec& spec);

// A whole file: header, the encoded data, and for a palette its marker and 768 bytes.
// The file is padded with zero bytes to at least 512 bytes before the palette, as the
// reader needs a whole first block.
ByteVector pcx_file(const PcxSpec& spec, ByteSpan encoded, std::optional<ByteVector> palette = std::nullopt,
                    Byte marker = 12);

// A 256-colour picture of width x height pixels (one byte each, row by row).
ByteVector pcx_256(int width, int height, ByteSpan pixels, const ByteVector& palette768, Byte marker = 12);

// A palette of 768 bytes from (r, g, b) triples; entries not given are black.
ByteVector palette_of(const std::vector<std::array<int, 3>>& colours);

}  // namespace zx::pcx::testing
