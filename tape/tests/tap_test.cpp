#include "tape/tap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tape/tests/tape_builder.h"

namespace zx::tape {
namespace {

using ::testing::ElementsAreArray;
using testing::counting_bytes;
using testing::TapBuilder;

TEST(TapWriting, TwoByteCodeFileIsTheKnownTwentySevenBytes) {
  const ByteVector expected{0x13, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                            0x20, 0x02, 0x00, 0x00, 0x80, 0x00, 0x80, 0x41,  // header block
                            0x04, 0x00, 0xFF, 0x41, 0x42, 0xFC};              // data block
  const ByteVector payload{0x41, 0x42};
  ByteVector tape;
  append_tap_header_block(tape, make_tape_header(kCode, "abc", 2, 32768, 32768));
  append_tap_block(tape, kFlagData, payload);
  EXPECT_THAT(tape, ElementsAreArray(expected));

  // And read back: the header's fields come out as they went in.
  TapWalker walker(tape);
  auto header = walker.next();
  ASSERT_TRUE(header);
  ASSERT_EQ(header->body().size(), kTapeHeaderSize);
  TapeHeader decoded = decode_tape_header(header->body());
  EXPECT_EQ(decoded.type, kCode);
  EXPECT_EQ(std::string(decoded.name.begin(), decoded.name.end()), "abc       ");
  EXPECT_EQ(decoded.length, 2);
  EXPECT_EQ(decoded.param1, 32768);
  EXPECT_EQ(decoded.param2, 32768);
}

TEST(TapWriting, NameIsPaddedWithSpacesOrCut) {
  struct Case {
    const char* what;
    const char* name;
    const char* field;
  } cases[] = {
      {"short name gets spaces, not zeros", "jetset", "jetset    "},
      {"empty name is all spaces", "", "          "},
      {"ten characters fill the field", "ABCDEFGHIJ", "ABCDEFGHIJ"},
      {"eleventh character is lost", "ABCDEFGHIJK", "ABCDEFGHIJ"},
  };
  for (const auto& c : cases) {
    auto field = tape_name(c.name);
    EXPECT_EQ(std::string(field.begin(), field.end()), c.field) << c.what;
  }
}

TEST(TapWriting, EveryWrittenBlockXorsToZero) {
  struct Case {
    const char* what;
    Byte flag;
    std::size_t size;
  } cases[] = {
      {"empty data block is 02 00 FF FF", kFlagData, 0},
      {"header flag folds in as 0", kFlagHeader, 17},
      {"custom flag folds in first", 0x42, 300},
      {"largest payload", kFlagData, kMaxBlockPayload},
  };
  for (const auto& c : cases) {
    ByteVector body = counting_bytes(c.size, 7);
    ByteVector block;
    append_tap_block(block, c.flag, body);
    ASSERT_EQ(block.size(), 2 + 1 + c.size + 1) << c.what;
    EXPECT_EQ(get_le16(block, 0), c.size + 2) << c.what;
    Byte all = 0;
    for (std::size_t i = 2; i < block.size(); ++i) all ^= block[i];
    EXPECT_EQ(all, 0) << c.what;

    // The streamed checksum agrees with the one computed in one go.
    TapChecksum streamed(c.flag);
    for (Byte b : body) streamed.add(b);
    EXPECT_EQ(streamed.value(), block.back()) << c.what;
  }
  ByteVector empty;
  append_tap_block(empty, kFlagData, {});
  EXPECT_THAT(empty, ElementsAreArray(ByteVector{0x02, 0x00, 0xFF, 0xFF}));
}

TEST(TapWriting, LargestPayloadHasLengthWordFFFF) {
  auto prefix = tap_block_prefix(kMaxBlockPayload, kFlagData);
  EXPECT_THAT(prefix, ElementsAreArray(ByteVector{0xFF, 0xFF, 0xFF}));
}

TEST(TapWalk, GivesEveryBlockInPlace) {
  const ByteVector code = counting_bytes(5);
  const ByteVector custom = counting_bytes(3, 0x10);
  TapBuilder tape;
  tape.header(kProgram, "loader", 40, 10, 40).block(kFlagData, counting_bytes(40)).block(0x42, custom);
  tape.block(kFlagData, code);
  tape.raw(ByteVector{0x01, 0x00, 0x99});  // l = 1: a flag and nothing else
  tape.raw(ByteVector{0x00, 0x00});        // l = 0
  struct Expected {
    std::size_t offset;
    std::uint16_t length;
    int flag;  // -1: none
    std::size_t body;
  };
  const std::vector<Expected> expected{
      {0, 19, 0x00, 17}, {21, 42, 0xFF, 40}, {65, 5, 0x42, 3}, {72, 7, 0xFF, 5}, {81, 1, 0x99, 0}, {84, 0, -1, 0},
  };
  TapWalker walker(tape.bytes());
  for (const auto& e : expected) {
    auto block = walker.next();
    ASSERT_TRUE(block) << "block at " << e.offset;
    EXPECT_EQ(block->offset, e.offset);
    EXPECT_EQ(block->data.size(), e.length) << "block at " << e.offset;
    EXPECT_EQ(block->flag() ? int{*block->flag()} : -1, e.flag) << "block at " << e.offset;
    EXPECT_EQ(block->body().size(), e.body) << "block at " << e.offset;
    if (e.length >= 2) {
      EXPECT_TRUE(block->checksum_ok()) << "block at " << e.offset;
    }
  }
  EXPECT_FALSE(walker.next());
  EXPECT_FALSE(walker.truncated());
  EXPECT_EQ(walker.position(), tape.bytes().size());
}

TEST(TapWalk, DamagedByteFailsTheChecksum) {
  ByteVector tape = TapBuilder().code("abc", 32768, counting_bytes(10)).bytes();
  tape[30] ^= 0x04;  // a byte in the data block's body
  TapWalker walker(tape);
  EXPECT_TRUE(walker.next()->checksum_ok());
  EXPECT_FALSE(walker.next()->checksum_ok());
}

// A tape cut at any offset gives the blocks that lie wholly before the cut and then says
// whether the cut fell inside a block. Each cut is copied to a buffer of exactly its size,
// so a read past the end shows up under the address sanitizer.
TEST(TapWalk, TapeCutAtEveryOffsetIsWalkedWithinItsEnd) {
  const ByteVector full = TapBuilder().code("abc", 32768, counting_bytes(6)).block(0x42, counting_bytes(2)).bytes();
  const std::vector<std::size_t> block_ends{21, 21 + 10, 21 + 10 + 6};
  ASSERT_EQ(full.size(), block_ends.back());
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    std::vector<Byte> piece(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    TapWalker walker(piece);
    std::size_t whole = 0;
    std::size_t end = 0;
    while (auto block = walker.next()) {
      ASSERT_LT(whole, block_ends.size());
      EXPECT_EQ(block->offset + 2 + block->data.size(), block_ends[whole]) << "cut " << cut;
      end = block_ends[whole++];
    }
    EXPECT_LE(end, cut);
    EXPECT_EQ(walker.truncated(), end != cut) << "cut " << cut;
    if (walker.truncated()) {
      EXPECT_EQ(walker.truncated_offset(), end) << "cut " << cut;
    }
  }
}

}  // namespace
}  // namespace zx::tape
