// The pulse stage: blocks read straight from pulses, as CSW, PZX and TZX pulse-level
// blocks give them.
#include <gtest/gtest.h>

#include "audio/decoder.h"
#include "audio/tests/tape_sound.h"

namespace zx::audio {
namespace {

using namespace testing;

TEST(PulseDecoder, BlocksAndPausesComeStraightFromPulses) {
  std::vector<Pulse> pulses;
  std::vector<ByteVector> blocks{block_bytes(0x00, random_bytes(17, 1)), block_bytes(0xFF, random_bytes(500, 2))};
  append_block(pulses, blocks[0], 1000);
  append_block(pulses, blocks[1], 250);
  std::vector<TapeItem> items = decode_pulses(pulses);
  ASSERT_EQ(data_of(items), blocks);
  const auto& header = std::get<DataBlock>(items[0]);
  EXPECT_TRUE(header.standard_speed);
  EXPECT_EQ(header.checksum, ChecksumState::good);
  EXPECT_EQ(header.start, 0u);
  EXPECT_EQ(header.pause_ms, 1000u);
  EXPECT_EQ(header.timings.pilot_pulses, 8063u);
  EXPECT_DOUBLE_EQ(header.timings.pilot, 2168);
  EXPECT_DOUBLE_EQ(header.confidence, 1.0);
  EXPECT_EQ(std::get<DataBlock>(items[1]).pause_ms, 250u);
}

// The ways a pulse train goes wrong that the decoder mends itself.
struct TrainCase {
  const char* name;
  void (*spoil)(std::vector<Pulse>&);
};

const TrainCase kTrainCases[] = {
    // A spike splits a bit pulse into three; the three are one pulse again.
    {"a_spike_in_a_bit_pulse",
     [](std::vector<Pulse>& p) {
       std::size_t at = 3223 + 2 + 41;
       std::uint32_t whole = p[at].tstates;
       p[at].tstates = whole / 2 - 60;
       p.insert(p.begin() + static_cast<std::ptrdiff_t>(at) + 1, {Pulse{120, !p[at].high}, Pulse{whole - whole / 2 - 60, p[at].high}});
     }},
    // The last edge of the block is lost in the pause: the last pulse counts twice.
    {"the_trailing_edge_is_lost",
     [](std::vector<Pulse>& p) {
       std::uint32_t pause = p.back().tstates;
       p.pop_back();
       p.back().tstates += pause;
     }},
    // A band too narrow for the sync pulses: the slicer merged them into one.
    {"the_sync_pulses_merged",
     [](std::vector<Pulse>& p) {
       p[3223].tstates += p[3224].tstates;
       p.erase(p.begin() + 3224);
     }},
    // A dropout of 20 ms late in the pilot: 110 pilot pulses are left before the sync.
    {"a_dropout_late_in_the_pilot",
     [](std::vector<Pulse>& p) {
       const std::size_t lost = 3223 - 110;
       p.erase(p.begin() + 1, p.begin() + static_cast<std::ptrdiff_t>(lost));
       p[0].tstates = 20 * kTstatesPerSecond / 1000;
     }},
    // Each high pulse longer and each low one shorter by the same amount.
    {"an_asymmetric_slicer",
     [](std::vector<Pulse>& p) {
       for (Pulse& pulse : p) pulse.tstates = pulse.high ? pulse.tstates + 200 : pulse.tstates - 200;
     }},
};

class SpoiltTrain : public ::testing::TestWithParam<TrainCase> {};

TEST_P(SpoiltTrain, StillReadsTheBlock) {
  ByteVector bytes = block_bytes(0xFF, random_bytes(64, 9));
  std::vector<Pulse> pulses;
  append_block(pulses, bytes, 500);
  GetParam().spoil(pulses);
  std::vector<TapeItem> items = decode_pulses(pulses);
  EXPECT_EQ(data_of(items), std::vector<ByteVector>{bytes});
}

INSTANTIATE_TEST_SUITE_P(PulseDecoder, SpoiltTrain, ::testing::ValuesIn(kTrainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PulseDecoder, ADirectRecordingOfABlockReadsBackToTheBlock) {
  ByteVector bytes = block_bytes(0xFF, random_bytes(200, 21));
  std::vector<Pulse> pulses;
  append_block(pulses, bytes, 100);
  tape::DirectRecordingBuilder builder(79);
  for (const Pulse& pulse : pulses) builder.add(pulse.tstates, pulse.high);
  ByteVector tzx_block;
  builder.append_to(tzx_block, 0);
  auto back = direct_recording_pulses(ByteSpan(tzx_block).subspan(1));
  ASSERT_TRUE(back);
  EXPECT_EQ(data_of(decode_pulses(*back)), std::vector<ByteVector>{bytes});
  // A body cut short is refused, not read past its end.
  EXPECT_FALSE(direct_recording_pulses(ByteSpan(tzx_block).subspan(1, tzx_block.size() - 2)));
  EXPECT_FALSE(direct_recording_pulses(ByteSpan(tzx_block).subspan(1, 5)));
}

TEST(PulseDecoder, ABlockThatBreaksOffIsMarkedCutAndNotRepaired) {
  // Zero bytes: the part before the dropout XORs to 0, yet it is not the block.
  ByteVector bytes = block_bytes(0xFF, ByteVector(100, 0x00));
  std::vector<Pulse> pulses;
  append_block(pulses, bytes, 500);
  // A dropout of 5 ms in byte 50: the level holds, then the bits go on with no pilot.
  std::size_t at = 3223 + 2 + 50 * 16;
  pulses[at].tstates += 5 * kTstatesPerSecond / 1000;
  std::vector<TapeItem> items = decode_pulses(pulses);
  ASSERT_GE(items.size(), 2u);
  const auto& block = std::get<DataBlock>(items[0]);
  EXPECT_TRUE(block.cut);
  EXPECT_EQ(block.checksum, ChecksumState::bad);
  EXPECT_TRUE(block.repairs.empty());
  EXPECT_EQ(ByteVector(block.bytes.begin(), block.bytes.begin() + 50), ByteVector(bytes.begin(), bytes.begin() + 50));
  // What came after the dropout is kept.
  EXPECT_TRUE(std::holds_alternative<PulseStretch>(items[1]));
}

TEST(PulseDecoder, APilotRightAfterABlockStartsTheNextBlockWhereItBegins) {
  // With no pause between, the next block's pilot is seen as it comes only where its
  // pulse pairs are clearly longer than twice the block's own pilot pulse. A pilot not
  // that long reads as bits at first, and one just long enough has its first pairs
  // pushed below by noise; either way the tone, of neither bit length, is no part of
  // the block.
  struct Case {
    const char* what;
    std::uint16_t pilot;
    double noise_db;  // 0: clean
  } cases[] = {
      {"a pilot shorter than twice the block's", 1950, 0},
      {"a pilot just long enough, in noise", 1984, 10},
      {"a pilot a little longer, in more noise", 2000, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ByteVector> blocks{block_bytes(0xFF, random_bytes(120, 41)), block_bytes(0xFF, random_bytes(60, 42))};
    const tape::TurboTimings next{c.pilot, 500, 550, 600, 1200, 3211, 8};
    std::vector<Pulse> pulses;
    append_block(pulses, blocks[0], 0);
    append_block(pulses, blocks[1], 300, next, false);
    for (bool from_sound : {false, true}) {
      if (!from_sound && c.noise_db > 0) continue;
      SCOPED_TRACE(from_sound ? "sound" : "pulses");
      std::vector<TapeItem> items;
      if (from_sound) {
        std::vector<float> samples = render(pulses, 44100);
        if (c.noise_db > 0) add_noise(samples, c.noise_db);
        items = decode_samples(samples, 44100);
      } else {
        items = decode_pulses(pulses);
      }
      ASSERT_EQ(data_of(items), blocks);
      const auto& first = std::get<DataBlock>(items[0]);
      EXPECT_EQ(first.checksum, ChecksumState::good);
      EXPECT_FALSE(first.cut);
      EXPECT_EQ(first.pause_ms, 0u);
    }
  }
}

TEST(PulseDecoder, ABlockOfOneByteIsKeptButNeverGood) {
  std::vector<Pulse> pulses;
  append_block(pulses, ByteVector{0x00}, 100);
  std::vector<TapeItem> items = decode_pulses(pulses);
  ASSERT_EQ(data_of(items), std::vector<ByteVector>{ByteVector{0x00}});
  EXPECT_EQ(std::get<DataBlock>(items[0]).checksum, ChecksumState::bad);
}

TEST(PulseDecoder, PulsesWithNoBlockBecomeAStretchThatKeepsEveryPulse) {
  std::vector<Pulse> pulses;
  for (std::uint32_t i = 0; i < 100; ++i) pulses.push_back(Pulse{500 + i * 37, i % 2 == 1});
  std::vector<TapeItem> items = decode_pulses(pulses);
  ASSERT_EQ(items.size(), 1u);
  const auto& stretch = std::get<PulseStretch>(items[0]);
  EXPECT_EQ(stretch.start, 0u);
  ASSERT_EQ(stretch.pulses.size(), pulses.size());
  for (std::size_t i = 0; i < pulses.size(); ++i) EXPECT_EQ(stretch.pulses[i].tstates, pulses[i].tstates);
}

TEST(PulseDecoder, APilotToneWithNoDataIsKeptNotDropped) {
  std::vector<Pulse> pulses;
  for (int i = 0; i < 500; ++i) pulses.push_back(Pulse{2168, i % 2 == 0});
  pulses.push_back(Pulse{667, true});
  pulses.push_back(Pulse{735, false});
  pulses.push_back(Pulse{855, true});
  pulses.push_back(Pulse{35000, false});
  std::vector<TapeItem> items = decode_pulses(pulses);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<PulseStretch>(items[0]).pulses.size(), pulses.size());
}

TEST(PulseDecoder, ABadBlockIsRepairedOrKeptRawAsAsked) {
  ByteVector bytes = block_bytes(0xFF, random_bytes(100, 4));
  std::vector<Pulse> pulses;
  append_block(pulses, bytes, 500);
  // Byte 10's most significant bit: a 1 (two 1710 pulses) read as a 0, barely; or a 0
  // read as a 1, barely.
  std::size_t first = 3223 + 2 + 10 * 16;
  bool was_one = (bytes[10] & 0x80) != 0;
  pulses[first].tstates = pulses[first + 1].tstates = was_one ? 1250 : 1320;
  PulseDecodeOptions raw;
  raw.repair = false;
  std::vector<TapeItem> unrepaired = decode_pulses(pulses, raw);
  const auto& kept = std::get<DataBlock>(unrepaired[0]);
  EXPECT_EQ(kept.checksum, ChecksumState::bad);
  EXPECT_NE(kept.bytes, bytes);

  std::vector<TapeItem> repaired = decode_pulses(pulses);
  const auto& fixed = std::get<DataBlock>(repaired[0]);
  EXPECT_EQ(fixed.checksum, ChecksumState::repaired);
  EXPECT_EQ(fixed.bytes, bytes);
  EXPECT_EQ(fixed.raw_bytes, kept.bytes);
  ASSERT_EQ(fixed.repairs.size(), 1u);
  EXPECT_EQ(fixed.repairs[0].byte, 10u);
  EXPECT_EQ(fixed.repairs[0].bit, 7u);
}

}  // namespace
}  // namespace zx::audio
