// WAV output: the square wave's levels at both widths, pulses placed by the running
// total of T-states at every rate (no drift over a long tape), options refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/render.h"
#include "audio/tests/pulse_recorder.h"
#include "audio/tests/sound_file.h"
#include "audio/wav_writer.h"
#include "tape/tests/tape_builder.h"
#include "testing/bytes.h"
#include "testing/program_runner.h"

namespace zx::audio {
namespace {

using ::testing::HasSubstr;
using tape::testing::TapBuilder;
using testing::PulseRecorder;
using testing::read_sound;
using testing::runs_of_sound;
using zx::testing::TempDir;

// About 95 seconds of sound: a header, a screen, a header and a long code block.
ByteVector long_tap() {
  TapBuilder tap;
  tap.code("screen", 16384, zx::testing::scrambled(6912, 1));
  tap.code("code", 24000, zx::testing::scrambled(40000, 2));
  return tap.bytes();
}

TEST(WavPlacement, EveryEdgeLiesWithinHalfASampleOfItsTimeAtEveryRate) {
  const ByteVector tap = long_tap();
  PulseRecorder pulses;
  ASSERT_TRUE(render_tape(tap, TapeKind::tap, pulses).ok());
  for (std::uint32_t rate : {44100u, 22050u, 11025u, 48000u}) {
    TempDir dir;
    WavOptions options;
    options.sample_rate = rate;
    auto writer = WavWriter::open(dir.file("tape.wav"), options);
    ASSERT_TRUE(writer.ok()) << writer.error();
    auto rendered = render_tape(tap, TapeKind::tap, **writer);
    ASSERT_TRUE(rendered.ok());
    ASSERT_TRUE((*writer)->finish().ok());

    const auto sound = read_sound(dir.file("tape.wav"));
    ASSERT_EQ(sound.rate, static_cast<int>(rate));
    const double per_tstate = static_cast<double>(rate) / kTstatesPerSecond;
    // The whole length: the tape's T-states as samples, to within half a sample.
    EXPECT_LE(std::fabs(static_cast<double>(sound.samples.size()) - static_cast<double>(rendered->tstates) * per_tstate),
              0.5)
        << rate;
    const auto runs = runs_of_sound(sound.samples);
    ASSERT_EQ(runs.size(), pulses.pulses.size()) << rate;
    double tstates = 0;
    std::size_t position = 0;
    double error_sum = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      ASSERT_EQ(runs[i].high, pulses.pulses[i].high) << rate << " pulse " << i;
      error_sum += std::fabs(static_cast<double>(runs[i].length) - pulses.pulses[i].tstates * per_tstate);
      tstates += pulses.pulses[i].tstates;
      position += runs[i].length;
      ASSERT_LE(std::fabs(static_cast<double>(position) - tstates * per_tstate), 0.5 + 1e-9) << rate << " pulse " << i;
    }
    EXPECT_LT(error_sum / static_cast<double>(runs.size()), 0.5) << rate;
  }
}

TEST(WavLevels, HighAndLowArePlusAndMinusTheLevelAtBothWidths) {
  struct Row {
    unsigned bits;
    double level;
    int high;  // as a 16-bit value read back
    int low;
  };
  for (const Row& row : {Row{16, 0.5, 16384, -16384}, Row{16, 1.0, 32767, -32767}, Row{8, 0.5, 64 * 256, -64 * 256}}) {
    TempDir dir;
    WavOptions options;
    options.bits = row.bits;
    options.level = row.level;
    auto writer = WavWriter::open(dir.file("t.wav"), options);
    ASSERT_TRUE(writer.ok());
    (*writer)->put({350000, true});
    (*writer)->put({350000, false});
    ASSERT_TRUE((*writer)->finish().ok());
    const auto sound = read_sound(dir.file("t.wav"));
    ASSERT_EQ(sound.samples.size(), 8820u);
    EXPECT_EQ(sound.samples.front(), row.high) << row.bits;
    EXPECT_EQ(sound.samples.back(), row.low) << row.bits;
    EXPECT_EQ(sound.bits, static_cast<int>(row.bits));
  }
  EXPECT_EQ(wav_sample_value({44100, 8, 0.5}, true), 192);
  EXPECT_EQ(wav_sample_value({44100, 8, 0.5}, false), 64);
}

TEST(WavOptionsCheck, OutOfRangeIsRefusedByName) {
  struct Row {
    WavOptions options;
    const char* says;
  };
  for (const Row& row : {Row{{7999, 16, 0.5}, "sample rate"}, Row{{192001, 16, 0.5}, "sample rate"},
                         Row{{44100, 24, 0.5}, "24 bits"}, Row{{44100, 16, 0.0}, "level"},
                         Row{{44100, 16, 1.5}, "level"}}) {
    auto checked = check_wav_options(row.options);
    ASSERT_FALSE(checked.ok());
    EXPECT_THAT(checked.error(), HasSubstr(row.says));
  }
  EXPECT_TRUE(check_wav_options({8000, 8, 1.0}).ok());
  EXPECT_TRUE(check_wav_options({192000, 16, 0.1}).ok());
}

TEST(WavLimit, ASoundLongerThanTheLargestFileIsRefusedWithTheLimitNamed) {
  TempDir dir;
  const ByteVector tap = long_tap();
  WavOptions options{8000, 8, 0.5};
  options.max_bytes = 100000;  // about 12 seconds of the tape's 95
  const int fd = ::open(dir.file("t.wav").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  auto writer = WavWriter::open(fd, options);
  ASSERT_TRUE(writer.ok()) << writer.error();
  ASSERT_TRUE(render_tape(tap, TapeKind::tap, **writer));
  auto finished = (*writer)->finish();
  ::close(fd);
  ASSERT_FALSE(finished.ok());
  EXPECT_THAT(finished.error(), HasSubstr("more than 100000 bytes"));
  // Nothing past the limit was written.
  EXPECT_LE(dir.read("t.wav").size(), options.max_bytes);

  // The same tape under a limit it fits in.
  options.max_bytes = kWavLargestFile;
  auto whole = WavWriter::open(dir.file("whole.wav"), options);
  ASSERT_TRUE(whole.ok());
  ASSERT_TRUE(render_tape(tap, TapeKind::tap, **whole));
  EXPECT_TRUE((*whole)->finish().ok());
}

TEST(WavOpen, AFileThatCannotBeCreatedIsAnError) {
  TempDir dir;
  auto writer = WavWriter::open(dir.file("missing/t.wav"), {});
  ASSERT_FALSE(writer.ok());
  EXPECT_THAT(writer.error(), HasSubstr("cannot create"));
}

}  // namespace
}  // namespace zx::audio
