#include "hobeta/tape_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hobeta/hobeta.h"
#include "hobeta/tests/tape_builder.h"

namespace zx::hobeta {
namespace {

using namespace zx::hobeta::testing;
using tape::kCode;
using tape::kProgram;

TEST(InputKind, IsTakenFromTheFirstDotOnIgnoringCase) {
  struct Case {
    const char* name;
    InputKind kind;
  } cases[] = {
      {"GAME.TAP", InputKind::tap},
      {"game.tap", InputKind::tap},
      {"Game.Tap", InputKind::tap},
      {"GAME.000", InputKind::zero_file},
      {"GAME.001", InputKind::zero_file},
      {"GAME.999", InputKind::zero_file},
      {"GAME.T01", InputKind::other},
      {"GAME.0A1", InputKind::other},
      {"GAME.01", InputKind::other},
      {"GAME.0001", InputKind::other},
      {"GAME.TAPE", InputKind::other},
      {"GAME", InputKind::other},
      {"GAME.", InputKind::other},
      {"OLD.TAP.BAK", InputKind::other},
      {"SIDE.A.TAP", InputKind::other},  // the kind starts at the first dot
  };
  for (const auto& c : cases) EXPECT_EQ(input_kind(c.name), c.kind) << c.name;
}

// What a reader made of a whole input: the tape files it passed, then how it stopped.
struct Walk {
  std::vector<tape::TapeHeader> headers;
  std::vector<ByteVector> data;
  std::optional<Step> stop;         // end or headerless tail
  std::optional<ReadError> error;   // or the first failure
  bool failed_at_data = false;
};

Walk walk(InputKind kind, const ByteVector& bytes) {
  TapeFileReader reader(kind, platform::read_some_from(bytes));
  Walk result;
  for (;;) {
    auto step = reader.next_header();
    if (!step) {
      result.error = step.error();
      return result;
    }
    if (*step != Step::header) {
      result.stop = *step;
      return result;
    }
    auto data = reader.read_data();
    if (!data) {
      result.error = data.error();
      result.failed_at_data = true;
      return result;
    }
    result.headers.push_back(reader.header());
    result.data.emplace_back(reader.data().begin(), reader.data().end());
  }
}

TEST(TapeFileReader, ReadsEveryPairOfATapFile) {
  ByteVector basic = pattern(300, 3);
  ByteVector code = pattern(6912, 9);
  ByteVector tap = concat({tap_pair(header_of(kProgram, "hello", 300, 10, 250), basic),
                           tap_pair(header_of(kCode, "screen", 6912, 16384), code)});
  Walk result = walk(InputKind::tap, tap);
  ASSERT_FALSE(result.error);
  EXPECT_EQ(result.stop, Step::end);
  ASSERT_EQ(result.headers.size(), 2u);
  EXPECT_EQ(result.headers[0].type, kProgram);
  EXPECT_EQ(result.headers[0].name, tape::tape_name("hello"));
  EXPECT_EQ(result.headers[0].param1, 10);
  EXPECT_EQ(result.headers[0].param2, 250);
  EXPECT_EQ(result.data[0], basic);
  EXPECT_EQ(result.headers[1].length, 6912);
  EXPECT_EQ(result.headers[1].param1, 16384);
  EXPECT_EQ(result.data[1], code);
}

TEST(TapeFileReader, ReadsEveryPairOfA000File) {
  ByteVector first = pattern(5, 1);
  ByteVector file = zero_file({bare_pair(header_of(kCode, "one", 5, 32768), first),
                               bare_pair(header_of(kCode, "empty", 0, 0), {})});
  Walk result = walk(InputKind::zero_file, file);
  ASSERT_FALSE(result.error);
  EXPECT_EQ(result.stop, Step::end);
  ASSERT_EQ(result.data.size(), 2u);
  EXPECT_EQ(result.data[0], first);
  EXPECT_TRUE(result.data[1].empty());
}

TEST(TapeFileReader, StopsWhereTheInputEndsOrAHeaderIsMissing) {
  const ByteVector pair = tap_pair(header_of(kCode, "code", 4, 40000), pattern(4));
  struct Case {
    const char* what;
    InputKind kind;
    ByteVector bytes;
    Step stop;
    std::size_t pairs;
  } cases[] = {
      {"empty TAP file has no tape files", InputKind::tap, {}, Step::end, 0},
      {"TAP file that starts headerless is skipped whole", InputKind::tap, tap_block(0xFF, pattern(30)),
       Step::headerless_tail, 0},
      {"headerless block after a pair ends the file", InputKind::tap, concat({pair, tap_block(0xFF, pattern(3))}),
       Step::headerless_tail, 1},
      {"length word 19 is needed even for a header-like block", InputKind::tap,
       concat({pair, tap_block(0x00, pattern(18))}), Step::headerless_tail, 1},
      {"000 file of its signature alone has no tape files", InputKind::zero_file, {0x00}, Step::end, 0},
  };
  for (const auto& c : cases) {
    Walk result = walk(c.kind, c.bytes);
    EXPECT_FALSE(result.error) << c.what;
    EXPECT_EQ(result.stop, c.stop) << c.what;
    EXPECT_EQ(result.headers.size(), c.pairs) << c.what;
  }
}

TEST(TapeFileReader, ReportsTheFirstFaultOfAnInput) {
  const tape::TapeHeader code4 = header_of(kCode, "code", 4, 40000);
  const ByteVector good_header = tap_block(0x00, tape::encode_tape_header(code4));
  ByteVector bad_header_sum = good_header;
  bad_header_sum.back() ^= 0x01;
  ByteVector bad_data_sum = tap_block(0xFF, pattern(4));
  bad_data_sum.back() ^= 0x80;
  ByteVector length_word_60001{0x61, 0xEA};
  ByteVector length_word_zero{0x00, 0x00};
  ByteVector data_block_in_header_place = tap_block(0xFF, pattern(17));  // 19 bytes, data flag

  // A data block of exactly the buffer's size, and one byte more.
  const tape::TapeHeader fits = header_of(kCode, "fits", 59998, 0);
  const tape::TapeHeader over = header_of(kCode, "over", 59999, 0);

  constexpr int kNoIo = 0;
  struct Case {
    const char* what;
    InputKind kind;
    ByteVector bytes;
    TapeFault fault;
    int io_code;
    bool at_data;
    std::size_t pairs_before;
  } cases[] = {
      {"header block with a data flag", InputKind::tap, data_block_in_header_place, TapeFault::header_flag, kNoIo,
       false, 0},
      {"header checksum off by one bit", InputKind::tap, bad_header_sum, TapeFault::checksum, kNoIo, false, 0},
      {"data block with a header flag", InputKind::tap, concat({good_header, tap_block(0x00, pattern(4))}),
       TapeFault::data_flag, kNoIo, true, 0},
      {"data checksum wrong", InputKind::tap, concat({good_header, bad_data_sum}), TapeFault::checksum, kNoIo, true,
       0},
      {"data block of length 0 has no flag", InputKind::tap, concat({good_header, length_word_zero}),
       TapeFault::data_flag, kNoIo, true, 0},
      {"data block longer than the buffer is refused before it is read", InputKind::tap,
       concat({good_header, length_word_60001}), TapeFault::too_long, kNoIo, true, 0},
      {"code longer than a Hobeta file holds", InputKind::tap,
       concat({tap_block(0x00, tape::encode_tape_header(header_of(kCode, "big", 65281, 0))),
               tap_block(0xFF, pattern(10))}),
       TapeFault::too_long, kNoIo, true, 0},
      {"program whose trailer passes 65280 bytes", InputKind::tap,
       concat({tap_block(0x00, tape::encode_tape_header(header_of(kProgram, "big", 65277, 0))),
               tap_block(0xFF, pattern(10))}),
       TapeFault::too_long, kNoIo, true, 0},
      {"file ends after a header", InputKind::tap, good_header, TapeFault::io, platform::kReadPastEnd, true, 0},
      {"file ends inside a data block", InputKind::tap,
       concat({good_header, ByteVector{0x06, 0x00, 0xFF, 0x01}}), TapeFault::io, platform::kReadPastEnd, true, 0},
      {"file ends inside a header block", InputKind::tap, ByteVector(good_header.begin(), good_header.begin() + 10),
       TapeFault::io, platform::kReadPastEnd, false, 0},
      {"one stray byte after a pair", InputKind::tap, concat({tap_pair(code4, pattern(4)), ByteVector{0x13}}),
       TapeFault::io, platform::kReadPastEnd, false, 1},
      {"empty 000 file lacks its signature", InputKind::zero_file, {}, TapeFault::io, platform::kReadPastEnd, false,
       0},
      {"000 file with a wrong signature", InputKind::zero_file, {0x01, 0x00}, TapeFault::signature, kNoIo, false, 0},
      {"000 file of a TAP file's bytes", InputKind::zero_file, tap_pair(code4, pattern(4)), TapeFault::signature,
       kNoIo, false, 0},
      {"000 header claims 65534 bytes", InputKind::zero_file,
       zero_file({bare_block(0x00, tape::encode_tape_header(header_of(kCode, "x", 65534, 0)))}), TapeFault::too_long,
       kNoIo, true, 0},
      {"000 header claims 65535 bytes", InputKind::zero_file,
       zero_file({bare_block(0x00, tape::encode_tape_header(header_of(kCode, "x", 65535, 0)))}), TapeFault::too_long,
       kNoIo, true, 0},
      {"000 data block one byte over the buffer", InputKind::zero_file,
       zero_file({bare_pair(fits, pattern(59998)), bare_pair(over, pattern(59999))}), TapeFault::too_long, kNoIo,
       true, 1},
      {"000 data flag wrong", InputKind::zero_file,
       zero_file({bare_block(0x00, tape::encode_tape_header(code4)), bare_block(0x01, pattern(4))}),
       TapeFault::data_flag, kNoIo, true, 0},
      {"000 data checksum wrong", InputKind::zero_file,
       zero_file({bare_block(0x00, tape::encode_tape_header(code4)),
                  ByteVector(bad_data_sum.begin() + 2, bad_data_sum.end())}),
       TapeFault::checksum, kNoIo, true, 0},
      {"000 file ends inside a header", InputKind::zero_file, {0x00, 0x00, 0x03}, TapeFault::io,
       platform::kReadPastEnd, false, 0},
      {"000 file ends inside its data", InputKind::zero_file,
       zero_file({bare_block(0x00, tape::encode_tape_header(code4)), ByteVector{0xFF, 1, 2}}), TapeFault::io,
       platform::kReadPastEnd, true, 0},
  };
  for (const auto& c : cases) {
    Walk result = walk(c.kind, c.bytes);
    ASSERT_TRUE(result.error) << c.what;
    EXPECT_EQ(result.error->fault, c.fault) << c.what;
    EXPECT_EQ(result.error->io.code, c.io_code) << c.what;
    EXPECT_EQ(result.failed_at_data, c.at_data) << c.what;
    EXPECT_EQ(result.headers.size(), c.pairs_before) << c.what;
  }
}

// A source whose reads fail after its first, as a failing disk does.
platform::ReadSome failing_after_first_read(const ByteVector& bytes) {
  auto calls = std::make_shared<int>(0);
  platform::ReadSome inner = platform::read_some_from(bytes);
  return [calls, inner](MutableByteSpan out) -> platform::IoResult<std::size_t> {
    if ((*calls)++ > 0) return fail(platform::IoError{platform::kReadPastEnd, 5});
    return inner(out);
  };
}

TEST(TapeFileReader, PassesOnAFailedRead) {
  const ByteVector tape = tap_pair(header_of(kCode, "code", 4, 0), pattern(4));
  TapeFileReader reader(InputKind::tap, failing_after_first_read(tape));
  auto step = reader.next_header();  // the length word arrives, the header block does not
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().fault, TapeFault::io);
  EXPECT_EQ(step.error().io.sys_errno, 5);
}

TEST(HobetaTypeLetter, KnowsProgramsAndCodeOnly) {
  EXPECT_EQ(hobeta_type_letter(0), Byte{'B'});
  EXPECT_EQ(hobeta_type_letter(3), Byte{'C'});
  for (Byte type : {Byte{1}, Byte{2}, Byte{4}, Byte{0xFF}}) EXPECT_FALSE(hobeta_type_letter(type)) << int{type};
}

struct Expected {
  Byte type;
  std::uint16_t start, length;
  std::size_t sectors;
  ByteVector data;  // the first body bytes; every later byte is zero
};

TEST(HobetaFromTape, MapsTheTapeHeaderOntoTheHobetaHeader) {
  const ByteVector program = pattern(1000, 5);
  const ByteVector code = pattern(6913, 2);
  auto with = [](ByteVector bytes, std::initializer_list<Byte> more) {
    bytes.insert(bytes.end(), more);
    return bytes;
  };
  struct Case {
    const char* what;
    tape::TapeHeader header;
    ByteVector block_data;
    Expected expected;
  } cases[] = {
      {"program gets its trailer with the autostart line", header_of(kProgram, "basicprog1", 1000, 10, 900), program,
       {'B', 1000, 900, 4, with(program, {0x80, 0xAA, 0x0A, 0x00})}},
      {"highest autostart line is kept", header_of(kProgram, "p", 1000, 0x7FFF, 900), program,
       {'B', 1000, 900, 4, with(program, {0x80, 0xAA, 0xFF, 0x7F})}},
      {"no autostart (32768) stores line 0", header_of(kProgram, "p", 1000, 0x8000, 1000), program,
       {'B', 1000, 1000, 4, with(program, {0x80, 0xAA, 0x00, 0x00})}},
      {"no autostart (65535) stores line 0", header_of(kProgram, "p", 1000, 0xFFFF, 1000), program,
       {'B', 1000, 1000, 4, with(program, {0x80, 0xAA, 0x00, 0x00})}},
      {"program of 252 bytes fills one sector with its trailer", header_of(kProgram, "p", 252, 1, 252),
       pattern(252), {'B', 252, 252, 1, with(pattern(252), {0x80, 0xAA, 0x01, 0x00})}},
      {"code keeps load address and length", header_of(kCode, "code", 6913, 32768), code,
       {'C', 32768, 6913, 28, code}},
      {"code of length 0 has no body", header_of(kCode, "nothing", 0, 16384), {}, {'C', 16384, 0, 0, {}}},
      {"code declared longer than its block is padded with zeros", header_of(kCode, "short", 600, 30000),
       pattern(10), {'C', 30000, 600, 3, pattern(10)}},
      {"program declared longer than its block keeps the trailer at its length",
       header_of(kProgram, "short", 20, 5, 20), pattern(6),
       {'B', 20, 20, 1, with(with(pattern(6), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), {0x80, 0xAA, 5, 0})}},
      {"bytes of the block past the declared length are not carried", header_of(kCode, "long", 3, 1), pattern(300),
       {'C', 1, 3, 1, pattern(3)}},
  };
  for (const auto& c : cases) {
    auto made = hobeta_from_tape(c.header, c.block_data);
    ASSERT_TRUE(made) << c.what;
    const ByteVector& file = *made;
    ASSERT_EQ(file.size(), kHeaderSize + c.expected.sectors * trdos::kSectorSize) << c.what;
    EXPECT_TRUE(std::equal(c.header.name.begin(), c.header.name.begin() + 8, file.begin())) << c.what;
    EXPECT_EQ(file[kTypeOffset], c.expected.type) << c.what;
    EXPECT_EQ(get_le16(file, kStartOffset), c.expected.start) << c.what;
    EXPECT_EQ(get_le16(file, kLengthOffset), c.expected.length) << c.what;
    EXPECT_EQ(file[kZeroOffset], 0) << c.what;
    EXPECT_EQ(file[kSectorsOffset], c.expected.sectors) << c.what;
    EXPECT_EQ(get_le16(file, kChecksumOffset), hobeta_checksum(file)) << c.what;
    ByteVector body(file.begin() + kHeaderSize, file.end());
    ByteVector want = c.expected.data;
    want.resize(body.size(), 0);
    EXPECT_EQ(body, want) << c.what;
  }
}

TEST(HobetaFromTape, RefusesWhatAHobetaHeaderCannotHold) {
  struct Case {
    const char* what;
    tape::TapeHeader header;
    TapeFault fault;
  } cases[] = {
      {"number array", header_of(tape::kNumberArray, "a", 10, 0x8100), TapeFault::unknown_type},
      {"character array", header_of(tape::kCharacterArray, "a", 10, 0xC100), TapeFault::unknown_type},
      {"code of 65281 bytes", header_of(kCode, "a", 65281, 0), TapeFault::too_long},
      {"program of 65277 bytes", header_of(kProgram, "a", 65277, 0), TapeFault::too_long},
  };
  for (const auto& c : cases) {
    auto made = hobeta_from_tape(c.header, pattern(10));
    ASSERT_FALSE(made) << c.what;
    EXPECT_EQ(made.error(), c.fault) << c.what;
  }
  // The largest of each still fits: 255 sectors.
  EXPECT_EQ((*hobeta_from_tape(header_of(kCode, "a", 65280, 0), {}))[kSectorsOffset], 255);
  EXPECT_EQ((*hobeta_from_tape(header_of(kProgram, "a", 65276, 0), {}))[kSectorsOffset], 255);
}

}  // namespace
}  // namespace zx::hobeta
