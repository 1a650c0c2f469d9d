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
  return {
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

}  // namespace
}  // namespace zx::ferry
