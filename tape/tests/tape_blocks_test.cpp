#include "tape/tape_blocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tape/tests/tape_builder.h"

namespace zx::tape {
namespace {

using ::testing::HasSubstr;
using testing::counting_bytes;
using testing::tap_data;
using testing::TapBuilder;
using testing::TzxBuilder;

TzxReadOptions expanding(std::uint64_t limit) {
  TzxReadOptions options;
  options.expand_loops = true;
  options.expansion_limit = limit;
  return options;
}

// A loop of many tiny blocks holds little data but one record per block: the limit
// counts the records, so the expansion stops before anything of it is allocated.
TEST(LoopExpansion, NestedLoopsOfTinyBlocksStopAtTheLimitBeforeExpanding) {
  const ByteVector one_byte{0xFF};
  ByteVector tzx = TzxBuilder().loop_start(16383).loop_start(65535).pure_data(one_byte).loop_end().loop_end().bytes();
  ASSERT_LE(tzx.size(), 40u);
  auto read = read_tzx_blocks(tzx, expanding(TzxReadOptions{}.expansion_limit));
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), HasSubstr("the loop at block 1 expands beyond 1073741824 bytes, the limit of loop "
                                      "expansion (16383 repetitions of 65535 blocks"));
}

TEST(LoopExpansion, EachRepeatedBlockCountsItsDataAndItsRecord) {
  const ByteVector block = tap_data(0xFF, counting_bytes(4));  // 6 bytes
  const std::uint64_t one_copy = block.size() + kExpandedBlockCost;
  struct Case {
    const char* what;
    ByteVector tzx;
    std::uint64_t limit;
    std::size_t blocks;  // after expansion; 0 where the expansion fails
  } cases[] = {
      {"two copies of one block fit a limit of exactly their cost",
       TzxBuilder().loop_start(3).standard(block).loop_end().bytes(), 2 * one_copy, 3},
      {"a byte less and the loop fails", TzxBuilder().loop_start(3).standard(block).loop_end().bytes(),
       2 * one_copy - 1, 0},
      {"a loop of one repetition costs nothing", TzxBuilder().loop_start(1).standard(block).loop_end().bytes(), 0, 1},
      {"an empty loop costs nothing", TzxBuilder().loop_start(60000).loop_end().standard(block).bytes(), 0, 1},
      {"two loops share one limit",
       TzxBuilder().loop_start(2).standard(block).loop_end().loop_start(2).standard(block).loop_end().bytes(),
       2 * one_copy, 4},
      {"the second of two loops passes the shared limit",
       TzxBuilder().loop_start(2).standard(block).loop_end().loop_start(2).standard(block).loop_end().bytes(),
       2 * one_copy - 1, 0},
      {"an outer loop repeats the inner loop's copies",
       TzxBuilder().loop_start(2).loop_start(3).standard(block).loop_end().loop_end().bytes(), 2 * one_copy + 3 * one_copy,
       6},
      {"and counts them against the limit",
       TzxBuilder().loop_start(2).loop_start(3).standard(block).loop_end().loop_end().bytes(),
       2 * one_copy + 3 * one_copy - 1, 0},
  };
  for (const auto& c : cases) {
    auto read = read_tzx_blocks(c.tzx, expanding(c.limit));
    if (c.blocks == 0) {
      ASSERT_FALSE(read) << c.what;
      EXPECT_THAT(read.error(), HasSubstr("expands beyond " + std::to_string(c.limit) + " bytes")) << c.what;
    } else {
      ASSERT_TRUE(read) << c.what << ": " << read.error();
      EXPECT_EQ(read->blocks.size(), c.blocks) << c.what;
    }
  }
}

// A block of length 0 is a block: the blocks after it are read, and it goes through a
// TZX file (as a standard speed block of no data) and back to the same TAP bytes.
TEST(EmptyBlocks, ABlockOfLengthZeroMidTapeIsReadPastAndKept) {
  const ByteVector before = TapBuilder().block(0xFF, counting_bytes(5)).bytes();
  const ByteVector after = TapBuilder().block(0x42, counting_bytes(7, 3)).bytes();
  const ByteVector empty{0, 0};
  struct Case {
    const char* what;
    ByteVector tap;
    std::vector<std::size_t> sizes;  // of each block's data
  } cases[] = {
      {"between two blocks", TapBuilder().raw(before).raw(empty).raw(after).bytes(), {7, 0, 9}},
      {"two in a row", TapBuilder().raw(before).raw(empty).raw(empty).raw(after).bytes(), {7, 0, 0, 9}},
      {"at the end", TapBuilder().raw(before).raw(empty).bytes(), {7, 0}},
  };
  for (const Case& c : cases) {
    auto read = read_tap_blocks(c.tap);
    ASSERT_TRUE(read) << c.what << ": " << read.error();
    EXPECT_TRUE(read->warnings.empty()) << c.what << ": " << read->warnings.front().text;
    std::vector<std::size_t> sizes;
    for (const TapeBlock& b : read->blocks) sizes.push_back(b.data.size());
    EXPECT_EQ(sizes, c.sizes) << c.what;
    EXPECT_EQ(write_tap(read->blocks), c.tap) << c.what;
    EXPECT_EQ(join_pieces(tap_pieces(read->blocks)), c.tap) << c.what;

    const ByteVector tzx = join_pieces(tzx_pieces(read->blocks));
    EXPECT_EQ(write_tzx(read->blocks), tzx) << c.what;
    auto again = read_tzx_blocks(tzx);
    ASSERT_TRUE(again) << c.what << ": " << again.error();
    EXPECT_TRUE(again->warnings.empty()) << c.what << ": " << again->warnings.front().text;
    EXPECT_EQ(write_tap(again->blocks), c.tap) << c.what;
  }
  // A turbo block of no data is not a TAP block: it is named, not carried.
  auto turbo = read_tzx_blocks(TzxBuilder().turbo(ByteVector{}).standard(tap_data(0xFF, counting_bytes(5))).bytes());
  ASSERT_TRUE(turbo);
  ASSERT_EQ(turbo->blocks.size(), 1u);
  ASSERT_EQ(turbo->warnings.size(), 1u);
  EXPECT_THAT(turbo->warnings[0].text, HasSubstr("holds no data: not converted"));
}

}  // namespace
}  // namespace zx::tape
