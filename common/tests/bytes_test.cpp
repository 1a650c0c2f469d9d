#include "common/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace zx {
namespace {

TEST(Bytes, LittleEndianFieldsRoundTripAtAnOffset) {
  ByteVector buffer(9, 0xEE);
  put_le16(buffer, 1, 0x1234);
  put_le24(buffer, 3, 0xABCDEF);
  EXPECT_EQ(buffer, (ByteVector{0xEE, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xEE, 0xEE, 0xEE}));
  put_le32(buffer, 5, 0x89ABCDEF);
  EXPECT_EQ(get_le16(buffer, 1), 0x1234);
  EXPECT_EQ(get_le24(buffer, 3), 0xEFCDEFu);  // byte 5 now holds the low byte of the 32-bit value
  EXPECT_EQ(get_le32(buffer, 5), 0x89ABCDEFu);
}

TEST(Bytes, WritersKeepOnlyTheLowBits) {
  ByteVector out;
  append_le16(out, 70000);  // 70000 - 65536 = 4464 = 0x1170
  append_le24(out, 0x1FFFFFF);
  EXPECT_EQ(out, (ByteVector{0x70, 0x11, 0xFF, 0xFF, 0xFF}));
}

TEST(ByteReader, ReadsInOrderAndRefusesToPassTheEnd) {
  const ByteVector bytes{1, 2, 3, 4, 5, 6};
  ByteReader reader(bytes);
  EXPECT_EQ(reader.u8(), 1);
  EXPECT_EQ(reader.le16(), 0x0302);
  EXPECT_FALSE(reader.le32().has_value());  // only 3 left: nothing read, nothing moved
  EXPECT_EQ(reader.position(), 3u);
  EXPECT_EQ(reader.le24(), 0x060504u);
  EXPECT_TRUE(reader.at_end());
  EXPECT_FALSE(reader.u8().has_value());
  EXPECT_FALSE(reader.skip(1));
  EXPECT_TRUE(reader.take(0).has_value());
}

TEST(ByteReader, TakeAndSkipCheckTheirLength) {
  const ByteVector bytes{9, 8, 7};
  ByteReader reader(bytes);
  EXPECT_FALSE(reader.take(4).has_value());
  auto slice = reader.take(2);
  ASSERT_TRUE(slice.has_value());
  EXPECT_EQ(slice->size(), 2u);
  EXPECT_EQ((*slice)[1], 8);
  EXPECT_TRUE(reader.skip(1));
  EXPECT_EQ(reader.remaining(), 0u);
}

TEST(Bytes, PaddedTextIsCutToTheFieldAndFilledWithThePad) {
  struct Case {
    std::string_view text;
    Byte pad;
    std::string_view field;
  };
  const Case cases[] = {
      {"", ' ', "     "},
      {"ab", ' ', "ab   "},
      {"ab", 0, std::string_view("ab\0\0\0", 5)},
      {"abcde", ' ', "abcde"},
      {"abcdefgh", ' ', "abcde"},
  };
  for (const auto& c : cases) {
    std::array<Byte, 5> field{};
    field.fill(0x77);
    put_padded_text(field, c.text, c.pad);
    EXPECT_TRUE(std::equal(field.begin(), field.end(), as_bytes(c.field).begin())) << c.text;
  }
}

}  // namespace
}  // namespace zx
