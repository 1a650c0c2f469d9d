// zxferry play without a sound device: the samples it hands to its output are those of
// the WAV file zxferry convert --to wav writes of the same file, and the line it shows
// names the block heard and the time left. With no sound device the program ends at
// once with a clear message; through SDL's disk driver the device gets those samples.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "tape/tests/tape_builder.h"
#include "tape/tzx.h"
#include "tape/tzx_write.h"
#include "testing/program_runner.h"
#include "zxferry/commands.h"
#include "zxferry/report.h"
#include "zxferry/tests/sound_takes.h"
#include "zxferry/view/player.h"

namespace zx::view {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using tape::testing::counting_bytes;
using tape::testing::TapBuilder;
using tape::testing::TzxBuilder;
using zx::testing::TempDir;

std::vector<std::int16_t> wav_samples(const std::string& path) {
  std::vector<std::int16_t> samples;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return samples;
  std::vector<short> block(4096);
  sf_count_t got = 0;
  while ((got = sf_read_short(file, block.data(), static_cast<sf_count_t>(block.size()))) > 0)
    samples.insert(samples.end(), block.begin(), block.begin() + got);
  sf_close(file);
  return samples;
}

// zxferry convert FILE -o OUTPUT, through the library.
void convert(TempDir& dir, const std::string& input, const std::string& output) {
  ferry::ConvertArgs args;
  args.inputs = {dir.file(input)};
  args.output = dir.file(output);
  args.common.jobs = 1;
  args.common.force = true;
  ferry::RecordingReport report;
  ASSERT_EQ(ferry::run_convert(args, ferry::system_files(), report), 0) << report.err;
}

ByteVector turbo_tzx() { return ferry::testing::fast_tape(60, 300, 200, 100).tzx; }

const ByteVector& game_tap() {
  static const ByteVector tap = TapBuilder().code("game", 32768, counting_bytes(300)).bytes();
  return tap;
}

std::vector<std::int16_t> played_samples(ByteSpan file) {
  auto tape = prepare_play(file);
  if (!tape) return {};
  BufferOut out;
  auto played = play(*tape, {}, out, [](const std::string&, bool) {});
  if (!played) return {};
  return out.samples;
}

TEST(Player, PlaysTheSamplesThatConvertToWavWrites) {
  TempDir dir;
  dir.write("game.tap", game_tap());
  dir.write("fast.tzx", turbo_tzx());
  convert(dir, "game.tap", "game.pzx");
  convert(dir, "fast.tzx", "fast.csw");
  for (const char* name : {"game.tap", "fast.tzx", "game.pzx", "fast.csw"}) {
    SCOPED_TRACE(name);
    convert(dir, name, "expected.wav");
    const std::vector<std::int16_t> expected = wav_samples(dir.file("expected.wav"));
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(played_samples(dir.read(name)), expected);
  }
}

TEST(Player, APulseFilesItemsAreNamedByTheTzxBlocksConvertWritesForThem) {
  // A long tone and a pause, then the turbo tape (a short tone, a pause, a turbo block).
  ByteVector tzx = tape::testing::TzxBuilder(1, 20).pure_tone(2000, 600).pause(300).bytes();
  const ByteVector fast = turbo_tzx();
  tzx.insert(tzx.end(), fast.begin() + tape::kTzxHeaderSize, fast.end());
  TempDir dir;
  dir.write("tones.tzx", tzx);
  for (const char* name : {"tones.csw", "tones.pzx"}) {
    SCOPED_TRACE(name);
    convert(dir, "tones.tzx", name);
    convert(dir, name, "decoded.tzx");
    std::vector<std::string> written;
    const ByteVector decoded = dir.read("decoded.tzx");
    tape::TzxWalker walker(ByteSpan(decoded).subspan(tape::kTzxHeaderSize));
    while (auto block = walker.next()) written.push_back(tape::tzx_block_name(block->id));

    auto tape = prepare_play(dir.read(name));
    ASSERT_TRUE(tape) << tape.error();
    std::vector<std::string> named;
    for (const auto& item : tape->items) {
      std::string kinds = item.what.substr(0, item.what.find(", "));
      for (std::size_t at = 0;;) {
        const std::size_t plus = kinds.find(" + ", at);
        named.push_back(kinds.substr(at, plus - at));
        if (plus == std::string::npos) break;
        at = plus + 3;
      }
    }
    EXPECT_EQ(named, written);
    EXPECT_TRUE(std::find(named.begin(), named.end(), "pure tone") != named.end());
    EXPECT_EQ(named.back(), "turbo speed data");
  }
}

TEST(Player, ARecordingIsPlayedAsTheTapeDecodedFromIt) {
  TempDir dir;
  ASSERT_TRUE(ferry::testing::write_wav(dir.file("take.wav"), ferry::testing::tape_pulses(game_tap()), 22050));
  convert(dir, "take.wav", "decoded.tzx");
  convert(dir, "decoded.tzx", "expected.wav");
  auto tape = prepare_play(dir.read("take.wav"));
  ASSERT_TRUE(tape) << tape.error();
  EXPECT_EQ(tape->source, "recording");
  ASSERT_EQ(tape->items.size(), 2u);
  EXPECT_EQ(tape->items[0].what, "standard speed data, header code \"game\"");
  EXPECT_EQ(tape->items[1].what, "standard speed data, data 302 bytes");
  EXPECT_EQ(played_samples(dir.read("take.wav")), wav_samples(dir.file("expected.wav")));
}

TEST(Player, TheLineNamesTheBlockHeardAndTheTimeLeft) {
  auto tape = prepare_play(game_tap());
  ASSERT_TRUE(tape) << tape.error();
  ASSERT_EQ(tape->items.size(), 2u);
  const std::uint64_t second = 3'500'000;
  // The header plays about 5 s, a second of pause, then the data block about 4 s.
  EXPECT_EQ(tape->items[0].start, 0u);
  EXPECT_GT(tape->items[1].start, 6 * second);
  const std::uint64_t total = tape->tstates;
  const auto whole_seconds_left = [&](std::uint64_t at) { return (total - at + second - 1) / second; };
  EXPECT_EQ(play_status(*tape, 0), "block 1/2 standard speed data, header code \"game\"; 0:" +
                                      std::to_string(whole_seconds_left(0)) + " left");
  EXPECT_EQ(play_status(*tape, tape->items[1].start),
            "block 2/2 standard speed data, data 302 bytes; 0:0" +
                std::to_string(whole_seconds_left(tape->items[1].start)) + " left");
  EXPECT_EQ(play_status(*tape, total), "block 2/2 standard speed data, data 302 bytes; 0:00 left");

  // A TZX file's blocks by their numbers there, and only those that make sound: the
  // text block gives way to the tone that starts at the same time.
  const ByteVector tzx_bytes = [] {
    ByteVector tzx = TzxBuilder(1, 20).group_start("side A").pure_tone(3000, 40).pause(200).bytes();
    return tzx;
  }();
  auto tzx = prepare_play(tzx_bytes);
  ASSERT_TRUE(tzx) << tzx.error();
  EXPECT_EQ(tzx->blocks, 3u);
  ASSERT_EQ(tzx->items.size(), 2u);
  EXPECT_EQ(tzx->items[0].number, 2u);
  EXPECT_EQ(tzx->items[0].what, "pure tone");
  EXPECT_THAT(play_status(*tzx, 0), MatchesRegex("block 2/3 pure tone; 0:01 left"));

  // Not on a terminal: one line for each block as it begins. On one: the line in place,
  // taken away at the end.
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    std::ostringstream err;
    StatusLine line(err, terminal);
    BufferOut out;
    ASSERT_TRUE(play(*tape, {}, out, line.callback()));
    line.end();
    if (!terminal) {
      EXPECT_THAT(err.str(), MatchesRegex("block 1/2 standard speed data, header code \"game\"; 0:[0-9]+ left\n"
                                          "block 2/2 standard speed data, data 302 bytes; 0:0[0-9] left\n"));
    } else {
      EXPECT_THAT(err.str(), HasSubstr("\r\033[Kblock 1/2 standard speed data, header code \"game\"; 0:"));
      EXPECT_THAT(err.str(), HasSubstr("\r\033[Kblock 2/2 standard speed data, data 302 bytes; 0:00 left"));
      EXPECT_TRUE(err.str().ends_with("left\r\033[K"));
      EXPECT_EQ(err.str().find('\n'), std::string::npos);
    }
  }
}

TEST(Player, FilesThatAreNoTapeAreRefused) {
  auto text = prepare_play(zx::testing::bytes_of("hello, world\n"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "is not a tape (TAP, TZX, CSW or PZX) or a recording");
  auto empty = prepare_play(ByteVector{});
  EXPECT_FALSE(empty);
}

// The program, with no sound device and through SDL's disk driver.
TEST(PlayProgram, WithoutASoundDeviceEndsAtOnceWithAClearMessage) {
  const testing::Files inputs{{"game.tap", game_tap()}};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> environment;
  } cases[] = {
      {"nothing set", {}},
      {"a driver that does not exist", {{"SDL_AUDIODRIVER", "no-such-driver"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RunOptions options;
    options.unset_environment = {"SDL_AUDIODRIVER", "PULSE_SERVER", "PIPEWIRE_REMOTE", "XDG_RUNTIME_DIR", "AUDIODEV"};
    options.environment = c.environment;
    options.timeout = std::chrono::seconds(20);
    const auto start = std::chrono::steady_clock::now();
    auto run = testing::run_program("zxferry", {"play", "game.tap"}, inputs, options);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("zxferry: play: no sound device"));
    EXPECT_EQ(run.out, "");
    EXPECT_LT(took, std::chrono::seconds(5));
  }
  auto missing = testing::run_program("zxferry", {"play", "nothing.tap"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("zxferry: nothing.tap: cannot read"));
  auto help = testing::run_program("zxferry", {"play", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("zxferry play"));
}

TEST(PlayProgram, TheDeviceGetsTheSamplesOfConvertToWav) {
  TempDir dir;
  dir.write("fast.tzx", turbo_tzx());
  convert(dir, "fast.tzx", "expected.wav");
  const std::vector<std::int16_t> expected = wav_samples(dir.file("expected.wav"));
  testing::RunOptions options;
  options.environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir.file("heard.raw")}};
  options.timeout = std::chrono::seconds(30);
  auto run = testing::run_program_in(dir, "zxferry", {"play", "fast.tzx"}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  // (SDL itself says that it writes to a file.)
  EXPECT_THAT(run.err, HasSubstr("block 1/3 pure tone; 0:01 left\nblock 2/3 pause; 0:01 left\n"
                                 "block 3/3 turbo speed data, data 62 bytes; 0:01 left\n"));
  // The device plays silence (0) while it waits: before the first samples, after the
  // last, and wherever a loaded machine let its queue run dry. The tape's own samples are
  // never 0, so without the silence they must be the WAV file's, every one in order.
  const ByteVector heard = dir.read("heard.raw");
  std::vector<std::int16_t> samples;
  for (std::size_t at = 0; at + 1 < heard.size(); at += 2)
    if (const auto sample = static_cast<std::int16_t>(get_le16(heard, at)); sample != 0) samples.push_back(sample);
  ASSERT_TRUE(std::find(expected.begin(), expected.end(), 0) == expected.end());
  EXPECT_EQ(samples, expected);
}

}  // namespace
}  // namespace zx::view
