// zxferry convert --merge: takes of one tape, each worn in another place, made into the
// clean tape; and the runs that --merge refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"
#include "zxferry/commands.h"
#include "zxferry/report.h"
#include "zxferry/tests/command_run.h"
#include "zxferry/tests/sound_takes.h"

namespace zx::ferry {
namespace {

using ::testing::HasSubstr;
using tape::testing::counting_bytes;
using tape::testing::TapBuilder;
using zx::testing::TempDir;

// A take of the tape with a one bit of each block in worn read as a clean zero: a
// block that no repair can mend.
void write_take(TempDir& dir, const std::string& name, const ByteVector& tap, const std::vector<std::size_t>& worn) {
  std::vector<audio::Pulse> pulses = testing::tape_pulses(tap);
  for (std::size_t block : worn) {
    std::size_t at = 0;
    for (std::size_t b = 0; b < block; ++b) at += 2u + get_le16(tap, at);
    const ByteSpan data = ByteSpan(tap).subspan(at + 2, get_le16(tap, at));
    testing::wear_bit(pulses, block, testing::first_one_bit(data, 20), 855);
  }
  ASSERT_TRUE(testing::write_wav(dir.file(name), pulses));
}

CommandRun merge(TempDir& dir, const std::vector<std::string>& inputs, const std::string& output, bool strict = false,
               std::optional<Format> from = std::nullopt) {
  ConvertArgs args;
  args.options.from = from;
  for (const std::string& input : inputs) args.inputs.push_back(dir.file(input));
  args.output = output.empty() ? "" : dir.file(output);
  args.merge = true;
  args.common.jobs = 1;
  args.common.strict = strict;
  return convert_recorded(args);
}

const ByteVector& three_block_tape() {
  static const ByteVector tap = TapBuilder().code("game", 32768, counting_bytes(300)).block(0xFF, counting_bytes(40, 7)).bytes();
  return tap;
}

TEST(SoundMerge, TakesWornInDifferentBlocksMergeIntoTheCleanTape) {
  const ByteVector& tap = three_block_tape();
  TempDir dir;
  write_take(dir, "take1.wav", tap, {2});
  write_take(dir, "take2.wav", tap, {0});

  // Each take alone keeps its worn blocks bad.
  ConvertArgs alone;
  alone.inputs = {dir.file("take1.wav")};
  alone.output = dir.file("alone.tap");
  alone.common.jobs = 1;
  RecordingReport single;
  EXPECT_EQ(run_convert(alone, system_files(), single), 0);
  EXPECT_THAT(single.err, HasSubstr("3 blocks found: 2 good, 0 repaired, 1 bad"));
  EXPECT_NE(dir.read("alone.tap"), tap);

  const CommandRun run = merge(dir, {"take1.wav", "take2.wav"}, "tape.tap");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("tape.tap"), tap);
  const std::string take1 = dir.file("take1.wav"), take2 = dir.file("take2.wav");
  const std::string takes = take1 + ": 3 blocks found: 2 good, 0 repaired, 1 bad; 0 stretches kept as pulses\n" + take2 +
                            ": 3 blocks found: 2 good, 0 repaired, 1 bad; 0 stretches kept as pulses\n" +
                            dir.file("tape.tap") +
                            ": merged: 3 blocks found: 3 good, 0 repaired, 0 bad; 0 stretches kept as pulses; ";
  // Block 2 reads well in both: either may give it.
  EXPECT_THAT(run.err, ::testing::AnyOf(takes + "blocks 1-2 from " + take1 + "; block 3 from " + take2 + "\n",
                                        takes + "block 1 from " + take1 + "; blocks 2-3 from " + take2 + "\n"));

  // To TZX the blocks are the standard blocks of the tape.
  const CommandRun tzx = merge(dir, {"take2.wav", "take1.wav"}, "tape.tzx");
  ASSERT_EQ(tzx.status, 0) << tzx.err;
  EXPECT_THAT(tzx.err, HasSubstr("merged: 3 blocks found: 3 good, 0 repaired, 0 bad"));
  ConvertArgs back;
  back.inputs = {dir.file("tape.tzx")};
  back.output = dir.file("back.tap");
  back.common.jobs = 1;
  RecordingReport again;
  ASSERT_EQ(run_convert(back, system_files(), again), 0) << again.err;
  EXPECT_EQ(dir.read("back.tap"), tap);
}

TEST(SoundMerge, AMiddleDataBlockWornInOneTakeComesFromTheOtherTake) {
  // One bit of the middle block (the first data block) worn in the first take, the
  // last block in the second: the merge needs the second take's middle block.
  const ByteVector& tap = three_block_tape();
  TempDir dir;
  write_take(dir, "take1.wav", tap, {1});
  write_take(dir, "take2.wav", tap, {2});
  const CommandRun run = merge(dir, {"take1.wav", "take2.wav"}, "tape.tap");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string take1 = dir.file("take1.wav"), take2 = dir.file("take2.wav");
  EXPECT_THAT(run.err, HasSubstr(take1 + ": 3 blocks found: 2 good, 0 repaired, 1 bad"));
  EXPECT_THAT(run.err, HasSubstr("merged: 3 blocks found: 3 good, 0 repaired, 0 bad"));
  // Block 1 reads well in both: either may give it.
  EXPECT_THAT(run.err, ::testing::AnyOf(HasSubstr("; blocks 1, 3 from " + take1 + "; block 2 from " + take2 + "\n"),
                                        HasSubstr("; blocks 1-2 from " + take2 + "; block 3 from " + take1 + "\n")));
  EXPECT_EQ(dir.read("tape.tap"), tap);
}

TEST(SoundMerge, ABlockNoTakeReadsWellIsNamedAndFailsUnderStrict) {
  const ByteVector& tap = three_block_tape();
  TempDir dir;
  write_take(dir, "take1.wav", tap, {2});
  write_take(dir, "take2.wav", tap, {2});
  const CommandRun loose = merge(dir, {"take1.wav", "take2.wav"}, "tape.tap");
  EXPECT_EQ(loose.status, 0) << loose.err;
  EXPECT_THAT(loose.err, HasSubstr("merged: 3 blocks found: 2 good, 0 repaired, 1 bad"));
  EXPECT_THAT(loose.err, HasSubstr("tape.tap: warning: block 3 at 0:"));
  const CommandRun strict = merge(dir, {"take1.wav", "take2.wav"}, "strict.tap", true);
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(dir.files().count("strict.tap"), 0u);
}

// The two channels of one stereo recording are two takes that share one clock: the
// decoder reads each and merges them without --merge; info names the channel each
// block was taken from.
TEST(SoundMerge, TheChannelsOfAStereoRecordingAreMergedAlways) {
  const ByteVector& tap = three_block_tape();
  std::vector<audio::Pulse> left = testing::tape_pulses(tap), right = left;
  auto wear = [&](std::vector<audio::Pulse>& pulses, std::size_t block) {
    std::size_t at = 0;
    for (std::size_t b = 0; b < block; ++b) at += 2u + get_le16(tap, at);
    testing::wear_bit(pulses, block, testing::first_one_bit(ByteSpan(tap).subspan(at + 2, get_le16(tap, at)), 20), 855);
  };
  wear(left, 2);
  wear(right, 0);
  TempDir dir;
  ASSERT_TRUE(testing::write_stereo_wav(dir.file("stereo.wav"), left, right));
  ConvertArgs args;
  args.inputs = {dir.file("stereo.wav")};
  args.output = dir.file("tape.tap");
  args.common.jobs = 1;
  RecordingReport report;
  ASSERT_EQ(run_convert(args, system_files(), report), 0) << report.err;
  EXPECT_EQ(report.err, dir.file("stereo.wav") + ": 3 blocks found: 3 good, 0 repaired, 0 bad; 0 stretches kept as pulses\n");
  EXPECT_EQ(dir.read("tape.tap"), tap);

  InfoArgs info;
  info.files = {dir.file("stereo.wav")};
  info.json = true;
  RecordingReport listed;
  ASSERT_EQ(run_info(info, system_files(), listed), 0) << listed.err;
  const nlohmann::json file = nlohmann::json::parse(listed.out)["files"][0];
  EXPECT_EQ(file["channels"], 2);
  ASSERT_EQ(file["blocks"].size(), 3u);
  EXPECT_EQ(file["blocks"][0]["channel"], 0);  // the right channel's header is worn
  EXPECT_EQ(file["blocks"][2]["channel"], 1);  // the left channel's last block is
}

TEST(SoundMerge, RunsThatCannotMergeAreRefusedAndWriteNothing) {
  const ByteVector& tap = three_block_tape();
  TempDir dir;
  write_take(dir, "take1.wav", tap, {});
  write_take(dir, "take2.wav", tap, {});
  dir.write("game.tap", tap);
  struct Row {
    const char* what;
    std::vector<std::string> inputs;
    std::string output;
    int status;
    const char* message;
    std::optional<Format> from = std::nullopt;
  } rows[] = {
      {"takes read as a tape format", {"take1.wav", "take2.wav"}, "out.tap", 2, "--merge takes sound", Format::tap},
      {"one take", {"take1.wav"}, "out.tap", 2, "needs two or more takes"},
      {"no single output", {"take1.wav", "take2.wav"}, "", 2, "give -o OUTPUT"},
      {"sound as the target", {"take1.wav", "take2.wav"}, "out.wav", 2, "play the merged tape into sound"},
      {"a tape among the takes", {"take1.wav", "game.tap"}, "out.tap", 1, "game.tap: is not sound"},
      {"a take that is missing", {"take1.wav", "gone.wav"}, "out.tap", 1, "gone.wav"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const CommandRun run = merge(dir, row.inputs, row.output, false, row.from);
    EXPECT_EQ(run.status, row.status);
    EXPECT_THAT(run.err, HasSubstr(row.message));
    EXPECT_EQ(dir.files().size(), 3u);
  }
}

}  // namespace
}  // namespace zx::ferry
