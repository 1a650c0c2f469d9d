// The writers of the signal blocks a decoded recording becomes, read back through the
// typed views of tape/tzx_signal.h and the block walker.
#include "tape/tzx_write.h"

#include <gtest/gtest.h>

#include <vector>

#include "tape/tzx.h"
#include "tape/tzx_signal.h"

namespace zx::tape {
namespace {

// The one block in out, as the walker gives it.
TzxBlock only_block(const ByteVector& out) {
  TzxWalker walker(out);
  auto block = walker.next();
  EXPECT_TRUE(block.has_value());
  EXPECT_FALSE(walker.next().has_value());
  EXPECT_FALSE(walker.truncated());
  return block.value_or(TzxBlock{});
}

TEST(TzxSignalWrite, ToneSequencePureDataAndPauseReadBackFieldByField) {
  ByteVector out;
  append_tzx_pure_tone(out, 1950, 3211);
  auto tone = tzx_pure_tone(only_block(out).body);
  ASSERT_TRUE(tone);
  EXPECT_EQ(tone->pulse, 1950);
  EXPECT_EQ(tone->count, 3211);

  out.clear();
  const std::vector<std::uint16_t> lengths{18113, 43118, 79, 65535};
  append_tzx_pulse_sequence(out, lengths);
  auto sequence = tzx_pulse_sequence(only_block(out).body);
  ASSERT_TRUE(sequence);
  ASSERT_EQ(sequence->count, lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(get_le16(sequence->lengths, 2 * i), lengths[i]);

  out.clear();
  const ByteVector data{0xFF, 0x12, 0x80};
  append_tzx_pure_data_block(out, 500, 1000, 3, 250, data);
  auto pure = tzx_pure_data_signal(only_block(out).body);
  ASSERT_TRUE(pure);
  EXPECT_EQ(pure->zero, 500);
  EXPECT_EQ(pure->one, 1000);
  EXPECT_EQ(pure->last_byte_bits, 3);
  EXPECT_EQ(pure->pause, 250);
  EXPECT_EQ(pure->pilot_pulses, 0u);
  EXPECT_EQ(ByteVector(pure->data.begin(), pure->data.end()), data);

  out.clear();
  append_tzx_pause(out, 1234);
  TzxBlock pause = only_block(out);
  EXPECT_EQ(pause.id, kTzxPause);
  EXPECT_EQ(get_le16(pause.body, 0), 1234);
}

TEST(TzxSignalWrite, CswRecordingPlacesPulsesOnSamplesWithoutDriftAndEscapesLongOnes) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> tstates;
    std::uint32_t rate;
    ByteVector data;  // the RLE bytes expected
  } cases[] = {
      // 79.37 T-states per sample at 44 100 Hz: 2168 is 27.3 samples, and the running
      // total puts every fourth pulse one sample longer.
      {"pilot pulses by the running total", {2168, 2168, 2168, 2168}, 44100, {27, 28, 27, 27}},
      {"a pause longer than 255 samples is escaped", {700000}, 44100, {0, 0x74, 0x22, 0x00, 0x00}},
      // 79 and 79 T-states at 22 050 Hz (158.7 per sample): the first rounds to no sample
      // and is carried into the next, so no pulse of 0 samples is written.
      {"a pulse shorter than a sample joins the next", {79, 79, 1587}, 22050, {1, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CswRecordingBuilder builder(c.rate);
    for (std::uint64_t t : c.tstates) builder.add(t);
    ByteVector out;
    builder.append_to(out, 100);
    auto csw = tzx_csw_recording(only_block(out).body);
    ASSERT_TRUE(csw);
    EXPECT_EQ(csw->pause, 100);
    EXPECT_EQ(csw->sample_rate, c.rate);
    EXPECT_EQ(csw->compression, kTzxCswRle);
    EXPECT_EQ(ByteVector(csw->data.begin(), csw->data.end()), c.data);
    EXPECT_EQ(builder.pulses(), 0u) << "the builder is left empty";
  }
  ByteVector nothing;
  CswRecordingBuilder(44100).append_to(nothing, 0);
  EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace zx::tape
