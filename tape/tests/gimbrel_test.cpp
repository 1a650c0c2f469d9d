#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tape/tap.h"
#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"

namespace zx::tape {
namespace {

using ::testing::ElementsAreArray;
using tape::testing::counting_bytes;
using tape::testing::TapBuilder;
using zx::testing::Files;
using zx::testing::run_program;
using zx::testing::RunOptions;

const std::string kBanner = "\nSpoolwerk - TAP to TZX Converter v0.11b\n";
const ByteVector kHeader{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 1};

std::string success(std::size_t blocks) {
  return kBanner + "\nSuccesfully converted " + std::to_string(blocks) + " blocks!\n";
}

// The TZX that a tape of these blocks must give: each TAP block behind 10 E8 03.
ByteVector tzx_of(ByteSpan tap) {
  ByteVector tzx = kHeader;
  TapWalker walker(tap);
  while (auto block = walker.next()) {
    append_bytes(tzx, ByteVector{0x10, 0xE8, 0x03});
    append_bytes(tzx, tap.subspan(block->offset, 2 + block->data.size()));
  }
  return tzx;
}

TEST(Gimbrel, OutputNameComesFromTheInputOrTheSecondArgument) {
  const ByteVector tap = TapBuilder().code("abc", 32768, ByteVector{0x41, 0x42}).bytes();
  struct Case {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"GAME.TAP"}, "GAME.TZX"},
      {{"GAME.TAP", "OUT.DAT"}, "OUT.DAT"},
      {{"GAME"}, "GAME.TZX"},
      {{"v1.2/game.tap"}, "v1.2/game.TZX"},
  };
  for (const auto& c : cases) {
    auto run = run_program("gimbrel", c.args, Files{{c.args[0], tap}});
    EXPECT_EQ(run.status, 0) << c.output;
    EXPECT_EQ(run.out, success(2)) << c.output;
    ASSERT_EQ(run.files.size(), 2u) << c.output;
    EXPECT_THAT(run.files[c.output], ElementsAreArray(tzx_of(tap))) << c.output;
  }
}

TEST(Gimbrel, TwoBlocksOfNineteenAndSevenGiveFortySixBytes) {
  const ByteVector tap = TapBuilder().code("abc", 1, counting_bytes(5)).bytes();
  auto run = run_program("gimbrel", {"t.tap", "t.tzx"}, Files{{"t.tap", tap}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, success(2));
  const ByteVector& tzx = run.files["t.tzx"];
  ASSERT_EQ(tzx.size(), 46u);
  EXPECT_THAT(ByteSpan(tzx).first(10), ElementsAreArray(kHeader));
  EXPECT_THAT(ByteSpan(tzx).subspan(10, 5), ElementsAreArray({0x10, 0xE8, 0x03, 19, 0}));
  EXPECT_THAT(ByteSpan(tzx).subspan(34, 5), ElementsAreArray({0x10, 0xE8, 0x03, 7, 0}));
  EXPECT_THAT(ByteSpan(tzx).subspan(15, 19), ElementsAreArray(ByteSpan(tap).subspan(2, 19)));
  EXPECT_THAT(ByteSpan(tzx).subspan(39, 7), ElementsAreArray(ByteSpan(tap).subspan(23, 7)));
}

// Each row: the bytes of a tape, what gimbrel says about it, and which leading part of the
// tape reaches the TZX file.
TEST(Gimbrel, EndsOfTheTape) {
  const ByteVector two = TapBuilder().block(kFlagData, counting_bytes(3)).block(0x42, counting_bytes(1)).bytes();
  const std::string cut_warning =
      "\n-- Warning: Last block at offset 12 runs past the end of the file and was *not* converted!\n";
  struct Case {
    const char* what;
    ByteVector tail;
    std::string out;
  } cases[] = {
      {"clean end", {}, success(2)},
      {"zero length word ends the tape and counts", {0x00, 0x00, 0x03, 0x00, 0xFF, 0x01, 0xFE}, success(3)},
      {"single trailing byte", {0x07}, kBanner + cut_warning + "\nSuccesfully converted 2 blocks!\n"},
      {"length word and part of its data", {0x09, 0x00, 0xFF, 1, 2}, kBanner + cut_warning + "\nSuccesfully converted 2 blocks!\n"},
  };
  for (const auto& c : cases) {
    ByteVector tap = two;
    append_bytes(tap, c.tail);
    auto run = run_program("gimbrel", {"t.tap", "t.tzx"}, Files{{"t.tap", tap}});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_THAT(run.files["t.tzx"], ElementsAreArray(tzx_of(two))) << c.what;
  }
}

TEST(Gimbrel, EmptyTapeGivesTheHeaderAlone) {
  auto run = run_program("gimbrel", {"e.tap"}, Files{{"e.tap", {}}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, success(0));
  EXPECT_THAT(run.files["e.TZX"], ElementsAreArray(kHeader));
}

TEST(Gimbrel, ManySmallBlocksAllArrive) {
  TapBuilder tape;
  for (int i = 0; i < 20000; ++i) tape.block(static_cast<Byte>(i), counting_bytes(static_cast<std::size_t>(i % 50), static_cast<Byte>(i)));
  auto run = run_program("gimbrel", {"t.tap", "t.tzx"}, Files{{"t.tap", tape.bytes()}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, success(20000));
  EXPECT_TRUE(run.files["t.tzx"] == tzx_of(tape.bytes()));
}

TEST(Gimbrel, WrongArgumentCountShowsUsage) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a.tap", "b.tzx", "c"}}) {
    auto run = run_program("gimbrel", args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "\nUsage: gimbrel INPUT.TAP [OUTPUT.TZX]\n");
    EXPECT_TRUE(run.files.empty());
  }
}

TEST(Gimbrel, ErrorsEndWithStatusOne) {
  const ByteVector tap = TapBuilder().code("abc", 1, counting_bytes(5)).bytes();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Files inputs;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string error;
    bool output_exists;
  } cases[] = {
      {"missing input", {"none.tap", "out.tzx"}, {}, {}, "Input file not found!", false},
      {"input over the memory budget", {"in.tap", "out.tzx"}, {{"in.tap", tap}}, {{"ZXFERRY_MEMORY_BUDGET", "29"}},
       "Not enough memory to load input file!", true},
      {"output that is the input", {"in.tap", "./in.tap"}, {{"in.tap", tap}}, {}, "Input and output are the same file!",
       false},
      {"output in a missing directory", {"in.tap", "no/out.tzx"}, {{"in.tap", tap}}, {},
       "Cannot create output file no/out.tzx!", false},
      {"full disk", {"in.tap", "/dev/full"}, {{"in.tap", tap}}, {}, "Cannot write to output file /dev/full!", false},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.environment = c.environment;
    auto run = run_program("gimbrel", c.args, c.inputs, options);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, kBanner + "\n-- Error: " + c.error + "\n") << c.what;
    EXPECT_EQ(run.files.count(c.args[1]) == 1, c.output_exists) << c.what;
    if (c.output_exists) {
      EXPECT_TRUE(run.files[c.args[1]].empty()) << c.what;
    }
    for (const auto& [name, bytes] : c.inputs) EXPECT_EQ(run.files[name], bytes) << c.what << ": input changed";
  }
}

}  // namespace
}  // namespace zx::tape
