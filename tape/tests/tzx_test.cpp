#include "tape/tzx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tape/tests/tape_builder.h"

namespace zx::tape {
namespace {

using ::testing::ElementsAreArray;
using testing::counting_bytes;
using testing::tap_data;
using testing::TzxBuilder;

TEST(TzxHeader, SignatureDecidesAndTheMarkIsNotCompared) {
  struct Case {
    const char* what;
    ByteVector file;
    bool accepted;
  } cases[] = {
      {"written header", ByteVector{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}, true},
      {"any eighth byte", ByteVector{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x00, 1, 0}, true},
      {"header and blocks", ByteVector{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 1, 0x22}, true},
      {"nine bytes are too short", ByteVector{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1}, false},
      {"empty file", ByteVector{}, false},
      {"case counts", ByteVector{'Z', 'X', 'T', 'A', 'P', 'E', '!', 0x1A, 1, 1}, false},
      {"a TAP file", ByteVector{0x13, 0x00, 0x00, 0x03, 'a', 'b', 'c', ' ', ' ', ' ', ' '}, false},
  };
  for (const auto& c : cases) {
    auto header = read_tzx_header(c.file);
    EXPECT_EQ(header.has_value(), c.accepted) << c.what;
    if (header) {
      EXPECT_EQ(header->major, c.file[8]) << c.what;
      EXPECT_EQ(header->minor, c.file[9]) << c.what;
    }
  }
}

TEST(TzxHeader, WrittenHeaderIsRevisionOneOhOne) {
  EXPECT_THAT(encode_tzx_header(kTzxWrittenMajor, kTzxWrittenMinor),
              ElementsAreArray(ByteVector{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 1}));
}

TEST(TzxHeader, RevisionRules) {
  struct Case {
    Byte major, minor;
    TzxRevision expected;
  } cases[] = {
      {0, 0, TzxRevision::development},  {0, 99, TzxRevision::development}, {1, 0, TzxRevision::known},
      {1, 1, TzxRevision::known},        {1, 2, TzxRevision::newer_minor},  {1, 20, TzxRevision::newer_minor},
      {1, 255, TzxRevision::newer_minor}, {2, 0, TzxRevision::newer_major}, {255, 0, TzxRevision::newer_major},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_revision({c.major, c.minor}), c.expected) << int{c.major} << "." << int{c.minor};
  }
}

// One row per block ID of the table (and one of unknown kind): the block as a writer
// would store it, and the body length the rule must find. Each block is followed by a
// group end, so a wrong length shows up as the wrong next ID or a cut block.
TEST(TzxLengthRule, EveryBlockIdHasItsLength) {
  struct Case {
    const char* what;
    std::function<void(TzxBuilder&)> add;
    Byte id;
    std::size_t body;
  } cases[] = {
      {"0x10 standard speed: 4 + N", [](TzxBuilder& b) { b.standard(tap_data(0xFF, counting_bytes(10))); },
       kTzxStandardSpeed, 4 + 12},
      {"0x11 turbo speed: 18 + N (24 bits)", [](TzxBuilder& b) { b.turbo(counting_bytes(300)); }, kTzxTurboSpeed,
       18 + 300},
      {"0x12 pure tone: 4", [](TzxBuilder& b) { b.pure_tone(); }, kTzxPureTone, 4},
      {"0x13 pulse sequence: 1 + 2P", [](TzxBuilder& b) { b.pulses(3); }, kTzxPulseSequence, 1 + 6},
      {"0x14 pure data: 10 + N (24 bits)", [](TzxBuilder& b) { b.pure_data(counting_bytes(70000)); },
       kTzxPureData, 10 + 70000},
      {"0x15 direct recording: 8 + N (24 bits)", [](TzxBuilder& b) { b.direct_recording(33); },
       kTzxDirectRecording, 8 + 33},
      {"0x20 pause: 2", [](TzxBuilder& b) { b.pause(500); }, kTzxPause, 2},
      {"0x21 group start: 1 + L", [](TzxBuilder& b) { b.group_start("Side A"); }, kTzxGroupStart, 1 + 6},
      {"0x22 group end: no body", [](TzxBuilder& b) { b.group_end(); }, kTzxGroupEnd, 0},
      {"0x23 jump: 2", [](TzxBuilder& b) { b.jump(-2); }, kTzxJump, 2},
      {"0x30 text description: 1 + L", [](TzxBuilder& b) { b.text("Hello"); }, kTzxTextDescription, 1 + 5},
      {"0x31 message: 2 + L", [](TzxBuilder& b) { b.message(5, "Stop!"); }, kTzxMessage, 2 + 5},
      {"0x32 archive info: 2 + L (16 bits)", [](TzxBuilder& b) { b.archive_info("Jet Set"); }, kTzxArchiveInfo,
       2 + 3 + 7},
      {"0x33 hardware type: 1 + 3H", [](TzxBuilder& b) { b.hardware(4); }, kTzxHardwareType, 1 + 12},
      {"0x34 emulation info: 8", [](TzxBuilder& b) { b.emulation_info(); }, kTzxEmulationInfo, 8},
      {"0x35 custom info: 20 + L (32 bits)", [](TzxBuilder& b) { b.custom_info("POKEs", 9); }, kTzxCustomInfo,
       20 + 9},
      {"0x40 snapshot: 4 + L (24 bits)", [](TzxBuilder& b) { b.snapshot(49179); }, kTzxSnapshot, 4 + 49179},
      {"0x5A glue: 9", [](TzxBuilder& b) { b.glue(); }, kTzxGlue, 9},
      {"0x16 unknown: 4 + L (32 bits)", [](TzxBuilder& b) { b.unknown(0x16, 17); }, 0x16, 4 + 17},
      {"0x17 unknown: 4 + L (32 bits)", [](TzxBuilder& b) { b.unknown(0x17, 3); }, 0x17, 4 + 3},
      {"0x18 CSW recording: 4 + L (32 bits)", [](TzxBuilder& b) { b.csw(40); }, kTzxCswRecording, 4 + 40},
      {"0x19 generalized data: 4 + L (32 bits)", [](TzxBuilder& b) { b.generalized(counting_bytes(3)); },
       kTzxGeneralized, 4 + 14 + 2 * 5 + 2 * 3 + 2 * 5 + 3},
      {"0x24 loop start: 2", [](TzxBuilder& b) { b.loop_start(5); }, kTzxLoopStart, 2},
      {"0x25 loop end: no body", [](TzxBuilder& b) { b.loop_end(); }, kTzxLoopEnd, 0},
      {"0x26 call sequence: 2 + 2N", [](TzxBuilder& b) { b.call({2, 4, -1}); }, kTzxCallSequence, 2 + 6},
      {"0x27 return: no body", [](TzxBuilder& b) { b.return_from_call(); }, kTzxReturn, 0},
      {"0x28 select block: 2 + L (16 bits)", [](TzxBuilder& b) { b.select({"Side A", "B"}); }, kTzxSelect,
       2 + 1 + (3 + 6) + (3 + 1)},
      {"0x2A stop if 48K: 4", [](TzxBuilder& b) { b.stop_if_48k(); }, kTzxStopIf48k, 4},
      {"0x2B set signal level: 5", [](TzxBuilder& b) { b.signal_level(1); }, kTzxSignalLevel, 5},
      {"0xFF unknown of length 0: ID and length only", [](TzxBuilder& b) { b.unknown(0xFF, 0); }, 0xFF, 4},
  };
  for (const auto& c : cases) {
    TzxBuilder tzx;
    c.add(tzx);
    tzx.group_end();
    ByteSpan blocks = ByteSpan(tzx.bytes()).subspan(kTzxHeaderSize);
    TzxWalker walker(blocks);
    auto block = walker.next();
    ASSERT_TRUE(block) << c.what;
    EXPECT_EQ(block->id, c.id) << c.what;
    EXPECT_EQ(block->body.size(), c.body) << c.what;
    EXPECT_EQ(block->body.data(), blocks.data() + 1) << c.what;
    auto after = walker.next();
    ASSERT_TRUE(after) << c.what;
    EXPECT_EQ(after->id, kTzxGroupEnd) << c.what;
    EXPECT_EQ(after->offset, 1 + c.body) << c.what;
    EXPECT_FALSE(walker.next()) << c.what;
    EXPECT_FALSE(walker.truncated()) << c.what;
  }
}

TEST(TzxLengthRule, KnownIdsAreExactlyTheTable) {
  const std::vector<Byte> known{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x20, 0x21, 0x22,
                                0x23, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x40, 0x5A};
  for (int id = 0; id < 256; ++id) {
    bool in_table = std::find(known.begin(), known.end(), id) != known.end();
    EXPECT_EQ(is_known_tzx_id(static_cast<Byte>(id)), in_table) << "ID " << id;
  }
}

TEST(TzxLengthRule, EveryBlockOfRevision120IsDescribed) {
  const std::vector<Byte> described{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x18, 0x19, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                    0x26, 0x27, 0x28, 0x2A, 0x2B, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x40, 0x5A};
  for (int id = 0; id < 256; ++id) {
    bool in_table = std::find(described.begin(), described.end(), id) != described.end();
    EXPECT_EQ(is_tzx_120_id(static_cast<Byte>(id)), in_table) << "ID " << id;
    EXPECT_EQ(std::string(tzx_block_name(static_cast<Byte>(id))) != "unknown", in_table) << "ID " << id;
  }
}

// A stopped walk names the block and says what it lacked.
TEST(TzxWalk, StopSaysWhichBlockAndWhy) {
  struct Case {
    const char* what;
    ByteVector blocks;
    Byte id;
    std::string reason;
  } cases[] = {
      {"call sequence whose offsets are cut", {kTzxCallSequence, 3, 0, 1, 0}, kTzxCallSequence,
       "its body needs 8 bytes, 4 remain"},
      {"select block without its length", {kTzxSelect, 9}, kTzxSelect, "its length fields need 2 bytes, 1 remain"},
      {"generalized data longer than the file", {kTzxGeneralized, 40, 0, 0, 0, 1, 2}, kTzxGeneralized,
       "its body needs 44 bytes, 6 remain"},
  };
  for (const auto& c : cases) {
    TzxWalker walker(c.blocks);
    EXPECT_FALSE(walker.next()) << c.what;
    ASSERT_TRUE(walker.truncated()) << c.what;
    EXPECT_EQ(walker.truncated_id(), c.id) << c.what;
    EXPECT_EQ(tzx_truncation_reason(walker), c.reason) << c.what;
  }
}

TEST(TzxLengthRule, HugeLengthFieldsDoNotWrapAround) {
  // A 32-bit length near 4 GiB must come out as that, not as a small number.
  const ByteVector custom{0x50, 0x4F, 0x4B, 0x45, 0x53, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                          0x20, 0x20, 0x20, 0x20, 0x20, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(tzx_body_length(kTzxCustomInfo, custom), 20 + std::uint64_t{0xFFFFFFFF});
  const ByteVector unknown{0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(tzx_body_length(0x7F, unknown), 4 + std::uint64_t{0xFFFFFFFF});
  ByteVector blocks{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  TzxWalker walker(blocks);
  EXPECT_FALSE(walker.next());
  EXPECT_TRUE(walker.truncated());
  EXPECT_EQ(walker.truncated_offset(), 0u);
}

TEST(TzxDataField, LengthFieldAndDataOfTheThreeDataBlocks) {
  const ByteVector data = tap_data(0xFF, counting_bytes(20));
  struct Case {
    const char* what;
    std::function<void(TzxBuilder&)> add;
    std::size_t field_width;
  } cases[] = {
      {"standard speed", [&](TzxBuilder& b) { b.standard(data); }, 2},
      {"turbo speed", [&](TzxBuilder& b) { b.turbo(data); }, 3},
      {"pure data", [&](TzxBuilder& b) { b.pure_data(data); }, 3},
  };
  for (const auto& c : cases) {
    TzxBuilder tzx;
    c.add(tzx);
    TzxWalker walker(ByteSpan(tzx.bytes()).subspan(kTzxHeaderSize));
    auto block = walker.next();
    ASSERT_TRUE(block) << c.what;
    auto field = tzx_data_field(*block);
    ASSERT_TRUE(field) << c.what;
    EXPECT_EQ(field->length, data.size()) << c.what;
    EXPECT_EQ(field->length_field.size(), c.field_width) << c.what;
    EXPECT_EQ(field->length_field[0], data.size()) << c.what;
    EXPECT_THAT(field->data, ElementsAreArray(data)) << c.what;
  }
  TzxBuilder other;
  other.pause(0);
  EXPECT_FALSE(tzx_data_field(*TzxWalker(ByteSpan(other.bytes()).subspan(kTzxHeaderSize)).next()));
}

TEST(TzxWalk, JumpIsOnlyPassedAndTheWalkGoesForward) {
  TzxBuilder tzx;
  tzx.standard(tap_data(0xFF, counting_bytes(3))).jump(-1).jump(0).standard(tap_data(0x00, counting_bytes(17)));
  TzxWalker walker(ByteSpan(tzx.bytes()).subspan(kTzxHeaderSize));
  std::vector<Byte> ids;
  std::size_t last_offset = 0;
  while (auto block = walker.next()) {
    if (!ids.empty()) {
      EXPECT_GT(block->offset, last_offset);
    }
    last_offset = block->offset;
    ids.push_back(block->id);
  }
  EXPECT_THAT(ids, ElementsAreArray(ByteVector{kTzxStandardSpeed, kTzxJump, kTzxJump, kTzxStandardSpeed}));
  EXPECT_FALSE(walker.truncated());
}

// A file with a block of every kind, cut at every offset after its header: the walk gives
// exactly the blocks that lie wholly before the cut, reports the cut block where it
// starts, and never reads past the end (each cut lives in a buffer of exactly its size).
TEST(TzxWalk, FileCutAtEveryOffsetIsWalkedWithinItsEnd) {
  TzxBuilder tzx;
  std::vector<std::size_t> starts;
  auto mark = [&] { starts.push_back(tzx.block_offset()); };
  mark(); tzx.standard(tap_data(0x00, counting_bytes(17)));
  mark(); tzx.turbo(tap_data(0xFF, counting_bytes(5)));
  mark(); tzx.pure_tone();
  mark(); tzx.pulses(2);
  mark(); tzx.pure_data(tap_data(0xFF, counting_bytes(4)));
  mark(); tzx.direct_recording(3);
  mark(); tzx.pause(100);
  mark(); tzx.group_start("AB");
  mark(); tzx.group_end();
  mark(); tzx.jump(1);
  mark(); tzx.text("T");
  mark(); tzx.message(1, "M");
  mark(); tzx.archive_info("A");
  mark(); tzx.hardware(1);
  mark(); tzx.emulation_info();
  mark(); tzx.custom_info("C", 2);
  mark(); tzx.snapshot(3);
  mark(); tzx.glue();
  mark(); tzx.csw(3);
  mark(); tzx.generalized(counting_bytes(2));
  mark(); tzx.loop_start(2);
  mark(); tzx.loop_end();
  mark(); tzx.call({1, 2});
  mark(); tzx.return_from_call();
  mark(); tzx.select({"a", "bc"});
  mark(); tzx.stop_if_48k();
  mark(); tzx.signal_level(0);
  mark(); tzx.unknown(0x7E, 3);
  const std::size_t total = tzx.block_offset();
  starts.push_back(total);

  const ByteSpan all = ByteSpan(tzx.bytes()).subspan(kTzxHeaderSize);
  for (std::size_t cut = 0; cut <= total; ++cut) {
    std::vector<Byte> piece(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut));
    TzxWalker walker(piece);
    std::size_t count = 0;
    while (auto block = walker.next()) {
      ASSERT_LT(count + 1, starts.size()) << "cut " << cut;
      EXPECT_EQ(block->offset, starts[count]) << "cut " << cut;
      EXPECT_EQ(block->offset + 1 + block->body.size(), starts[count + 1]) << "cut " << cut;
      ++count;
    }
    EXPECT_LE(starts[count], cut) << "cut " << cut;
    EXPECT_EQ(walker.truncated(), starts[count] != cut) << "cut " << cut;
    if (walker.truncated()) {
      EXPECT_EQ(walker.truncated_offset(), starts[count]) << "cut " << cut;
    }
  }
}

}  // namespace
}  // namespace zx::tape
