#include "archive/tests/sample_data.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zx::archive::testkit {

namespace {

// A small linear congruential generator, the same on every platform.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }

 private:
  std::uint32_t state_;
};

constexpr std::array<std::string_view, 40> kWords = {
    "the",    "tape",   "loader",  "screen", "border", "program", "code",   "bytes",  "of",    "and",
    "a",      "to",     "in",      "is",     "with",   "Spectrum", "disk",  "file",   "sector", "track",
    "basic",  "print",  "let",     "goto",   "for",    "next",    "poke",   "peek",   "data",  "read",
    "colour", "ink",    "paper",   "flash",  "bright", "games",   "memory", "TR-DOS", "Beta",  "archive"};

}  // namespace

ByteVector sample_text(std::size_t size, std::uint32_t seed) {
  Random random(seed);
  ByteVector text;
  text.reserve(size + 16);
  std::size_t line = 0;
  while (text.size() < size) {
    std::string_view word = kWords[random.below(kWords.size())];
    bool capital = random.below(9) == 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = word[i];
      if (i == 0 && capital && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      text.push_back(static_cast<Byte>(c));
    }
    std::uint32_t r = random.below(20);
    if (r == 0) text.push_back(',');
    if (r == 1) text.push_back('.');
    if (r == 2) text.push_back(static_cast<Byte>('0' + random.below(10)));
    line += word.size() + 1;
    if (line > 60 + random.below(12)) {
      text.push_back('\r');
      text.push_back('\n');
      line = 0;
    } else {
      text.push_back(' ');
    }
  }
  text.resize(size);
  return text;
}

ByteVector sample_binary(std::size_t size, std::uint32_t seed) {
  Random random(seed);
  ByteVector data;
  data.reserve(size + 512);
  while (data.size() < size) {
    switch (random.below(5)) {
      case 0: {  // a run of one byte
        Byte value = random.below(3) == 0 ? Byte{0} : static_cast<Byte>(random.next());
        data.insert(data.end(), 3 + random.below(300), value);
        break;
      }
      case 1: {  // an earlier stretch again, a byte changed here and there
        if (data.size() < 16) break;
        std::size_t distance = 1 + random.below(static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), 6000)));
        std::size_t length = 2 + random.below(120);
        std::size_t from = data.size() - distance;
        for (std::size_t i = 0; i < length; ++i) {
          Byte b = data[from + i];
          if (random.below(40) == 0) b = static_cast<Byte>(random.next());
          data.push_back(b);
        }
        break;
      }
      case 2: {  // a table of rising words
        std::uint32_t value = random.next() & 0xFFFF;
        std::uint32_t step = 1 + random.below(64);
        for (std::uint32_t i = 0, n = 4 + random.below(40); i < n; ++i, value += step) {
          data.push_back(static_cast<Byte>(value));
          data.push_back(static_cast<Byte>(value >> 8));
        }
        break;
      }
      default: {  // noise
        for (std::uint32_t i = 0, n = 1 + random.below(60); i < n; ++i) data.push_back(static_cast<Byte>(random.next()));
        break;
      }
    }
  }
  data.resize(size);
  return data;
}

ByteVector sample_noise(std::size_t size, std::uint32_t seed) {
  Random random(seed);
  ByteVector data(size);
  for (Byte& b : data) b = static_cast<Byte>(random.next());
  return data;
}

}  // namespace zx::archive::testkit
