// What a conversion keeps and what it names, through the convert subcommand on real
// files: each row a small tape built here, taken to another form and back, with the bytes
// that come back and the warning (or none) that goes with them; under --strict a warning
// fails the file and nothing is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tape/tap.h"
#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"
#include "zxferry/commands.h"

namespace zx::ferry {
namespace {

using ::testing::HasSubstr;
using tape::testing::counting_bytes;
using tape::testing::TapBuilder;
using zx::testing::TempDir;

struct Leg {
  int status = 0;
  std::string err;
};

Leg convert(const std::string& input, const std::string& output, bool strict = false) {
  ConvertArgs args;
  args.inputs = {input};
  args.output = output;
  args.common.jobs = 1;
  args.common.strict = strict;
  RecordingReport report;
  Leg leg;
  leg.status = run_convert(args, system_files(), report);
  leg.err = report.err;
  return leg;
}

// A tape to a disk form and back: the tape that comes back, and what the way there said.
struct TripRow {
  const char* what;
  ByteVector tape;
  ByteVector back;      // the tape expected back
  const char* warning;  // on the way to the disk; nullptr: none
};

ByteVector program_body() { return {0x00, 0x0A, 0x02, 0x00, 0xF5, 0x0D}; }  // 10 PRINT

std::vector<TripRow> trip_rows() {
  const ByteVector code = counting_bytes(40);
  const ByteVector program = program_body();
  const ByteVector empty_block{0, 0};
  return {
      {"a block of length 0 between two files is named and the files on both sides come back",
       TapBuilder()
           .header(tape::kCode, "game", 40, 32768, 40)
           .block(tape::kFlagData, code)
           .raw(empty_block)
           .block(0x42, code)
           .bytes(),
       TapBuilder().header(tape::kCode, "game", 40, 32768, 40).block(tape::kFlagData, code).block(0x42, code).bytes(),
       "block 3: a block of length 0 (no flag, no bytes) cannot be kept on disk; left out"},
      {"code whose second parameter is its length comes back byte for byte",
       TapBuilder().header(tape::kCode, "game", 40, 32768, 40).block(tape::kFlagData, code).bytes(),
       TapBuilder().header(tape::kCode, "game", 40, 32768, 40).block(tape::kFlagData, code).bytes(), nullptr},
      {"a program and its autostart line come back byte for byte",
       TapBuilder().header(tape::kProgram, "run", 6, 10, 6).block(tape::kFlagData, program).bytes(),
       TapBuilder().header(tape::kProgram, "run", 6, 10, 6).block(tape::kFlagData, program).bytes(), nullptr},
      {"code saved with the usual second parameter 32768 names it",
       TapBuilder().code("game", 32768, code).bytes(),
       TapBuilder().header(tape::kCode, "game", 40, 32768, 40).block(tape::kFlagData, code).bytes(),
       "block 1 \"game\": the second parameter 32768 of its header cannot be kept on disk"},
      {"a program's own no-autostart value is named",
       TapBuilder().header(tape::kProgram, "quiet", 6, 32846, 6).block(tape::kFlagData, program).bytes(),
       TapBuilder().header(tape::kProgram, "quiet", 6, 32768, 6).block(tape::kFlagData, program).bytes(),
       "block 1 \"quiet\": the first parameter 32846 of its header (no autostart) is kept on disk as TR-DOS's mark "
       "for none"},
  };
}

TEST(Fidelity, ATapeThroughEachDiskFormComesBackOrSaysWhatItLost) {
  for (const char* disk : {"trd", "scl", "fdi"}) {
    for (const TripRow& row : trip_rows()) {
      const std::string what = std::string(row.what) + " (through " + disk + ")";
      TempDir dir;
      dir.write("in.tap", row.tape);
      const std::string image = dir.file(std::string("disk.") + disk);
      const Leg there = convert(dir.file("in.tap"), image);
      ASSERT_EQ(there.status, 0) << what << ": " << there.err;
      if (row.warning == nullptr) {
        EXPECT_EQ(there.err, "") << what;
      } else {
        EXPECT_THAT(there.err, HasSubstr(": warning: " + std::string(row.warning))) << what;
      }
      const Leg back = convert(image, dir.file("back.tap"));
      ASSERT_EQ(back.status, 0) << what << ": " << back.err;
      EXPECT_EQ(back.err, "") << what;
      EXPECT_EQ(dir.read("back.tap"), row.back) << what;

      // Under --strict a warning fails the tape and no disk is written.
      const Leg strict = convert(dir.file("in.tap"), dir.file(std::string("strict.") + disk), true);
      EXPECT_EQ(strict.status, row.warning == nullptr ? 0 : 1) << what << ": " << strict.err;
      EXPECT_EQ(dir.exists(std::string("strict.") + disk), row.warning == nullptr) << what;
    }
  }
}

// A block of length 0 in the middle of a TAP file is a block: listed, carried to a TZX
// file and back, and named where a disk or Hobeta file cannot hold it; the blocks after
// it are never lost.
TEST(Fidelity, ABlockOfLengthZeroMidTapeIsKeptOrNamedAndTheBlocksAfterItSurvive) {
  const ByteVector code = counting_bytes(40);
  const ByteVector tap = TapBuilder()
                             .header(tape::kCode, "first", 40, 32768, 40)
                             .block(tape::kFlagData, code)
                             .raw(ByteVector{0, 0})
                             .header(tape::kCode, "second", 40, 32768, 40)
                             .block(tape::kFlagData, code)
                             .bytes();
  TempDir dir;
  dir.write("in.tap", tap);

  InfoArgs info;
  info.files = {dir.file("in.tap")};
  info.common.jobs = 1;
  RecordingReport listing;
  ASSERT_EQ(run_info(info, system_files(), listing), 0) << listing.err;
  EXPECT_THAT(listing.out, HasSubstr("in.tap: tap (certain)"));
  EXPECT_THAT(listing.out, HasSubstr("     3 empty\n"));
  EXPECT_THAT(listing.out, HasSubstr("\"second"));

  const Leg there = convert(dir.file("in.tap"), dir.file("x.tzx"));
  ASSERT_EQ(there.status, 0) << there.err;
  EXPECT_EQ(there.err, "");
  const Leg back = convert(dir.file("x.tzx"), dir.file("back.tap"));
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.err, "");
  EXPECT_EQ(dir.read("back.tap"), tap);

  ConvertArgs hobeta;
  hobeta.inputs = {dir.file("in.tap")};
  hobeta.to = "hobeta";
  hobeta.directory = dir.file("files");
  hobeta.common.jobs = 1;
  RecordingReport report;
  ASSERT_EQ(run_convert(hobeta, system_files(), report), 0) << report.err;
  EXPECT_EQ(report.err, dir.file("in.tap") +
                            ": warning: block 3: a block of length 0 (no flag, no bytes) cannot be kept on disk; "
                            "left out\n");
  EXPECT_TRUE(dir.exists("files/first.$C"));
  EXPECT_TRUE(dir.exists("files/second.$C"));
  hobeta.common.strict = true;
  hobeta.directory = dir.file("strict");
  RecordingReport strict;
  EXPECT_EQ(run_convert(hobeta, system_files(), strict), 1);
  EXPECT_FALSE(dir.exists("strict/first.$C"));
}

}  // namespace
}  // namespace zx::ferry
