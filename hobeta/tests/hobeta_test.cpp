#include "hobeta/hobeta.h"

#include <gtest/gtest.h>

namespace zx::hobeta {
namespace {

TEST(HobetaChecksum, MatchesTheWorkedValues) {
  const ByteVector screen_header{0x61, 0x62, 0x63, 0x20, 0x20, 0x20, 0x20, 0x20, 0x43, 0x00, 0x40, 0x00, 0x1B, 0x00, 0x1B};
  EXPECT_EQ(hobeta_checksum(screen_header), 0x81E8);
  EXPECT_EQ(hobeta_checksum(ByteVector(15, 0xFF)), 0x005A);  // wraps modulo 65536
  EXPECT_EQ(hobeta_checksum(ByteVector(15, 0x00)), 0x0069);
}

TEST(HobetaFile, BodyIsWholeSectorsWithZeroFiller) {
  struct Case {
    const char* what;
    Byte type;
    std::uint16_t start, length;
    std::size_t data_size, sectors;
  } cases[] = {
      {"screen fits 27 sectors exactly", 'C', 16384, 6912, 6912, 27},
      {"one byte more needs a 28th sector", 'C', 16384, 6913, 6913, 28},
      {"BASIC counts its four trailer bytes", 'B', 300, 250, 304, 2},
      {"empty code file has no sectors", 'C', 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ByteVector data(c.data_size, 0xAB);
    ByteVector file = make_hobeta_file(trdos::make_name("abc"), c.type, c.start, c.length, data);
    ASSERT_EQ(file.size(), kHeaderSize + c.sectors * trdos::kSectorSize) << c.what;
    EXPECT_EQ(file[kSectorsOffset], c.sectors) << c.what;
    EXPECT_EQ(file[kZeroOffset], 0) << c.what;
    EXPECT_EQ(get_le16(file, kChecksumOffset), hobeta_checksum(file)) << c.what;
    for (std::size_t i = kHeaderSize + c.data_size; i < file.size(); ++i) {
      ASSERT_EQ(file[i], 0) << c.what;
    }
    if (c.sectors > 0) {
      EXPECT_EQ(check_hobeta(file, file.size()), HobetaCheck::valid) << c.what;
    }
  }
}

TEST(HobetaHeader, IsLaidOutFieldByField) {
  // "abc", code at 0x4000, 6912 bytes: 27 sectors, checksum 0x81E8.
  ByteVector file = make_hobeta_file(trdos::make_name("abc"), 'C', 0x4000, 6912, ByteVector(6912, 0x55));
  const ByteVector expected{0x61, 0x62, 0x63, 0x20, 0x20, 0x20, 0x20, 0x20, 0x43,
                            0x00, 0x40, 0x00, 0x1B, 0x00, 0x1B, 0xE8, 0x81};
  EXPECT_EQ(ByteVector(file.begin(), file.begin() + kHeaderSize), expected);

  HobetaHeader decoded = decode_header(file);
  EXPECT_EQ(decoded.fname, trdos::make_name("abc"));
  EXPECT_EQ(decoded.type, 'C');
  EXPECT_EQ(decoded.start, 0x4000);
  EXPECT_EQ(decoded.length, 6912);
  EXPECT_EQ(decoded.sectors, 27);
}

TEST(HobetaFile, DataShorterThanTheHeaderSaysIsPaddedWithZeros) {
  // Nothing but the given bytes may reach the body: the rest of the declared data is zeros.
  ByteVector file = make_hobeta_file(trdos::make_name("short"), 'C', 0, 300, ByteVector(3, 0xEE));
  ASSERT_EQ(file.size(), kHeaderSize + 2 * trdos::kSectorSize);
  EXPECT_EQ(file[kHeaderSize + 2], 0xEE);
  for (std::size_t i = kHeaderSize + 3; i < file.size(); ++i) ASSERT_EQ(file[i], 0) << i;
}

TEST(HobetaCheck, EachCheckFailsOnItsOwn) {
  ByteVector good = make_hobeta_file(trdos::make_name("ARCHIVE"), 'Z', 0, 256, ByteVector(256, 1));
  ASSERT_EQ(check_hobeta(good, good.size()), HobetaCheck::valid);

  EXPECT_EQ(check_hobeta(good, 17), HobetaCheck::bad_size);
  EXPECT_EQ(check_hobeta(good, 17 + 256 * 256), HobetaCheck::bad_sector_field);  // k = 256 passes the size rule
  EXPECT_EQ(check_hobeta(good, 17 + 256 + 1), HobetaCheck::bad_size);

  ByteVector wrong_sum = good;
  wrong_sum[kChecksumOffset] ^= 1;
  EXPECT_EQ(check_hobeta(wrong_sum, wrong_sum.size()), HobetaCheck::bad_checksum);

  ByteVector wrong_field = good;  // byte 13 not zero, checksum made right again
  wrong_field[kZeroOffset] = 1;
  put_le16(wrong_field, kChecksumOffset, hobeta_checksum(wrong_field));
  EXPECT_EQ(check_hobeta(wrong_field, wrong_field.size()), HobetaCheck::bad_sector_field);

  // A header span too short to hold the fields never passes, whatever the size says.
  EXPECT_EQ(check_hobeta(ByteSpan(good).first(10), good.size()), HobetaCheck::bad_size);
}

TEST(HobetaCheck, AcceptsOneTo255Sectors) {
  for (std::size_t sectors : {1u, 2u, 128u, 255u}) {
    ByteVector file = make_hobeta_file(trdos::make_name("x"), 'C', 0, static_cast<std::uint16_t>(sectors * 256),
                                       ByteVector(sectors * 256, 7));
    EXPECT_EQ(check_hobeta(file, file.size()), HobetaCheck::valid) << sectors;
  }
}

}  // namespace
}  // namespace zx::hobeta
