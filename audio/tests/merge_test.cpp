// Merging channels and takes block by block.
#include <gtest/gtest.h>

#include "audio/merge.h"
#include "audio/tests/tape_sound.h"

namespace zx::audio {
namespace {

using namespace testing;

DataBlock reading(ByteVector bytes, ChecksumState state, double confidence, std::uint64_t start = 0,
                  unsigned source = 0) {
  DataBlock block;
  block.bytes = std::move(bytes);
  block.checksum = state;
  block.confidence = confidence;
  block.start = start;
  block.end = start + 1000;
  block.source = source;
  return block;
}

const ByteVector kGood = block_bytes(0xFF, {1, 2, 3, 4});
const ByteVector kBad = {0xFF, 1, 2, 7, 4, 0xFB};  // same length, third body byte wrong

TEST(Merge, EachBlockComesFromATakeWhoseChecksumIsGood) {
  ByteVector header = block_bytes(0x00, {9, 9});
  std::vector<TapeItem> first{reading(header, ChecksumState::good, 1), reading(kBad, ChecksumState::bad, 0.9)};
  // The second take has a stray block before, and reads the data block well.
  std::vector<TapeItem> second{reading({0xFF, 0xFF}, ChecksumState::bad, 0.1, 0, 1),
                               reading(header, ChecksumState::bad, 0.5, 0, 1),
                               reading(kGood, ChecksumState::good, 0.6, 0, 1)};
  auto merged = merge_decodings({first, second}, MergeClock::separate);
  ASSERT_EQ(data_of(merged), (std::vector<ByteVector>{header, kGood}));
  EXPECT_EQ(std::get<DataBlock>(merged[0]).source, 0u);
  EXPECT_EQ(std::get<DataBlock>(merged[1]).source, 1u);
}

TEST(Merge, ThreeBadTakesVoteByteByByte) {
  ByteVector a = kGood, b = kGood, c = kGood;
  a[1] ^= 0x10;  // each take wrong in another byte
  b[2] ^= 0x01;
  c[3] ^= 0x80;
  std::vector<std::vector<TapeItem>> takes{{reading(a, ChecksumState::bad, 0.5)},
                                           {reading(b, ChecksumState::bad, 0.5)},
                                           {reading(c, ChecksumState::bad, 0.5)}};
  auto merged = merge_decodings(takes, MergeClock::separate);
  const auto& block = std::get<DataBlock>(merged.at(0));
  EXPECT_EQ(block.checksum, ChecksumState::voted);
  EXPECT_EQ(block.bytes, kGood);
}

TEST(Merge, ABlockOnlyTheOtherChannelHoldsGoesInByItsTime) {
  ByteVector early = block_bytes(0xFF, {1}), late = block_bytes(0xFF, {3});
  std::vector<TapeItem> left{reading(early, ChecksumState::good, 1, 0), reading(late, ChecksumState::good, 1, 9000)};
  std::vector<TapeItem> right{reading(block_bytes(0xFF, {2}), ChecksumState::good, 1, 4000, 1)};
  auto merged = merge_decodings({left, right}, MergeClock::shared);
  EXPECT_EQ(data_of(merged), (std::vector<ByteVector>{early, block_bytes(0xFF, {2}), late}));
}

TEST(Merge, WithoutAGoodTakeTheMostConfidentReadingStays) {
  std::vector<std::vector<TapeItem>> takes{{reading(kBad, ChecksumState::bad, 0.4)},
                                           {reading(kBad, ChecksumState::bad, 0.8, 0, 1)}};
  auto merged = merge_decodings(takes, MergeClock::separate);
  const auto& block = std::get<DataBlock>(merged.at(0));
  EXPECT_EQ(block.checksum, ChecksumState::bad);
  EXPECT_EQ(block.source, 1u);
}

TEST(Merge, AChannelsBlockReplacesTheOtherChannelsStretchAtTheSameTime) {
  PulseStretch stretch;
  stretch.start = 2000;
  stretch.pulses = {Pulse{800, true}, Pulse{900, false}};
  stretch.pause_ms = 700;
  ByteVector last = block_bytes(0xFF, {6, 7});
  std::vector<TapeItem> left{reading(kGood, ChecksumState::good, 1, 0), stretch,
                             reading(last, ChecksumState::good, 1, 5000)};
  std::vector<TapeItem> right{reading(kGood, ChecksumState::good, 1, 0, 1),
                              reading(block_bytes(0xFF, {5}), ChecksumState::good, 1, 2100, 1)};
  auto merged = merge_decodings({left, right}, MergeClock::shared);
  ASSERT_EQ(merged.size(), 3u);
  const auto& stand_in = std::get<DataBlock>(merged[1]);
  EXPECT_EQ(stand_in.bytes, block_bytes(0xFF, {5}));
  EXPECT_EQ(stand_in.pause_ms, 700u);
  EXPECT_EQ(std::get<DataBlock>(merged[2]).bytes, last);
  // Separate takes share no clock: the stretch stays.
  auto separate = merge_decodings({left, right}, MergeClock::separate);
  EXPECT_TRUE(std::holds_alternative<PulseStretch>(separate.at(1)));
}

}  // namespace
}  // namespace zx::audio
