// Reads the TR-DOS volume inside an FDI image straight from its bytes, with offsets
// written out here, so that program tests check the images independently of the code
// that wrote them.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace zx::fdi::test {

constexpr std::size_t kBase = 19328;
constexpr std::size_t kImageSize = 674688;

struct Entry {
  std::string name;  // the 8 name bytes, zeros included
  char type = 0;
  unsigned start = 0, length = 0, sectors = 0, sec = 0, trk = 0;
};

struct Sys {
  unsigned fsec = 0, ftrk = 0, sides = 0, files = 0, space = 0, id = 0, delfiles = 0;
  std::string label;
};

inline Entry entry_of(const ByteVector& image, std::size_t n) {
  const std::size_t at = kBase + 16 * n;
  Entry e;
  e.name.assign(image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + 8));
  e.type = static_cast<char>(image[at + 8]);
  e.start = get_le16(image, at + 9);
  e.length = get_le16(image, at + 11);
  e.sectors = image[at + 13];
  e.sec = image[at + 14];
  e.trk = image[at + 15];
  return e;
}

inline Sys sys_of(const ByteVector& image) {
  const std::size_t at = kBase + 2273;
  Sys s;
  s.fsec = image[at];
  s.ftrk = image[at + 1];
  s.sides = image[at + 2];
  s.files = image[at + 3];
  s.space = get_le16(image, at + 4);
  s.id = image[at + 6];
  s.delfiles = image[at + 19];
  s.label.assign(image.begin() + static_cast<std::ptrdiff_t>(at + 20), image.begin() + static_cast<std::ptrdiff_t>(at + 28));
  return s;
}

// The bytes of a file's sectors, all of them (the filler after its data included).
inline ByteVector sectors_of(const ByteVector& image, const Entry& e) {
  const std::size_t at = kBase + e.trk * 4096 + e.sec * 256;
  return ByteVector(image.begin() + static_cast<std::ptrdiff_t>(at),
                    image.begin() + static_cast<std::ptrdiff_t>(at + e.sectors * 256));
}

// The data padded with zeros to whole sectors.
inline ByteVector padded(ByteVector data) {
  data.resize((data.size() + 255) / 256 * 256, 0);
  return data;
}

}  // namespace zx::fdi::test
