// The tape programs against independent tools (Debian's fuse-emulator-utils): tzxlist
// reads and checks what we write, tapeconv converts the same tapes its own way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tape/tap.h"
#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"

namespace zx::tape {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tape::testing::counting_bytes;
using tape::testing::TapBuilder;
using zx::testing::run_command_in;
using zx::testing::run_program_in;
using zx::testing::TempDir;

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

// Headers of every type with their data, a headerless block, custom-flag blocks and a
// block of the largest size: 12 blocks, every checksum right.
ByteVector mixed_tape() {
  TapBuilder tape;
  tape.header(kProgram, "loader", 20, 10, 20).block(kFlagData, counting_bytes(20));
  tape.header(kNumberArray, "numbers", 16, 0x8100, 0).block(kFlagData, counting_bytes(16));
  tape.header(kCharacterArray, "chars", 8, 0xC100, 0).block(kFlagData, counting_bytes(8));
  tape.code("screen", 16384, counting_bytes(6912));
  tape.block(kFlagData, counting_bytes(1234, 9));    // headerless
  tape.block(0x42, counting_bytes(77, 1));            // custom loader's flags
  tape.block(0x01, counting_bytes(3, 2));
  tape.block(kFlagData, counting_bytes(kMaxBlockPayload, 3));
  return tape.bytes();
}
constexpr std::size_t kMixedBlocks = 12;

void require_tool(const TempDir& dir, const std::string& tool) {
  auto probe = run_command_in(dir, {"sh", "-c", "command -v " + tool});
  ASSERT_EQ(probe.status, 0) << tool << " is missing: install Debian's fuse-emulator-utils";
}

TEST(PeerTools, TzxlistReadsEveryBlockGimbrelWritesWithPassingChecksums) {
  TempDir dir;
  require_tool(dir, "tzxlist");
  dir.write("mixed.tap", mixed_tape());
  auto converted = run_program_in(dir, "gimbrel", {"mixed.tap", "mixed.tzx"});
  ASSERT_EQ(converted.status, 0) << converted.out;
  auto listing = run_command_in(dir, {"tzxlist", "mixed.tzx"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(count_of(listing.out, "--= Block #"), kMixedBlocks) << listing.out;
  EXPECT_EQ(count_of(listing.out, "Block type 0x10 (Standard Speed Data)"), kMixedBlocks);
  EXPECT_EQ(count_of(listing.out, "(PASS)"), kMixedBlocks);
  EXPECT_EQ(count_of(listing.out, "Pause length: 1000 ms"), kMixedBlocks);
  EXPECT_THAT(listing.out, Not(HasSubstr("FAIL")));
  EXPECT_THAT(listing.out, HasSubstr("Program: \"loader    \" LINE 10"));
  EXPECT_THAT(listing.out, HasSubstr("Bytes: \"screen    \" SCREEN$  16384, 6912"));
}

TEST(PeerTools, TzxlistReadsVessiksTapeAsOneCodeFile) {
  TempDir dir;
  require_tool(dir, "tzxlist");
  dir.write("prog.bin", counting_bytes(300, 0x21));
  auto made = run_program_in(dir, "vessik", {"prog.bin", "prog.tap", "jetset", "32000"});
  ASSERT_EQ(made.status, 0) << made.out;
  auto listing = run_command_in(dir, {"tzxlist", "prog.tap"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(count_of(listing.out, "--= Block #"), 2u) << listing.out;
  EXPECT_EQ(count_of(listing.out, "(PASS)"), 2u) << listing.out;
  EXPECT_THAT(listing.out, HasSubstr("Bytes: \"jetset    \" CODE  32000, 300"));
  EXPECT_THAT(listing.out, HasSubstr("Datablock length: 300"));
}

// A tape to TZX and back, each way made by one of our converters or by tapeconv: the
// tape comes back byte for byte whichever tools made the two steps.
TEST(PeerTools, TapeRoundTripsThroughTzxComeBackByteForByte) {
  using zx::testing::program_path;
  struct Road {
    const char* what;
    std::vector<std::string> to_tzx;
    std::vector<std::string> back;
  } roads[] = {
      {"gimbrel then ormelt", {program_path("gimbrel"), "mixed.tap", "mixed.tzx"},
       {program_path("ormelt"), "mixed.tzx", "back.tap"}},
      {"tapeconv then ormelt", {"tapeconv", "mixed.tap", "mixed.tzx"},
       {program_path("ormelt"), "mixed.tzx", "back.tap"}},
      {"gimbrel then tapeconv", {program_path("gimbrel"), "mixed.tap", "mixed.tzx"},
       {"tapeconv", "mixed.tzx", "back.tap"}},
  };
  const ByteVector tape = mixed_tape();
  for (const Road& road : roads) {
    TempDir dir;
    require_tool(dir, "tapeconv");
    dir.write("mixed.tap", tape);
    auto made = run_command_in(dir, road.to_tzx);
    ASSERT_EQ(made.status, 0) << road.what << ": " << made.out << made.err;
    auto back = run_command_in(dir, road.back);
    ASSERT_EQ(back.status, 0) << road.what << ": " << back.out << back.err;
    if (road.back[0] == program_path("ormelt")) {
      EXPECT_THAT(back.out, HasSubstr("Succesfully converted 12 blocks!")) << road.what;
    }
    EXPECT_TRUE(dir.read("back.tap") == tape) << road.what;
  }
}

}  // namespace
}  // namespace zx::tape
