// A recording in a file is decoded as it is read, never read whole, and its tape written
// as its items come (sound_sources.h). What comes out must not depend on that: the tape,
// the listing, every message and the status are those of the same recording read whole,
// as it is from a file system that gives no streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tape/tests/tape_builder.h"
#include "tape/tzx.h"
#include "testing/program_runner.h"
#include "zxferry/commands.h"
#include "zxferry/report.h"
#include "zxferry/tests/command_run.h"
#include "zxferry/tests/sound_takes.h"
#include "zxferry/tests/system_files_but.h"

namespace zx::ferry {
namespace {

using tape::testing::counting_bytes;
using tape::testing::tap_data;
using tape::testing::TzxBuilder;
using testing::fast_tape;
using testing::tape_pulses;
using zx::testing::TempDir;

// The system's files with no streams: every input is read whole.
class WholeInputs final : public SystemFilesBut {};

// A recording of a tape with something of every kind a decoding holds: a tone and a
// turbo block (a stretch, and a block a TAP file keeps without its timing), good
// standard blocks, a block whose recorded checksum is wrong, and a tone after it.
struct MixedTape {
  ByteVector tzx;
  ByteVector tap;  // its data blocks as a TAP file, the bad one as recorded
};

MixedTape mixed_tape() {
  const testing::FastTape fast = fast_tape(200, 3000, 500, 800);
  ByteVector bad = tap_data(0xFF, counting_bytes(120));
  bad.back() ^= 0x01;
  const ByteVector header = tap_data(0x00, counting_bytes(17)), last = tap_data(0xFF, counting_bytes(40, 7));
  const ByteVector rest =
      TzxBuilder(1, 20).standard(header, 600).standard(bad, 600).pure_tone(1500, 300).pause(400).standard(last, 500).bytes();
  MixedTape tape{fast.tzx, {}};
  tape.tzx.insert(tape.tzx.end(), rest.begin() + tape::kTzxHeaderSize, rest.end());
  const ByteVector* blocks[] = {&fast.data, &header, &bad, &last};
  for (const ByteVector* block : blocks) {
    append_le16(tape.tap, static_cast<std::uint32_t>(block->size()));
    append_bytes(tape.tap, *block);
  }
  return tape;
}

// A convert run, with the file it wrote (when it wrote one).
struct Ran {
  CommandRun run;
  std::optional<ByteVector> written;
};

Ran convert_with(FileSystem& files, TempDir& dir, const ConvertArgs& args, const std::string& output) {
  std::filesystem::remove(output);
  Ran ran{convert_recorded(args, files), std::nullopt};
  if (std::filesystem::exists(output))
    ran.written = dir.read(std::filesystem::path(output).lexically_relative(dir.path()).string());
  return ran;
}

struct StreamCase {
  const char* name;
  const char* to;
  bool into_one;  // -o names the output; else --to and -d
  bool strict;
  bool repair;
};

const StreamCase kStreamCases[] = {
    {"tzx_into_one_output", "tzx", true, false, true},
    {"tap_into_one_output", "tap", true, false, true},
    {"tzx_into_a_directory", "tzx", false, false, true},
    {"tap_into_a_directory_without_repair", "tap", false, false, false},
    {"tzx_into_one_output_under_strict", "tzx", true, true, true},
    {"tap_into_a_directory_under_strict", "tap", false, true, true},
};

class StreamedConvert : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamedConvert, GivesWhatTheRecordingReadWholeGives) {
  const StreamCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(testing::write_wav(dir.file("take.wav"), tape_pulses(mixed_tape().tzx)));
  ConvertArgs args;
  args.inputs = {dir.file("take.wav")};
  args.common.jobs = 1;
  args.common.strict = c.strict;
  args.options.repair = c.repair;
  std::string output;
  if (c.into_one) {
    output = dir.file(std::string("out.") + c.to);
    args.output = output;
  } else {
    std::filesystem::create_directory(dir.file("outs"));
    args.to = c.to;
    args.directory = dir.file("outs");
    output = dir.file(std::string("outs/take.") + c.to);
  }
  WholeInputs whole;
  const Ran streamed = convert_with(system_files(), dir, args, output);
  const Ran read_whole = convert_with(whole, dir, args, output);
  EXPECT_EQ(streamed.run.status, read_whole.run.status);
  EXPECT_EQ(streamed.run.err, read_whole.run.err);
  EXPECT_EQ(streamed.run.out, read_whole.run.out);
  EXPECT_EQ(streamed.written, read_whole.written);
  // The run did what it should: a tape with the decoder's findings, or under --strict
  // (the bad block warns) nothing at all.
  EXPECT_NE(streamed.run.err.find("checksum is bad"), std::string::npos) << streamed.run.err;
  if (c.strict) {
    EXPECT_NE(streamed.run.status, 0);
    EXPECT_FALSE(streamed.written);
  } else {
    EXPECT_EQ(streamed.run.status, 0) << streamed.run.err;
    ASSERT_TRUE(streamed.written);
    if (std::string(c.to) == "tap") {
      EXPECT_EQ(*streamed.written, mixed_tape().tap);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SoundStream, StreamedConvert, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The listing too, as text and as JSON, with a stereo recording among the inputs.
TEST(SoundStream, InfoListsWhatTheRecordingReadWholeLists) {
  TempDir dir;
  const std::vector<audio::Pulse> pulses = tape_pulses(mixed_tape().tzx);
  ASSERT_TRUE(testing::write_wav(dir.file("mono.wav"), pulses));
  ASSERT_TRUE(testing::write_stereo_wav(dir.file("stereo.wav"), pulses, pulses));
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    InfoArgs args;
    args.files = {dir.file("mono.wav"), dir.file("stereo.wav")};
    args.json = json;
    args.common.jobs = 2;
    WholeInputs whole;
    const CommandRun streamed = info_recorded(args), read_whole = info_recorded(args, whole);
    EXPECT_EQ(streamed.status, read_whole.status);
    EXPECT_EQ(streamed.out, read_whole.out);
    EXPECT_EQ(streamed.err, read_whole.err);
    EXPECT_NE(streamed.out.find("pulse"), std::string::npos) << streamed.out;
  }
}

// Takes merged with --merge: every take's stretches wait in a temporary file until the
// vote, and those the merged tape keeps come back pulse for pulse. Two alike takes merge
// into the tape that the one take converts into.
TEST(SoundStream, MergedTakesKeepTheStretchesTheyWritePulseForPulse) {
  TempDir dir;
  ASSERT_TRUE(testing::write_wav(dir.file("take1.wav"), tape_pulses(mixed_tape().tzx)));
  dir.write("take2.wav", dir.read("take1.wav"));
  ConvertArgs one;
  one.inputs = {dir.file("take1.wav")};
  one.common.jobs = 1;
  one.output = dir.file("one.tzx");
  const Ran single = convert_with(system_files(), dir, one, one.output);
  ConvertArgs both = one;
  both.inputs = {dir.file("take1.wav"), dir.file("take2.wav")};
  both.output = dir.file("merged.tzx");
  both.merge = true;
  const Ran merged = convert_with(system_files(), dir, both, both.output);
  ASSERT_EQ(merged.run.status, 0) << merged.run.err;
  ASSERT_TRUE(single.written);
  EXPECT_EQ(merged.written, single.written);
  EXPECT_EQ(merged.run.err.find("; 0 stretches"), std::string::npos) << merged.run.err;
}

}  // namespace
}  // namespace zx::ferry
