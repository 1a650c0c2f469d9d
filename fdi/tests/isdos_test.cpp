#include "fdi/isdos.h"

#include <gtest/gtest.h>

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
