#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tape/tap.h"
#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"

namespace zx::tape {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using zx::testing::Files;
using zx::testing::run_program;
using zx::testing::TempDir;

const std::string kBanner = "vessik - Binary to TAP converter (zxferry)\n\n";
const std::string kUsage =
    "Usage : vessik <bin. filename> <.tap filename> <speccy filename> <.org address>\n"
    "Example : vessik jetset.obj jetset.tap jetset 32000\n\n";

TEST(Vessik, EmptyInputGivesTheTwentyFiveByteTape) {
  auto run = run_program("vessik", {"empty.bin", "empty.tap", "x", "0"}, Files{{"empty.bin", {}}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "Converting empty.bin to empty.tap....\n\nConversion done...!\n");
  const ByteVector expected{0x13, 0x00, 0x00, 0x03, 'x', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
                            0xDB,  // 03 ^ 'x' ^ nine spaces ^ 80
                            0x02, 0x00, 0xFF, 0xFF};
  EXPECT_THAT(run.files["empty.tap"], ElementsAreArray(expected));
}

// Each row: the name and address arguments, and the header fields they must give.
TEST(Vessik, HeaderTakesNameAndAddressAsGiven) {
  struct Case {
    const char* what;
    const char* name;
    const char* address;
    const char* name_field;
    std::uint16_t load_address;
  } cases[] = {
      {"short name is padded with spaces", "jetset", "32000", "jetset    ", 32000},
      {"long name is cut to ten", "manicminer2", "24576", "manicminer", 24576},
      {"address without digits is 0", "a", "abc", "a         ", 0},
      {"minus one wraps to 65535", "a", "-1", "a         ", 65535},
      {"70000 keeps its low 16 bits", "a", "70000", "a         ", 70000 - 65536},
      {"blanks, plus sign and trailing text", "a", "  +12x", "a         ", 12},
      {"digits far beyond 32 bits keep their low 16 bits", "a", "123456789012345678901", "a         ",
       27701},  // 123456789012345678901 mod 65536
  };
  const ByteVector body = tape::testing::counting_bytes(300, 5);
  for (const auto& c : cases) {
    auto run = run_program("vessik", {"in.bin", "out.tap", c.name, c.address}, Files{{"in.bin", body}});
    ASSERT_EQ(run.status, 0) << c.what << "\n" << run.out;
    const ByteVector& tap = run.files["out.tap"];
    ASSERT_EQ(tap.size(), 21 + 4 + body.size()) << c.what;
    TapWalker walker(tap);
    auto header = walker.next();
    auto data = walker.next();
    ASSERT_TRUE(header && data) << c.what;
    EXPECT_FALSE(walker.next()) << c.what;
    EXPECT_EQ(header->data.size(), kHeaderBlockSize) << c.what;
    EXPECT_EQ(header->flag(), kFlagHeader) << c.what;
    EXPECT_TRUE(header->checksum_ok()) << c.what;
    TapeHeader fields = decode_tape_header(header->body());
    EXPECT_EQ(fields.type, kCode) << c.what;
    EXPECT_EQ(std::string(fields.name.begin(), fields.name.end()), c.name_field) << c.what;
    EXPECT_EQ(fields.length, body.size()) << c.what;
    EXPECT_EQ(fields.param1, c.load_address) << c.what;
    EXPECT_EQ(fields.param2, 0x8000) << c.what;
    EXPECT_EQ(data->flag(), kFlagData) << c.what;
    EXPECT_TRUE(data->checksum_ok()) << c.what;
    EXPECT_THAT(data->body(), ElementsAreArray(body)) << c.what;
  }
}

TEST(Vessik, AddressBytesAreLittleEndian) {
  auto run = run_program("vessik", {"in.bin", "out.tap", "jetset", "32000"}, Files{{"in.bin", {1, 2, 3}}});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.files["out.tap"][16], 0x00);
  EXPECT_EQ(run.files["out.tap"][17], 0x7D);
}

TEST(Vessik, LargestInputFillsOneBlock) {
  const ByteVector body = tape::testing::counting_bytes(kMaxBlockPayload);
  auto run = run_program("vessik", {"big.bin", "big.tap", "big", "0"}, Files{{"big.bin", body}});
  ASSERT_EQ(run.status, 0) << run.out;
  const ByteVector& tap = run.files["big.tap"];
  ASSERT_EQ(tap.size(), 21 + 4 + body.size());
  EXPECT_EQ(get_le16(tap, 21), 0xFFFF);
  EXPECT_EQ(get_le16(tap, 14), kMaxBlockPayload);
}

// A pipe has no size to ask for: its bytes are counted by reading them.
TEST(Vessik, InputFromAPipeIsCountedByReading) {
  zx::testing::RunOptions options;
  options.stdin_text = "piped bytes";
  auto run = run_program("vessik", {"/dev/stdin", "out.tap", "pipe", "16384"}, Files{}, options);
  ASSERT_EQ(run.status, 0) << run.out;
  const ByteVector body = zx::testing::bytes_of(options.stdin_text);
  ByteVector expected;
  append_tap_header_block(expected, make_tape_header(kCode, "pipe", static_cast<std::uint16_t>(body.size()), 16384,
                                                     0x8000));
  append_tap_block(expected, kFlagData, body);
  EXPECT_THAT(run.files["out.tap"], ElementsAreArray(expected));
}

TEST(Vessik, WrongArgumentCountShowsUsageAndCreatesNothing) {
  const std::vector<std::vector<std::string>> argument_lists{
      {}, {"in.bin", "out.tap", "name"}, {"in.bin", "out.tap", "name", "1", "extra"}};
  for (const auto& args : argument_lists) {
    auto run = run_program("vessik", args, Files{{"in.bin", {1}}});
    EXPECT_EQ(run.status, 0) << args.size() << " arguments";
    EXPECT_EQ(run.out, kBanner + kUsage) << args.size() << " arguments";
    EXPECT_EQ(run.files.size(), 1u) << args.size() << " arguments";
  }
}

// Each row: a failing run, its message, and which files exist afterwards.
TEST(Vessik, FailuresEndWithStatusOne) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Files inputs;
    std::string message;
    std::vector<std::string> files_after;
  } cases[] = {
      {"missing input", {"none.bin", "out.tap", "a", "1"}, {}, "Error opening none.bin...!\n", {}},
      {"input is a directory", {"dir", "out.tap", "a", "1"}, {{"dir/x", {1}}}, "Error opening dir...!\n", {"dir/x"}},
      {"output in a missing directory", {"in.bin", "no/out.tap", "a", "1"}, {{"in.bin", {1}}},
       "Error opening no/out.tap...!\n", {"in.bin"}},
      {"input one byte over a block is refused before the output exists",
       {"in.bin", "out.tap", "a", "1"}, {{"in.bin", ByteVector(kMaxBlockPayload + 1)}},
       "in.bin is 65534 bytes long; one tape block holds at most 65533...!\n", {"in.bin"}},
      {"output that is the input is refused", {"in.bin", "./in.bin", "a", "1"}, {{"in.bin", {1, 2}}},
       "in.bin and ./in.bin are the same file...!\n", {"in.bin"}},
      {"full disk", {"in.bin", "/dev/full", "a", "1"}, {{"in.bin", {1, 2}}}, "Can't write to /dev/full...!\n",
       {"in.bin"}},
      {"endless device is refused once it holds more than a block", {"/dev/zero", "out.tap", "a", "1"}, {},
       "/dev/zero holds more than 65533 bytes; one tape block holds at most 65533...!\n", {}},
  };
  for (const auto& c : cases) {
    auto run = run_program("vessik", c.args, c.inputs);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, kBanner + "Converting " + c.args[0] + " to " + c.args[1] + "....\n" + c.message) << c.what;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : run.files) names.push_back(name);
    EXPECT_EQ(names, c.files_after) << c.what;
    for (const auto& [name, bytes] : c.inputs) EXPECT_EQ(run.files[name], bytes) << c.what << ": input changed";
  }
}

}  // namespace
}  // namespace zx::tape
