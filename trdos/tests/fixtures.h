// Builders for the TR-DOS tests: TRD images, SCL files and TAP tapes made byte by byte
// at their offsets, independently of the modules under test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "testing/bytes.h"

namespace zx::trdos::fixtures {

// One file of a test image: its catalogue fields and the bytes of its sectors (for 'B'
// and 'D' files the data followed by the 4-byte trailer).
struct ImageFile {
  ByteVector name;  // 8 bytes
  Byte type = 'C';
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  ByteVector stored;
};

inline ByteVector name8(std::string_view text) {
  ByteVector name(8, ' ');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 8), name.begin());
  return name;
}

inline ByteVector counting(std::size_t size, unsigned seed = 1) { return zx::testing::pattern(size, seed, 13); }

inline ByteVector trailer(std::uint16_t word) {
  return ByteVector{0x80, 0xAA, static_cast<Byte>(word & 0xFF), static_cast<Byte>(word >> 8)};
}

using zx::testing::concat;

// A 655360-byte TRD image holding the files from track 1 sector 0 on, one after the
// other, with a matching system information.
inline ByteVector trd_image(const std::vector<ImageFile>& files) {
  ByteVector image(655360, 0);
  std::size_t next = 16;  // linear sector number: track 1, sector 0
  for (std::size_t n = 0; n < files.size(); ++n) {
    const ImageFile& f = files[n];
    std::size_t sectors = (f.stored.size() + 255) / 256;
    std::size_t entry = 16 * n;
    std::copy(f.name.begin(), f.name.end(), image.begin() + static_cast<std::ptrdiff_t>(entry));
    image[entry + 8] = f.type;
    put_le16(image, entry + 9, f.start);
    put_le16(image, entry + 11, f.length);
    image[entry + 13] = static_cast<Byte>(sectors);
    image[entry + 14] = static_cast<Byte>(next % 16);
    image[entry + 15] = static_cast<Byte>(next / 16);
    std::copy(f.stored.begin(), f.stored.end(), image.begin() + static_cast<std::ptrdiff_t>(next * 256));
    next += sectors;
  }
  image[2273] = static_cast<Byte>(next % 16);
  image[2274] = static_cast<Byte>(next / 16);
  image[2275] = 0x16;
  image[2276] = static_cast<Byte>(files.size());
  put_le16(image, 2277, static_cast<std::uint32_t>(2560 - next));
  image[2279] = 0x10;
  for (std::size_t i = 2282; i < 2291; ++i) image[i] = ' ';
  const std::string_view label = "TESTDISK";
  std::copy(label.begin(), label.end(), image.begin() + 2293);
  return image;
}

// An SCL file: "SINCLAIR", the count, 14-byte entries (name, type, start, length,
// sectors), the sectors, then the 32-bit sum of every byte before it.
inline ByteVector scl_file(const std::vector<ImageFile>& files) {
  ByteVector out;
  append_text(out, "SINCLAIR");
  out.push_back(static_cast<Byte>(files.size()));
  for (const ImageFile& f : files) {
    append_bytes(out, f.name);
    out.push_back(f.type);
    append_le16(out, f.start);
    append_le16(out, f.length);
    out.push_back(static_cast<Byte>((f.stored.size() + 255) / 256));
  }
  for (const ImageFile& f : files) {
    ByteVector sectors = f.stored;
    sectors.resize((sectors.size() + 255) / 256 * 256, 0);
    append_bytes(out, sectors);
  }
  std::uint32_t sum = 0;
  for (Byte b : out) sum += b;
  append_le32(out, sum);
  return out;
}

// A TAP block: length word, flag, body, XOR checksum.
inline ByteVector tap_block(Byte flag, const ByteVector& body) {
  ByteVector out;
  append_le16(out, static_cast<std::uint32_t>(body.size() + 2));
  out.push_back(flag);
  append_bytes(out, body);
  Byte sum = flag;
  for (Byte b : body) sum ^= b;
  out.push_back(sum);
  return out;
}

// The 17-byte body of a tape header; name is used as 10 bytes exactly.
inline ByteVector header_body(Byte type, const ByteVector& name10, std::uint16_t length, std::uint16_t param1,
                              std::uint16_t param2) {
  ByteVector body{type};
  append_bytes(body, name10);
  append_le16(body, length);
  append_le16(body, param1);
  append_le16(body, param2);
  return body;
}

// The blocks of a TAP file as (flag, body) pairs; a block whose checksum is wrong or that
// runs past the end is returned with flag -1 so that comparisons fail.
struct Block {
  int flag = -1;
  ByteVector body;
  bool operator==(const Block&) const = default;
};

inline std::vector<Block> tap_blocks(const ByteVector& tap) {
  std::vector<Block> blocks;
  std::size_t at = 0;
  while (at + 2 <= tap.size()) {
    std::size_t l = get_le16(tap, at);
    if (l < 2 || at + 2 + l > tap.size()) {
      blocks.push_back(Block{});
      break;
    }
    Byte sum = 0;
    for (std::size_t i = 0; i < l; ++i) sum ^= tap[at + 2 + i];
    Block b;
    b.flag = sum == 0 ? tap[at + 2] : -1;
    b.body.assign(tap.begin() + static_cast<std::ptrdiff_t>(at + 3),
                  tap.begin() + static_cast<std::ptrdiff_t>(at + 2 + l - 1));
    blocks.push_back(b);
    at += 2 + l;
  }
  if (at != tap.size()) blocks.push_back(Block{});
  return blocks;
}

}  // namespace zx::trdos::fixtures
