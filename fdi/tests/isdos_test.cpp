#include "fdi/isdos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "platform/file.h"
#include "testing/program_runner.h"

namespace zx::fdi {
namespace {

using platform::File;
using zx::testing::TempDir;

struct Case {
  const char* what;
  IsdosVariant variant;
  ByteVector text;
  ByteVector isdos;
};

constexpr auto kPlain = IsdosVariant::plain;
constexpr auto kPack = IsdosVariant::pack_spaces;

const Case kCases[] = {
    {"plain: CR LF lines keep only CR", kPlain, {0x41, 0x0D, 0x0A, 0x42, 0x0D, 0x0A}, {0x41, 0x0D, 0x42, 0x0D, 0x03}},
    {"plain: empty text is the end byte alone", kPlain, {}, {0x03}},
    {"plain: spaces stay spaces", kPlain, {0x61, 0x20, 0x20, 0x20, 0x62}, {0x61, 0x20, 0x20, 0x20, 0x62, 0x03}},
    {"plain: a lone line feed anywhere is dropped", kPlain, {0x0A, 0x61, 0x0A, 0x0A, 0x62}, {0x61, 0x62, 0x03}},
    {"plain: tabs, 0x1A and high bytes pass unchanged", kPlain, {0x09, 0x1A, 0xFF, 0x03, 0x0D},
     {0x09, 0x1A, 0xFF, 0x03, 0x0D, 0x03}},
    {"pack: four spaces are a three and a single space", kPack, {0x61, 0x20, 0x20, 0x20, 0x20, 0x62},
     {0x61, 0x19, 0x20, 0x62, 0x03}},
    {"pack: two spaces are 0x18", kPack, {0x61, 0x20, 0x20, 0x62}, {0x61, 0x18, 0x62, 0x03}},
    {"pack: three spaces are 0x19", kPack, {0x61, 0x20, 0x20, 0x20, 0x62}, {0x61, 0x19, 0x62, 0x03}},
    {"pack: six spaces are two threes", kPack, {0x61, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x62},
     {0x61, 0x19, 0x19, 0x62, 0x03}},
    {"pack: two spaces before CR LF come before the CR", kPack, {0x61, 0x20, 0x20, 0x0D, 0x0A, 0x62},
     {0x61, 0x18, 0x0D, 0x62, 0x03}},
    {"pack: a full group of three is written at the line feed", kPack, {0x61, 0x20, 0x20, 0x20, 0x0A, 0x62},
     {0x61, 0x19, 0x62, 0x03}},
    {"pack: one space travels across a dropped line feed", kPack, {0x61, 0x20, 0x0A, 0x62}, {0x61, 0x20, 0x62, 0x03}},
    {"pack: spaces joined across a line feed pack together", kPack, {0x61, 0x20, 0x0A, 0x20, 0x62},
     {0x61, 0x18, 0x62, 0x03}},
    {"pack: trailing spaces at the end are dropped", kPack, {0x61, 0x20, 0x20}, {0x61, 0x03}},
    {"pack: a trailing group of three is dropped too", kPack, {0x61, 0x20, 0x20, 0x20}, {0x61, 0x03}},
    {"pack: seven spaces, the seventh written when the next byte comes", kPack,
     {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x62}, {0x19, 0x19, 0x20, 0x62, 0x03}},
    {"pack: empty text is the end byte alone", kPack, {}, {0x03}},
    {"pack: code bytes already in the text are not touched", kPack, {0x18, 0x19, 0x03}, {0x18, 0x19, 0x03, 0x03}},
};

TEST(IsdosText, ConvertsDosTextInBothVariants) {
  for (const auto& c : kCases) EXPECT_EQ(txt_to_isdos(c.text, c.variant), c.isdos) << c.what;
}

TEST(IsdosText, PiecesGiveTheSameTextWhereverTheyAreCut) {
  for (const auto& c : kCases) {
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      IsdosEncoder encoder(c.variant);
      ByteVector out;
      encoder.feed(ByteSpan(c.text).first(cut), out);
      encoder.feed(ByteSpan(c.text).subspan(cut), out);
      encoder.finish(out);
      EXPECT_EQ(out, c.isdos) << c.what << ", cut at " << cut;
    }
  }
}

// The conversion as the format describes it, one byte at a time: the reference the
// encoder must match on every text.
ByteVector reference_isdos(ByteSpan text, IsdosVariant variant) {
  ByteVector out;
  int pending = 0;
  for (Byte b : text) {
    if (variant == kPlain) {
      if (b != 0x0A) out.push_back(b);
      continue;
    }
    if (pending == 3) {
      out.push_back(0x19);
      pending = 0;
    }
    if (b == 0x0A) continue;
    if (b == 0x20) {
      ++pending;
      continue;
    }
    if (pending == 2) out.push_back(0x18);
    if (pending == 1) out.push_back(0x20);
    pending = 0;
    out.push_back(b);
  }
  out.push_back(0x03);
  return out;
}

// Texts whose bytes come from a small alphabet weighted towards what the encoder treats
// specially: spaces, CR, LF, the end byte and the two space codes.
ByteVector generated_text(std::mt19937& random, std::size_t size) {
  static const Byte kAlphabet[] = {0x20, 0x20, 0x20, 0x20, 0x0D, 0x0A, 0x0A, 'a', 'b', 0x03, 0x18, 0x19, 0x09, 0xFF};
  ByteVector text(size);
  // Some texts are long runs of one kind, some are mixed byte by byte.
  const bool runs = random() % 2 == 0;
  for (std::size_t i = 0; i < size;) {
    const Byte b = kAlphabet[random() % std::size(kAlphabet)];
    std::size_t run = runs ? 1 + random() % 9 : 1;
    for (; run > 0 && i < size; --run) text[i++] = b;
  }
  return text;
}

TEST(IsdosText, MatchesTheBytewiseReferenceOnGeneratedTextsCutAnywhere) {
  std::mt19937 random(14);
  for (int round = 0; round < 400; ++round) {
    const ByteVector text = generated_text(random, random() % 300);
    for (auto variant : {kPlain, kPack}) {
      const ByteVector expected = reference_isdos(text, variant);
      ASSERT_EQ(txt_to_isdos(text, variant), expected) << "round " << round;
      // The same text fed in random pieces, empty pieces included.
      IsdosEncoder encoder(variant);
      ByteVector out;
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t piece = std::min<std::size_t>(random() % 12, text.size() - at);
        encoder.feed(ByteSpan(text).subspan(at, piece), out);
        at += piece;
      }
      encoder.finish(out);
      ASSERT_EQ(out, expected) << "round " << round << " in pieces";
    }
  }
}

// A text of several read blocks with CR LF pairs, runs of one to seven spaces and end
// bytes placed across every 64 KiB boundary, where any power-of-two block of at least
// that size is cut.
ByteVector text_across_blocks(std::size_t blocks) {
  std::mt19937 random(static_cast<std::uint32_t>(blocks));
  ByteVector text = generated_text(random, blocks * 65536 + 777);
  static const ByteVector kPatterns[] = {
      {0x0D, 0x0A}, {0x20, 0x0D, 0x0A}, {0x20, 0x20, 0x0A, 0x20}, {0x20, 0x20, 0x20, 0x20}, {0x20, 0x20, 0x20, 0x0A},
      {0x20, 0x03}, {0x0A, 0x0A, 0x0A}, {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
  };
  for (std::size_t k = 1; k <= blocks; ++k) {
    const ByteVector& pattern = kPatterns[k % std::size(kPatterns)];
    const std::size_t boundary = k * 65536;
    const std::size_t at = boundary - 1 - (k % pattern.size());  // the cut falls inside the pattern
    std::copy(pattern.begin(), pattern.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return text;
}

TEST(IsdosFile, FileConversionMatchesTheReferenceAcrossReadBlocks) {
  for (std::size_t blocks : {std::size_t{1}, std::size_t{4}, std::size_t{9}}) {
    const ByteVector text = text_across_blocks(blocks);
    for (auto variant : {kPlain, kPack}) {
      const ByteVector expected = reference_isdos(text, variant);
      TempDir dir;
      dir.write("text.txt", text);
      dir.write("inplace.is", text);
      dir.write("out.is", ByteVector{});
      {
        auto in = File::open_read(dir.file("text.txt"));
        auto out = File::open_read_write(dir.file("out.is"));
        ASSERT_TRUE(in && out);
        ASSERT_TRUE(txt_to_isdos(*in, *out, variant));
        auto again = File::open_read(dir.file("text.txt"));
        ASSERT_TRUE(again);
        auto in_memory = txt_to_isdos(*again, variant, expected.size());
        ASSERT_TRUE(in_memory);
        EXPECT_EQ(*in_memory, expected) << blocks << " blocks, in memory";
      }
      {
        auto in = File::open_read(dir.file("inplace.is"));
        auto out = File::open_read_write(dir.file("inplace.is"));
        ASSERT_TRUE(in && out);
        ASSERT_TRUE(txt_to_isdos(*in, *out, variant));
      }
      EXPECT_EQ(dir.read("out.is"), expected) << blocks << " blocks";
      EXPECT_EQ(dir.read("inplace.is"), expected) << blocks << " blocks, in place";
    }
  }
}

// A text several blocks long with runs of spaces and line ends everywhere, so that
// pending spaces cross the blocks in which files are read.
ByteVector long_text() {
  ByteVector text;
  for (std::size_t line = 0; text.size() < 200000; ++line) {
    for (std::size_t i = 0; i < line % 9; ++i) text.push_back(' ');
    text.push_back(static_cast<Byte>('a' + line % 26));
    for (std::size_t i = 0; i < line % 5; ++i) text.push_back(' ');
    text.push_back(0x0D);
    text.push_back(0x0A);
  }
  return text;
}

TEST(IsdosFile, SeparateAndInPlaceConversionGiveTheSameBytes) {
  const ByteVector text = long_text();
  for (auto variant : {kPlain, kPack}) {
    const ByteVector expected = txt_to_isdos(text, variant);
    TempDir dir;
    dir.write("separate.txt", text);
    dir.write("separate.is", ByteVector(text.size() + 5000, 0xEE));  // longer than the result
    dir.write("inplace.is", text);
    {
      auto in = File::open_read(dir.file("separate.txt"));
      auto out = File::open_read_write(dir.file("separate.is"));
      ASSERT_TRUE(in && out);
      auto length = txt_to_isdos(*in, *out, variant);
      ASSERT_TRUE(length);
      EXPECT_EQ(*length, expected.size());
    }
    {
      auto in = File::open_read(dir.file("inplace.is"));
      auto out = File::open_read_write(dir.file("inplace.is"));
      ASSERT_TRUE(in && out);
      ASSERT_TRUE(txt_to_isdos(*in, *out, variant));
    }
    EXPECT_EQ(dir.read("separate.is"), expected);
    EXPECT_EQ(dir.read("inplace.is"), expected);
  }
}

TEST(IsdosFile, InMemoryConversionStopsAtItsLimit) {
  TempDir dir;
  const ByteVector text = long_text();
  dir.write("text.txt", text);
  const ByteVector expected = txt_to_isdos(text, kPack);
  auto in = File::open_read(dir.file("text.txt"));
  ASSERT_TRUE(in);

  auto exact = txt_to_isdos(*in, kPack, expected.size());
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, expected);

  // One byte short: the end byte alone no longer fits.
  auto short_by_one = txt_to_isdos(*in, kPack, expected.size() - 1);
  ASSERT_FALSE(short_by_one);
  EXPECT_EQ(short_by_one.error().kind, ConvertError::Kind::too_long);
}

}  // namespace
}  // namespace zx::fdi
