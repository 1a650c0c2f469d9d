// The one-call writers: each file holds the tape's whole signal, and every failure on
// the way (options, the tape, the output) comes back as an error that says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "audio/pulse_train.h"
#include "audio/tape_sound.h"
#include "audio/tests/pulse_recorder.h"
#include "audio/tests/sound_file.h"
#include "tape/tape_blocks.h"
#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"

namespace zx::audio {
namespace {

using ::testing::HasSubstr;
using tape::testing::TapBuilder;
using testing::PulseRecorder;
using testing::read_sound;
using zx::testing::TempDir;

const ByteVector kTap = TapBuilder().code("code", 32768, tape::testing::counting_bytes(300)).bytes();

TEST(TapeSound, EachFileHoldsTheWholeSignal) {
  TempDir dir;
  auto wav = write_wav(kTap, TapeKind::tap, {22050, 16, 0.5}, dir.file("t.wav"));
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_EQ(read_sound(dir.file("t.wav")).samples.size(), tstates_to_samples(wav->tstates, 22050));

  // PZX keeps the data blocks' bits as DATA blocks, and reads back to the same pulses.
  PulseRecorder pulses;
  ASSERT_TRUE(render_tape(kTap, TapeKind::tap, pulses).ok());
  auto pzx = write_pzx(kTap, TapeKind::tap);
  ASSERT_TRUE(pzx.ok());
  PulseRecorder from_pzx;
  auto info = read_pzx(pzx->bytes, from_pzx);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(from_pzx.pulses, pulses.pulses);
  EXPECT_EQ(from_pzx.total(), pzx->summary.tstates);
  auto blocks = tape::read_tap_blocks(kTap);
  ASSERT_TRUE(blocks.ok());
  ASSERT_EQ(info->data.size(), blocks->blocks.size());
  for (std::size_t i = 0; i < info->data.size(); ++i) {
    EXPECT_TRUE(std::equal(info->data[i].bytes.begin(), info->data[i].bytes.end(), blocks->blocks[i].data.begin(),
                           blocks->blocks[i].data.end()));
    EXPECT_EQ(info->data[i].bits, 8 * blocks->blocks[i].data.size());
  }

  auto csw = write_csw(kTap, TapeKind::tap, {1, 44100, CswCompression::rle});
  ASSERT_TRUE(csw.ok());
  PulseCounter from_csw;
  auto csw_info = read_csw(csw->bytes, from_csw);
  ASSERT_TRUE(csw_info.ok());
  EXPECT_EQ(csw_info->pulses, csw->summary.pulses);
  EXPECT_LE(from_csw.tstates > csw->summary.tstates ? from_csw.tstates - csw->summary.tstates
                                                     : csw->summary.tstates - from_csw.tstates,
            40u);
}

TEST(TapeSound, FailuresSayWhy) {
  TempDir dir;
  const ByteVector not_a_tap{9, 0, 1, 2};
  struct Row {
    const char* name;
    std::string error;
    const char* says;
  };
  auto wav_error = [&](ByteSpan tape, WavOptions options, const std::string& path) {
    auto done = write_wav(tape, TapeKind::tap, options, path);
    return done.ok() ? std::string("(no error)") : done.error();
  };
  auto csw_error = [&](ByteSpan tape, CswWriteOptions options) {
    auto done = write_csw(tape, TapeKind::tap, options);
    return done.ok() ? std::string("(no error)") : done.error();
  };
  auto pzx_error = [&](ByteSpan tape, TapeKind kind) {
    auto done = write_pzx(tape, kind);
    return done.ok() ? std::string("(no error)") : done.error();
  };
  const Row rows[] = {
      {"wav rate", wav_error(kTap, {4000, 16, 0.5}, dir.file("a.wav")), "sample rate"},
      {"wav path", wav_error(kTap, {}, dir.file("no/such/dir.wav")), "cannot create"},
      {"wav tape", wav_error(not_a_tap, {}, dir.file("b.wav")), "no whole TAP block"},
      {"csw version 1 rate", csw_error(kTap, {1, 96000, CswCompression::rle}), "up to 65535 Hz"},
      {"csw tape", csw_error(not_a_tap, {}), "no whole TAP block"},
      {"pzx tape", pzx_error(not_a_tap, TapeKind::tzx), "not a TZX file"},
  };
  for (const Row& row : rows) EXPECT_THAT(row.error, HasSubstr(row.says)) << row.name;
}

}  // namespace
}  // namespace zx::audio
