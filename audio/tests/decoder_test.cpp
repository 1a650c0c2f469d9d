// The decoder on rendered sound, clean and degraded in the ways real recordings are.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "audio/decoder.h"
#include "audio/render.h"
#include "audio/tests/pulse_recorder.h"
#include "audio/tests/tape_sound.h"
#include "tape/tzx.h"

namespace zx::audio {
namespace {

using namespace testing;

// A header and its data, a 1 KiB block of 0xFF and the smallest block, a flag and a
// checksum: between them every bit pattern and both pilot lengths.
std::vector<ByteVector> fixture_blocks() {
  return {block_bytes(0x00, random_bytes(17, 1)), block_bytes(0xFF, random_bytes(700, 2)),
          block_bytes(0xFF, ByteVector(1022, 0xFF)), block_bytes(0x42, {})};
}

std::vector<Pulse> fixture_pulses(std::uint32_t pause_ms = 500) {
  std::vector<Pulse> pulses;
  for (const ByteVector& block : fixture_blocks()) append_block(pulses, block, pause_ms);
  return pulses;
}

struct SoundCase {
  std::string name;
  double rate;
  double scale;  // time stretch: 1.1 is 10% slow
  std::function<void(std::vector<float>&, double rate)> degrade;
};

class DegradedSound : public ::testing::TestWithParam<SoundCase> {};

TEST_P(DegradedSound, EveryBlockReadsExactlyWithAGoodChecksum) {
  const SoundCase& c = GetParam();
  std::vector<float> samples = render(fixture_pulses(), c.rate, c.scale);
  if (c.degrade) c.degrade(samples, c.rate);
  std::vector<TapeItem> items = decode_samples(samples, c.rate);
  EXPECT_EQ(data_of(items), fixture_blocks());
  for (const TapeItem& item : items) {
    if (const auto* block = std::get_if<DataBlock>(&item)) {
      EXPECT_NE(block->checksum, ChecksumState::bad) << "block at " << block->start;
      EXPECT_EQ(block->standard_speed, c.scale > 0.85 && c.scale < 1.15);
    }
  }
}

const SoundCase kSoundCases[] = {
    {"clean_44100", 44100, 1.0, nullptr},
    {"clean_22050", 22050, 1.0, nullptr},
    {"clean_11025", 11025, 1.0, nullptr},
    {"clean_192000", 192000, 1.0, nullptr},
    {"noise_at_12_dB", 44100, 1.0, [](auto& s, double) { add_noise(s, 12); }},
    {"noise_at_8_dB", 44100, 1.0, [](auto& s, double) { add_noise(s, 8); }},
    {"low_pass_at_2500_Hz", 44100, 1.0, [](auto& s, double r) { low_pass(s, r, 2500); }},
    {"hum_of_50_Hz_at_0_8", 44100, 1.0, [](auto& s, double r) { add_sine(s, r, 50, 0.4); }},
    {"dc_drift", 44100, 1.0, [](auto& s, double r) { add_sine(s, r, 0.2, 0.6); }},
    {"inverted", 44100, 1.0, [](auto& s, double) { for (float& x : s) x = -x; }},
    {"ten_percent_fast", 44100, 0.9, nullptr},
    {"ten_percent_slow", 44100, 1.1, nullptr},
    {"turbo_speed_is_not_standard", 44100, 0.7, nullptr},
    {"wow_of_2_percent_at_4_Hz", 44100, 1.0, [](auto& s, double r) { s = wow(s, r, 4, 0.02); }},
    {"fade_to_a_twentieth", 44100, 1.0,
     [](auto& s, double) {
       for (std::size_t i = 0; i < s.size(); ++i) s[i] *= 1.0f - 0.95f * static_cast<float>(i) / static_cast<float>(s.size());
     }},
    {"level_wobble", 44100, 1.0,
     [](auto& s, double r) {
       for (std::size_t i = 0; i < s.size(); ++i) s[i] *= static_cast<float>(1 + 0.6 * std::sin(static_cast<double>(i) / r * 3));
     }},
    {"asymmetric_clipping", 44100, 1.0,
     [](auto& s, double r) {
       low_pass(s, r, 6000);
       for (float& x : s) x = std::clamp(3 * x + 0.6f, -1.0f, 1.0f);
     }},
};

INSTANTIATE_TEST_SUITE_P(Decoder, DegradedSound, ::testing::ValuesIn(kSoundCases),
                         [](const auto& info) { return info.param.name; });

TEST(Decoder, ABlockWhoseRecordedChecksumIsWrongReadsAsRecordedAndBad) {
  // Whichever checksum bit is wrong, the block comes back with the bytes it was saved
  // with and a bad checksum, never as some other reading whose bytes happen to XOR to 0;
  // repair, being on, finds no bit unsure enough to flip. Read one bit late, a block
  // whose lowest checksum bit alone is wrong XORs to 0 when the checksum byte as
  // recorded is odd: both parities are tried.
  for (unsigned case_number = 0; case_number < 16; ++case_number) {
    const unsigned bit = case_number / 2;
    const bool odd = case_number % 2 == 1;
    ByteVector bytes = block_bytes(0xFF, random_bytes(200, 11 + case_number));
    bytes.back() = static_cast<Byte>(bytes.back() ^ (1u << bit));
    if (((bytes.back() & 1u) != 0) != odd) {
      // Flipping the same bit weight in the body and the checksum keeps the fault.
      bytes[1] = static_cast<Byte>(bytes[1] ^ 1u);
      bytes.back() = static_cast<Byte>(bytes.back() ^ 1u);
    }
    std::vector<Pulse> pulses;
    append_block(pulses, bytes, 500);
    auto check = [&](const std::vector<TapeItem>& items, const std::string& where) {
      SCOPED_TRACE(where + ", checksum bit " + std::to_string(bit) + (odd ? ", odd" : ", even"));
      ASSERT_EQ(data_of(items), std::vector<ByteVector>{bytes});
      const auto& block = std::get<DataBlock>(items[0]);
      EXPECT_EQ(block.checksum, ChecksumState::bad);
      EXPECT_TRUE(block.repairs.empty());
    };
    check(decode_pulses(pulses), "pulses");
    for (double rate : {44100.0, 22050.0, 11025.0}) {
      check(decode_samples(render(pulses, rate), rate), std::to_string(static_cast<int>(rate)) + " Hz");
    }
  }
}

TEST(Decoder, ABlockWithEdgesLostInsideIsNeverGoodEvenWhenItsBytesXorToZero) {
  // A lossy codec smears a short pulse into its neighbours: two edges go, and every bit
  // after them is misplaced. About one such reading in 256 XORs to 0 by chance; none
  // may be called good or repaired. Many small blocks, so that chance comes up.
  unsigned claimed = 0, read = 0;
  for (unsigned seed = 0; seed < 3000; ++seed) {
    ByteVector bytes = block_bytes(0xFF, random_bytes(12, 1000 + seed));
    std::vector<Pulse> pulses;
    append_block(pulses, bytes, 200);
    const std::size_t first_bit = 3223 + 2;
    const std::size_t lost = first_bit + 16 + (seed * 7) % (16 * (bytes.size() - 2));
    pulses[lost].tstates += pulses[lost + 1].tstates + pulses[lost + 2].tstates;
    pulses.erase(pulses.begin() + static_cast<std::ptrdiff_t>(lost) + 1,
                 pulses.begin() + static_cast<std::ptrdiff_t>(lost) + 3);
    for (const TapeItem& item : decode_pulses(pulses)) {
      const auto* block = std::get_if<DataBlock>(&item);
      if (block == nullptr) continue;
      ++read;
      if (block->checksum != ChecksumState::bad && block->bytes != bytes) ++claimed;
    }
  }
  EXPECT_GE(read, 3000u);
  EXPECT_EQ(claimed, 0u);
}

TEST(Decoder, TurboTimingsAreMeasuredFromTheBlock) {
  // A moderate turbo loader, and one whose short pulses are barely three samples long.
  const tape::TurboTimings kTurbos[] = {{1500, 400, 450, 520, 1040, 2000, 8}, {1900, 550, 550, 259, 518, 1842, 8}};
  for (const tape::TurboTimings& turbo : kTurbos) {
    SCOPED_TRACE(turbo.zero);
    std::vector<Pulse> pulses;
    ByteVector bytes = block_bytes(0xFF, random_bytes(300, 5));
    append_block(pulses, bytes, 200, turbo, false);
    std::vector<TapeItem> items = decode_samples(render(pulses, 44100), 44100);
    ASSERT_EQ(data_of(items), std::vector<ByteVector>{bytes});
    const auto& block = std::get<DataBlock>(items[0]);
    EXPECT_FALSE(block.standard_speed);
    EXPECT_NEAR(block.timings.pilot, turbo.pilot, 30);
    EXPECT_NEAR(block.timings.zero, turbo.zero, 30);
    EXPECT_NEAR(block.timings.one, turbo.one, 30);
    EXPECT_NEAR(block.timings.pilot_pulses, turbo.pilot_pulses, 20);
    EXPECT_NEAR(block.pause_ms, 200, 5);
  }
}

TEST(Decoder, ShortPulsesResampledToALowRateStillRead) {
  // Resampled to 11 025 Hz, a turbo block's pulses of 400 to 1000 T-states last one to
  // three samples: they come out as swings that ring and overshoot, and here and there
  // (after two unequal sync pulses, or a short pulse between long ones) a swing stays
  // below a third of the overshooting envelope. Clean sound (its pilot is regular to a
  // fraction of a sample) is sliced finely enough to keep them. Rendered at 44 100 Hz,
  // at full scale, and resampled down.
  const tape::TurboTimings kTimings[] = {{1500, 400, 800, 500, 1000, 1000, 8}, {2168, 667, 735, 855, 1710, 3223, 8}};
  for (const tape::TurboTimings& timings : kTimings) {
    SCOPED_TRACE(timings.sync1);
    ByteVector bytes = block_bytes(0x00, random_bytes(1500, 31));
    std::vector<Pulse> pulses;
    append_block(pulses, bytes, 300, timings, false);
    std::vector<float> samples = resample_down(render(pulses, 4 * 11025.0, 1.0, 1.0f), 4);
    std::vector<TapeItem> items = decode_samples(samples, 11025);
    ASSERT_EQ(data_of(items), std::vector<ByteVector>{bytes});
    EXPECT_EQ(std::get<DataBlock>(items[0]).checksum, ChecksumState::good);
  }
}

TEST(Decoder, LongRunsOfEqualBytesAtALowRateAreBitsNotTheNextPilot) {
  // At 11 025 Hz a standard bit pair lasts whole samples (a zero pair of 5.4 samples is
  // 5 or 6), so a long run of equal bytes inside a block is a tone whose length lies a
  // few per cent off the bits measured before it; it is still bits, not a pilot that
  // followed with no pause.
  const tape::TurboTimings kStandard{2168, 667, 735, 855, 1710, 3223, 8};
  auto body = [](std::initializer_list<std::pair<std::size_t, Byte>> runs) {
    ByteVector out;
    for (const auto& [count, value] : runs) out.insert(out.end(), count, value);
    return out;
  };
  struct Row {
    const char* what;
    ByteVector body;
  };
  const Row rows[] = {
      {"ones after a few zero bytes", body({{9, 0x00}, {600, 0xFF}, {20, 0x55}})},
      {"zeros after mixed bytes", body({{10, 0x70}, {1, 0x36}, {1, 0x6C}, {7, 0x00}, {40, 0x24}, {300, 0x00}, {5, 0x7E}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ByteVector bytes = block_bytes(0xFF, row.body);
    std::vector<Pulse> pulses;
    append_block(pulses, bytes, 1000, kStandard, false);
    std::vector<TapeItem> items = decode_samples(render(pulses, 11025), 11025);
    ASSERT_EQ(data_of(items), std::vector<ByteVector>{bytes});
    EXPECT_EQ(std::get<DataBlock>(items[0]).checksum, ChecksumState::good);
  }
}

TEST(Decoder, BitsBeyondWhatTheSampleRateHoldsAreNeverClaimedGood) {
  // Zero bits of 259 T-states make a tone of 6.8 kHz: a recording at 22 050 Hz holds it,
  // one at 11 025 Hz (its band ends at 5.5 kHz) does not, and what it holds of the block
  // is no block. The same holds for pulses of one sample at 44 100 Hz in a recording at
  // a lower rate. Nothing read there may pass as good.
  const tape::TurboTimings kFast{1900, 550, 550, 259, 518, 1842, 8};
  ByteVector bytes = block_bytes(0xFF, random_bytes(300, 51));
  std::vector<Pulse> pulses;
  append_block(pulses, bytes, 300, kFast, false);
  std::vector<TapeItem> held = decode_samples(resample_down(render(pulses, 44100, 1.0, 1.0f), 2), 22050);
  EXPECT_EQ(data_of(held), std::vector<ByteVector>{bytes});
  for (const TapeItem& item : decode_samples(resample_down(render(pulses, 44100, 1.0, 1.0f), 4), 11025)) {
    if (const auto* block = std::get_if<DataBlock>(&item)) {
      EXPECT_EQ(block->checksum, ChecksumState::bad);
      EXPECT_NE(block->bytes, bytes);
    }
  }
}

TEST(Decoder, AHeaderFollowedByItsDataWithNoPauseGivesTwoBlocks) {
  std::vector<Pulse> pulses;
  std::vector<ByteVector> blocks{block_bytes(0x00, random_bytes(17, 7)), block_bytes(0xFF, random_bytes(90, 8))};
  append_block(pulses, blocks[0], 0);
  append_block(pulses, blocks[1], 0);
  std::vector<TapeItem> items = decode_samples(render(pulses, 44100), 44100);
  EXPECT_EQ(data_of(items), blocks);
  EXPECT_EQ(std::get<DataBlock>(items[0]).pause_ms, 0u);
}

TEST(Decoder, NoiseBetweenBlocksIsKeptAsPulsesAndNothingIsLost) {
  std::vector<Pulse> pulses;
  std::vector<ByteVector> blocks{block_bytes(0xFF, random_bytes(40, 3)), block_bytes(0xFF, random_bytes(40, 4))};
  append_block(pulses, blocks[0], 100);
  for (std::uint32_t i = 0; i < 200; ++i) pulses.push_back(Pulse{300 + (i * 7919) % 3000, i % 2 == 0});
  append_block(pulses, blocks[1], 100);
  std::vector<TapeItem> items = decode_samples(render(pulses, 44100), 44100);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<DataBlock>(items[0]).bytes, blocks[0]);
  const auto* stretch = std::get_if<PulseStretch>(&items[1]);
  ASSERT_NE(stretch, nullptr);
  EXPECT_GT(stretch->pulses.size(), 150u);
  EXPECT_EQ(std::get<DataBlock>(items[2]).bytes, blocks[1]);
}

std::vector<Byte> tzx_ids(const ByteVector& tzx) {
  EXPECT_TRUE(tape::read_tzx_header(tzx));
  tape::TzxWalker walker(ByteSpan(tzx).subspan(tape::kTzxHeaderSize));
  std::vector<Byte> ids;
  while (auto block = walker.next()) ids.push_back(block->id);
  EXPECT_FALSE(walker.truncated());
  return ids;
}

// A turbo loader's marker block: a pilot, two sync pulses far longer than the pilot's,
// and a few bits of pulses about one sample long at 44.1 kHz, with the next block's
// pilot right after it (no pause). Rendered clean, every bit is read and the block
// keeps how many bits of its byte were on the tape, into the TZX block it is written as.
struct MarkerCase {
  const char* name;
  Byte byte;
  unsigned used_bits;
  float offset = 0;  // added to every sample: both levels of the square wave above zero
};

const MarkerCase kMarkerCases[] = {
    {"one_clear_bit", 0x00, 1},
    {"a_clear_bit_then_a_set_bit", 0x40, 2},
    {"three_mixed_bits", 0xA0, 3},
    {"seven_bits", 0x5A, 7},
    {"both_levels_above_zero", 0xA0, 3, 0.6f},
};

class MarkerBlock : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerBlock, ReadsFromCleanSoundWithItsUsedBits) {
  const MarkerCase& c = GetParam();
  tape::TurboTimings marker{1950, 18113, 43118, 79, 158, 3211, static_cast<std::uint8_t>(c.used_bits)};
  std::vector<Pulse> pulses;
  bool level = false;
  auto put = [&](std::uint32_t length) {
    pulses.push_back(Pulse{length, level});
    level = !level;
  };
  for (unsigned i = 0; i < marker.pilot_pulses; ++i) put(marker.pilot);
  put(marker.sync1);
  put(marker.sync2);
  for (unsigned bit = 0; bit < c.used_bits; ++bit) {
    const std::uint32_t length = (c.byte << bit) & 0x80 ? marker.one : marker.zero;
    put(length);
    put(length);
  }
  const ByteVector after = block_bytes(0xFF, random_bytes(40, 3));
  append_block(pulses, after, 500);

  std::vector<float> samples = render(pulses, 44100);
  for (float& sample : samples) sample += c.offset;
  std::vector<TapeItem> items = decode_samples(samples, 44100);
  ASSERT_EQ(data_of(items), (std::vector<ByteVector>{ByteVector{c.byte}, after}));
  const auto& block = std::get<DataBlock>(items[0]);
  EXPECT_EQ(block.used_bits, c.used_bits);
  EXPECT_EQ(block.checksum, ChecksumState::bad);  // one byte has no checksum
  EXPECT_FALSE(block.standard_speed);
  // Each edge is placed to within a sample (79 T-states) or so.
  EXPECT_NEAR(block.timings.sync1, marker.sync1, 160);
  EXPECT_NEAR(block.timings.sync2, marker.sync2, 160);
  EXPECT_EQ(block.timings.pilot_pulses, marker.pilot_pulses);
  const auto& next = std::get<DataBlock>(items[1]);
  EXPECT_EQ(next.checksum, ChecksumState::good);
  EXPECT_EQ(std::get<DataBlock>(items[1]).timings.pilot_pulses, 3223u);

  ByteVector tzx = tzx_of({items[0]}, 79);
  ASSERT_EQ(tzx_ids(tzx), std::vector<Byte>{tape::kTzxTurboSpeed});
  // The turbo block's "bits used in the last byte" lies at 0x0C of its body.
  const std::size_t body = tape::kTzxHeaderSize + 1;
  EXPECT_EQ(tzx[body + 0x0C], c.used_bits);
  EXPECT_EQ(tzx[body + tape::kTurboHeaderSize], c.byte);
}

INSTANTIATE_TEST_SUITE_P(Decoder, MarkerBlock, ::testing::ValuesIn(kMarkerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A long pulse after a tone that no bits follow is no block: every pulse is kept.
TEST(Decoder, ALongPulseAfterAToneWithNoBitsStaysPulses) {
  std::vector<Pulse> pulses;
  for (int i = 0; i < 500; ++i) pulses.push_back(Pulse{1950, i % 2 == 0});
  pulses.push_back(Pulse{18113, true});
  pulses.push_back(Pulse{43118, false});
  pulses.push_back(Pulse{20000, true});
  pulses.push_back(Pulse{3500000, false});
  std::vector<TapeItem> items = decode_pulses(pulses);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<PulseStretch>(items[0]).pulses.size(), pulses.size());
}

TEST(Decoder, TzxHoldsStandardTurboAndPureDataBlocks) {
  DataBlock standard;
  standard.standard_speed = true;
  standard.bytes = block_bytes(0xFF, {1, 2, 3});
  standard.pause_ms = 1234;
  DataBlock turbo = standard;
  turbo.standard_speed = false;
  turbo.timings = BlockTimings{1500.4, 400, 450, 520.6, 1040, 2000};
  DataBlock pure = turbo;
  pure.timings.pilot_pulses = 0;
  std::vector<TapeItem> items{standard, turbo, pure};
  ByteVector tzx = tzx_of(items, 79);
  EXPECT_EQ(tzx_ids(tzx), (std::vector<Byte>{tape::kTzxStandardSpeed, tape::kTzxTurboSpeed, tape::kTzxPureData}));
  std::vector<Byte> planned;
  for (const TapeItem& item : items)
    for (const TzxBlockPlan& block : tzx_blocks_of(item, 79)) planned.push_back(block.id);
  EXPECT_EQ(planned, tzx_ids(tzx));
  // 0x10: pause, length, data
  EXPECT_EQ(get_le16(tzx, tape::kTzxHeaderSize + 1), 1234);
  // 0x11: the measured timings, rounded
  std::size_t turbo_at = tape::kTzxHeaderSize + 1 + 4 + 5;
  EXPECT_EQ(tzx[turbo_at], tape::kTzxTurboSpeed);
  EXPECT_EQ(get_le16(tzx, turbo_at + 1), 1500);
  EXPECT_EQ(get_le16(tzx, turbo_at + 1 + 6), 521);
  EXPECT_EQ(get_le16(tzx, turbo_at + 1 + 10), 2000);
  // 0x14: the bit lengths and the pause
  std::size_t pure_at = turbo_at + 1 + tape::kTurboHeaderSize + 5;
  EXPECT_EQ(tzx[pure_at], tape::kTzxPureData);
  EXPECT_EQ(get_le16(tzx, pure_at + 1), 521);
  EXPECT_EQ(get_le16(tzx, pure_at + 3), 1040);
  EXPECT_EQ(get_le16(tzx, pure_at + 6), 1234);
}

TEST(Decoder, StretchesAreWrittenAsWhatTheyHoldAndPlayBackToTheirPulses) {
  auto stretch_of = [](const std::vector<std::uint32_t>& lengths, std::uint32_t pause_ms) {
    PulseStretch stretch;
    bool high = false;
    for (std::uint32_t length : lengths) {
      stretch.pulses.push_back(Pulse{length, high});
      high = !high;
    }
    stretch.pause_ms = pause_ms;
    return stretch;
  };
  std::vector<std::uint32_t> tone_and_long_pulses;
  for (std::uint32_t i = 0; i < 3211; ++i) tone_and_long_pulses.push_back(1950 + (i * 37) % 80 - 40);
  tone_and_long_pulses.insert(tone_and_long_pulses.end(), {18113, 43118});
  std::vector<std::uint32_t> noise;
  for (std::uint32_t i = 0; i < 600; ++i) noise.push_back(300 + (i * 7919) % 3000);
  std::vector<std::uint32_t> buzz;
  for (std::uint32_t i = 0; i < 400; ++i) buzz.push_back(i % 2 == 0 ? 100 : 300);
  std::vector<std::uint32_t> silence_between{700, 250000, 700};
  struct Case {
    const char* what;
    std::vector<std::uint32_t> lengths;
    std::uint32_t pause_ms;
    std::vector<Byte> ids;
  } cases[] = {
      // The tone in two parts: its mean rounded down, and one T-state longer, so that it
      // lasts as long as it did.
      {"a tone and two long pulses are a pure tone and a pulse sequence", tone_and_long_pulses, 0,
       {tape::kTzxPureTone, tape::kTzxPureTone, tape::kTzxPulseSequence}},
      {"many pulses of all lengths are a CSW recording, smaller than samples", noise, 300, {tape::kTzxCswRecording}},
      {"many pulses of a few samples each are a direct recording", buzz, 0, {tape::kTzxDirectRecording}},
      {"a pulse too long for a sequence goes into a CSW recording", silence_between, 0, {tape::kTzxCswRecording}},
      {"a pause after a pulse sequence is a pause block", {700, 800, 900}, 500,
       {tape::kTzxPulseSequence, tape::kTzxPause}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PulseStretch stretch = stretch_of(c.lengths, c.pause_ms);
    ByteVector tzx = tzx_of({stretch}, 79);
    EXPECT_EQ(tzx_ids(tzx), c.ids);
    // The plan that info shows names the same blocks, and between them every pulse.
    std::vector<Byte> planned;
    std::size_t planned_pulses = 0;
    for (const TzxBlockPlan& block : tzx_blocks_of(stretch, 79)) {
      planned.push_back(block.id);
      planned_pulses += block.pulses;
    }
    EXPECT_EQ(planned, c.ids);
    EXPECT_EQ(planned_pulses, c.lengths.size());
    // Played back, each pulse has its length within what the recording resolves (a tone
    // within its tolerance, samples within one of 79 T-states), and the whole lasts as
    // long, give or take a sample.
    PulseRecorder played;
    ASSERT_TRUE(render_tape(tzx, TapeKind::tzx, played));
    ASSERT_GE(played.pulses.size(), c.lengths.size());
    std::uint64_t expected_total = 0, played_total = 0;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_NEAR(played.pulses[i].tstates, c.lengths[i], std::max(0.05 * c.lengths[i], 2 * 79.0)) << "pulse " << i;
      expected_total += c.lengths[i];
      played_total += played.pulses[i].tstates;
    }
    EXPECT_NEAR(static_cast<double>(played_total), static_cast<double>(expected_total), 2 * 79.0);
  }
}

TEST(Decoder, KeepRawWritesTheBytesAsRead) {
  DataBlock block;
  block.standard_speed = true;
  block.bytes = {0xFF, 0x01, 0xFE};
  block.raw_bytes = {0xFF, 0x03, 0xFE};
  block.checksum = ChecksumState::repaired;
  ByteVector repaired = tzx_of({block}, 79, false);
  ByteVector raw = tzx_of({block}, 79, true);
  EXPECT_EQ(repaired[tape::kTzxHeaderSize + 6], 0x01);
  EXPECT_EQ(raw[tape::kTzxHeaderSize + 6], 0x03);
}

}  // namespace
}  // namespace zx::audio
