#include "trdos/file_record.h"

#include <gtest/gtest.h>

namespace zx::trdos {
namespace {

TEST(FileId, FieldsSitAtTheirOffsetsAndBytesAfterThemAreLeftAlone) {
  const ByteVector bytes{'G', 'A', 'M', 'E', ' ', ' ', ' ', ' ', 'B', 0x34, 0x12, 0x78, 0x56, 0xEE};
  FileId id = decode_file_id(bytes);
  EXPECT_EQ(id.fname, make_name("GAME"));
  EXPECT_EQ(id.type, kTypeBasic);
  EXPECT_EQ(id.start, 0x1234);
  EXPECT_EQ(id.length, 0x5678);

  ByteVector again(bytes.size(), 0xEE);
  put_file_id(again, id);
  EXPECT_EQ(again, bytes);
}

TEST(FileName, IsCutToEightAndPaddedWithThePad) {
  EXPECT_EQ(make_name(""), (FileName{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(make_name("ab"), (FileName{'a', 'b', ' ', ' ', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(make_name("abcdefghij"), (FileName{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
  EXPECT_EQ(make_name("ab", 0), (FileName{'a', 'b', 0, 0, 0, 0, 0, 0}));
}

TEST(SectorCount, RoundsUpToWholeSectors) {
  struct Case {
    std::size_t length, sectors;
  } cases[] = {{0, 0}, {1, 1}, {255, 1}, {256, 1}, {257, 2}, {6912, 27}, {65280, 255}, {65281, 256}};
  for (const auto& c : cases) EXPECT_EQ(sector_count(c.length), c.sectors) << c.length;
}

TEST(DataLength, BasicCountsItsTrailerAndOtherTypesTheirLength) {
  struct Case {
    const char* what;
    Byte type;
    std::uint16_t start, length;
    std::size_t data_length;
  } cases[] = {
      {"code file: its length", kTypeCode, 0x4000, 6912, 6912},
      {"data array: its length", kTypeData, 0, 300, 300},
      {"BASIC: program and variables, then four trailer bytes", kTypeBasic, 300, 250, 304},
      {"BASIC start near the top does not wrap", kTypeBasic, 0xFFFF, 0, 0x10003},
      {"other letters count as code", '#', 7, 9, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(data_length(c.type, c.start, c.length), c.data_length) << c.what;
    EXPECT_EQ(data_length(FileId{{}, c.type, c.start, c.length}), c.data_length) << c.what;
  }
}

TEST(BasicTrailer, IsMarkerThenAutostartLowByteFirst) {
  EXPECT_EQ(basic_trailer(10), (std::array<Byte, 4>{0x80, 0xAA, 0x0A, 0x00}));
  EXPECT_EQ(basic_trailer(0x1234), (std::array<Byte, 4>{0x80, 0xAA, 0x34, 0x12}));
}

}  // namespace
}  // namespace zx::trdos
