#include <gtest/gtest.h>

#include <string>

#include "tape/tests/tape_builder.h"
#include "tape/tzx_describe.h"

namespace zx::tape {
namespace {

using testing::tap_data;
using testing::TzxBuilder;

std::string text_of(ByteSpan bytes) { return std::string(bytes.begin(), bytes.end()); }

// The blocks of a TZX file, each as the walker gives it.
std::vector<TzxBlock> blocks_of(const ByteVector& file) {
  std::vector<TzxBlock> blocks;
  TzxWalker walker(ByteSpan(file).subspan(kTzxHeaderSize));
  while (auto block = walker.next()) blocks.push_back(*block);
  return blocks;
}

TEST(TzxDescribe, EachBlockSaysItsOwnFields) {
  const ByteVector file = TzxBuilder()
                              .standard(tap_data(0xFF, ByteVector{1, 2}), 1234)
                              .pure_tone(2168, 3223)
                              .pulses(3)
                              .pause(500)
                              .group_start("Loader")
                              .jump(-2)
                              .loop_start(7)
                              .call({3, -1})
                              .message(5, "Hello")
                              .signal_level(1)
                              .bytes();
  const auto blocks = blocks_of(file);
  ASSERT_EQ(blocks.size(), 10u);
  const auto standard = tzx_block_fields(blocks[0]);
  EXPECT_EQ(standard.pause, 1234);
  const auto tone = tzx_block_fields(blocks[1]);
  EXPECT_EQ(tone.pulse_length, 2168);
  EXPECT_EQ(tone.pulses, 3223);
  EXPECT_EQ(tzx_block_fields(blocks[2]).pulses, 3);
  EXPECT_EQ(tzx_block_fields(blocks[3]).pause, 500);
  EXPECT_EQ(text_of(*tzx_block_fields(blocks[4]).name), "Loader");
  EXPECT_EQ(tzx_block_fields(blocks[5]).jump, -2);
  EXPECT_EQ(tzx_block_fields(blocks[6]).repetitions, 7);
  EXPECT_EQ(*tzx_block_fields(blocks[7]).calls, (std::vector<std::int16_t>{3, -1}));
  const auto message = tzx_block_fields(blocks[8]);
  EXPECT_EQ(message.seconds, 5);
  EXPECT_EQ(text_of(*message.text), "Hello");
  EXPECT_EQ(tzx_block_fields(blocks[9]).level, 1);
  // A block says only what it holds.
  EXPECT_FALSE(standard.jump || standard.text || standard.selections);
}

TEST(TzxDescribe, SelectAndArchiveInfoListTheirEntries) {
  const ByteVector file = TzxBuilder().select({"Part one", "Part two"}).archive_info("Game").bytes();
  const auto blocks = blocks_of(file);
  ASSERT_EQ(blocks.size(), 2u);
  const auto selections = tzx_selections(blocks[0].body);
  ASSERT_EQ(selections.size(), 2u);
  EXPECT_EQ(selections[0].jump, 1);
  EXPECT_EQ(text_of(selections[1].text), "Part two");
  const auto texts = tzx_archive_texts(blocks[1].body);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].type, 0x00);
  EXPECT_EQ(text_of(texts[0].text), "Game");
}

// A count larger than the entries that follow: the list stops at the body's end, and a
// body too short for a field leaves the field out, never reads past it.
TEST(TzxDescribe, ShortBodiesGiveWhatTheyHoldAndNoMore) {
  const ByteVector overcounted{0x10, 0x00, 5, 0x01, 0x00, 3, 'a', 'b', 'c', 0x02, 0x00, 9, 'x'};
  const auto selections = tzx_selections(overcounted);
  ASSERT_EQ(selections.size(), 1u);
  EXPECT_EQ(text_of(selections[0].text), "abc");
  EXPECT_TRUE(tzx_archive_texts(ByteVector{0x01}).empty());
  const ByteVector one_byte{0x07};
  EXPECT_FALSE(tzx_block_fields(TzxBlock{0, kTzxPureTone, one_byte}).pulse_length);
  EXPECT_FALSE(tzx_block_fields(TzxBlock{0, kTzxTurboSpeed, one_byte}).pause);
  EXPECT_EQ(tzx_block_fields(TzxBlock{0, kTzxGeneralized, one_byte}).pause, 0);
}

}  // namespace
}  // namespace zx::tape
