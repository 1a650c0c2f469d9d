#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tape/tap.h"
#include "tape/tap_to_tzx.h"
#include "tape/tests/tape_builder.h"
#include "tape/tzx.h"
#include "tape/tzx_to_tap.h"

namespace zx::tape {
namespace {

using ::testing::ElementsAreArray;
using testing::counting_bytes;
using testing::tap_data;
using testing::TapBuilder;
using testing::TzxBuilder;

TzxToTapResult to_tap(const TzxBuilder& tzx, ByteVector& tap) {
  VectorSink sink;
  TzxToTapResult result = convert_tzx_blocks(ByteSpan(tzx.bytes()).subspan(kTzxHeaderSize), sink);
  tap = sink.bytes();
  return result;
}

TEST(TzxToTap, StandardBlocksBecomeTheirTapBlocksWithoutWarnings) {
  const ByteVector header = tap_data(0x00, encode_tape_header(make_tape_header(kCode, "abc", 2, 32768, 32768)));
  const ByteVector data = tap_data(0xFF, ByteVector{0x41, 0x42});
  const ByteVector bad_checksum{0xFF, 1, 2, 3, 0x77};  // copied as it is: nothing is checked
  TzxBuilder tzx;
  tzx.standard(header, 1000).standard(data, 0).standard(bad_checksum, 65535);
  ByteVector tap;
  TzxToTapResult result = to_tap(tzx, tap);
  EXPECT_EQ(result.blocks, 3u);
  EXPECT_EQ(result.warnings, 0u);
  EXPECT_FALSE(result.truncated);
  ByteVector expected;
  for (const ByteVector* block : {&header, &data, &bad_checksum}) {
    append_le16(expected, static_cast<std::uint32_t>(block->size()));
    append_bytes(expected, *block);
  }
  EXPECT_THAT(tap, ElementsAreArray(expected));
}

TEST(TzxToTap, HeaderOnlyFileGivesNothing) {
  ByteVector tap;
  TzxToTapResult result = to_tap(TzxBuilder(), tap);
  EXPECT_EQ(result.blocks, 0u);
  EXPECT_TRUE(tap.empty());
  EXPECT_FALSE(result.truncated);
}

// Each row: the blocks of a file, the warnings they raise, how many TAP blocks they
// write (each data field here is 5 bytes, so a TAP block is 7).
TEST(TzxToTap, EachBlockKindRaisesItsWarning) {
  const ByteVector five = tap_data(0xFF, counting_bytes(3));
  const ByteVector over_64k = counting_bytes(70000);
  const ByteVector just_fits = counting_bytes(65535);
  struct Case {
    const char* what;
    std::function<void(TzxBuilder&)> add;
    unsigned warnings;
    std::size_t blocks;
    std::size_t tap_size;
  } cases[] = {
      {"turbo block is converted with a warning", [&](TzxBuilder& b) { b.turbo(five); }, kCustomLoadingConverted,
       1, 7},
      {"turbo block of 70000 bytes writes nothing",
       [&](TzxBuilder& b) { b.turbo(over_64k); }, kCustomLoadingConverted | kOver64kNotConverted, 1, 0},
      {"turbo block of 65535 bytes still fits", [&](TzxBuilder& b) { b.turbo(just_fits); },
       kCustomLoadingConverted, 1, 2 + 65535},
      {"pure data block is converted with a warning", [&](TzxBuilder& b) { b.pure_data(five); },
       kDataOnlyConverted, 1, 7},
      {"pure data block of 70000 bytes writes nothing", [&](TzxBuilder& b) { b.pure_data(over_64k); },
       kDataOnlyConverted | kOver64kNotConverted, 1, 0},
      {"pure tone and pulses share one warning",
       [&](TzxBuilder& b) { b.pure_tone().pulses(2).pure_tone(); }, kPureToneOrPulses, 3, 0},
      {"direct recording", [&](TzxBuilder& b) { b.direct_recording(10); }, kDirectRecording, 1, 0},
      {"unknown ID 0x16 is skipped by its length", [&](TzxBuilder& b) { b.unknown(0x16, 5).standard(five); },
       kUnrecognisedBlock, 2, 7},
      {"text, group start and end around a standard block count 4",
       [&](TzxBuilder& b) { b.text("Side A").group_start("Game").standard(five).group_end(); }, 0, 4, 7},
      {"descriptive blocks are dropped silently",
       [&](TzxBuilder& b) {
         b.pause(0).jump(2).message(3, "Hi").archive_info("X").hardware(2).emulation_info().custom_info("I", 4);
         b.snapshot(10).glue();
       },
       0, 9, 0},
  };
  for (const auto& c : cases) {
    TzxBuilder tzx;
    c.add(tzx);
    ByteVector tap;
    TzxToTapResult result = to_tap(tzx, tap);
    EXPECT_EQ(result.warnings, c.warnings) << c.what;
    EXPECT_EQ(result.blocks, c.blocks) << c.what;
    EXPECT_EQ(tap.size(), c.tap_size) << c.what;
    EXPECT_FALSE(result.truncated) << c.what;
  }
}

TEST(TzxToTap, TurboLengthWordIsTheLowTwoBytesOfItsLength) {
  const ByteVector data = tap_data(0xFF, counting_bytes(0x1234 - 2));
  TzxBuilder tzx;
  tzx.turbo(data);
  ByteVector tap;
  to_tap(tzx, tap);
  ASSERT_EQ(tap.size(), 2 + data.size());
  EXPECT_EQ(tap[0], 0x34);
  EXPECT_EQ(tap[1], 0x12);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), tap.begin() + 2));
}

TEST(TzxToTap, CutBlockIsReportedAndTheBlocksBeforeItStay) {
  const ByteVector first = tap_data(0xFF, counting_bytes(4));
  TzxBuilder tzx;
  tzx.standard(first).text("ok");
  const std::size_t cut_at = tzx.block_offset();
  tzx.standard(tap_data(0xFF, counting_bytes(100)));
  ByteVector file = tzx.bytes();
  file.pop_back();  // the last block's data ends one byte early
  VectorSink sink;
  TzxToTapResult result = convert_tzx_blocks(ByteSpan(file).subspan(kTzxHeaderSize), sink);
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.truncated_offset, cut_at);
  EXPECT_EQ(result.blocks, 2u);
  ByteVector expected;
  append_le16(expected, static_cast<std::uint32_t>(first.size()));
  append_bytes(expected, first);
  EXPECT_THAT(sink.bytes(), ElementsAreArray(expected));
}

TEST(TapToTzx, TwoBlocksGiveFortySixBytes) {
  const ByteVector tap = TapBuilder().code("abc", 32768, ByteVector{0x41, 0x42, 0x43, 0x44, 0x45}).bytes();
  ASSERT_EQ(tap.size(), 21u + 9u);
  VectorSink sink;
  TapToTzxResult result = convert_tap_to_tzx(tap, sink);
  EXPECT_EQ(result.blocks, 2u);
  EXPECT_FALSE(result.truncated);
  ByteVector expected{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 1};
  for (std::size_t at = 0, len = 19; at < tap.size(); at += 2 + len, len = 7) {
    append_bytes(expected, ByteVector{0x10, 0xE8, 0x03});
    append_bytes(expected, ByteSpan(tap).subspan(at, 2 + len));
  }
  ASSERT_EQ(expected.size(), 46u);
  EXPECT_THAT(sink.bytes(), ElementsAreArray(expected));
}

TEST(TapToTzx, EndsOfTheTape) {
  const ByteVector two = TapBuilder().block(kFlagData, counting_bytes(3)).block(0x42, counting_bytes(1)).bytes();
  const std::size_t two_tzx = 10 + (5 + 5) + (5 + 3);
  struct Case {
    const char* what;
    ByteVector tail;
    std::size_t blocks;
    bool zero, truncated;
    std::size_t tzx_size;
  } cases[] = {
      {"clean end", {}, 2, false, false, two_tzx},
      {"zero length word counts, ends the tape, drops the rest", {0x00, 0x00, 0x03, 0x00, 0xFF, 0x01, 0xFE}, 3,
       true, false, two_tzx},
      {"single trailing byte is a cut length word", {0x05}, 2, false, true, two_tzx},
      {"length word without all its data", {0x05, 0x00, 0xFF, 0x01}, 2, false, true, two_tzx},
      {"block of one byte is copied", {0x01, 0x00, 0x42}, 3, false, false, two_tzx + 5 + 1},
  };
  for (const auto& c : cases) {
    ByteVector tap = two;
    append_bytes(tap, c.tail);
    VectorSink sink;
    TapToTzxResult result = convert_tap_to_tzx(tap, sink);
    EXPECT_EQ(result.blocks, c.blocks) << c.what;
    EXPECT_EQ(result.ended_at_zero_length, c.zero) << c.what;
    EXPECT_EQ(result.truncated, c.truncated) << c.what;
    if (c.truncated) {
      EXPECT_EQ(result.truncated_offset, two.size()) << c.what;
    }
    EXPECT_EQ(sink.bytes().size(), c.tzx_size) << c.what;
  }
}

TEST(TapToTzx, EmptyTapeIsTheHeaderAlone) {
  VectorSink sink;
  EXPECT_EQ(convert_tap_to_tzx({}, sink).blocks, 0u);
  EXPECT_THAT(sink.bytes(), ElementsAreArray(ByteVector{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 1}));
}

TEST(TapeRoundTrip, TapToTzxAndBackIsByteForByte) {
  TapBuilder tape;
  tape.header(kProgram, "loader", 6, 10, 6).block(kFlagData, counting_bytes(6));
  tape.block(kFlagData, counting_bytes(1000, 3));       // headerless
  tape.block(0x42, counting_bytes(9));                  // custom flag
  tape.raw(ByteVector{0x04, 0x00, 0xFF, 1, 2, 0x55});   // wrong checksum
  tape.block(kFlagData, counting_bytes(kMaxBlockPayload));
  VectorSink tzx;
  convert_tap_to_tzx(tape.bytes(), tzx);
  VectorSink back;
  TzxToTapResult result = convert_tzx_blocks(ByteSpan(tzx.bytes()).subspan(kTzxHeaderSize), back);
  EXPECT_EQ(result.blocks, 6u);
  EXPECT_EQ(result.warnings, 0u);
  EXPECT_THAT(back.bytes(), ElementsAreArray(tape.bytes()));
}

}  // namespace
}  // namespace zx::tape
