// The whole-picture PCX decoder: a small picture of each layout decodes to its colours,
// and headers that claim more than the file holds are refused before any buffer of the
// claimed size is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bytes.h"
#include "screens/pcx_picture.h"

namespace zx::pcx {
namespace {

constexpr std::uint64_t kManyPixels = 40'000'000;

// A 128-byte header for a picture of width x height with the given layout.
ByteVector header(int width, int height, Byte bits, Byte planes, std::uint16_t bytes_per_line,
                  Byte encoding = 1) {
  ByteVector h(128, 0);
  h[0] = 10;
  h[1] = 5;
  h[2] = encoding;
  h[3] = bits;
  put_le16(h, 8, static_cast<std::uint16_t>(width - 1));
  put_le16(h, 10, static_cast<std::uint16_t>(height - 1));
  h[65] = planes;
  put_le16(h, 66, bytes_per_line);
  return h;
}

TEST(PcxPicture, RgbPlanesDecodeToTheirColours) {
  // Two pixels, one row, three planes of two bytes each, stored as runs of one.
  ByteVector file = header(2, 1, 8, 3, 2);
  for (Byte b : {Byte{0xC1}, Byte{200}, Byte{10}, Byte{0xC1}, Byte{20}, Byte{30}, Byte{40}, Byte{50}})
    file.push_back(b);
  auto picture = decode_pcx_picture(file, kManyPixels);
  ASSERT_TRUE(picture.ok());
  EXPECT_EQ(picture->width, 2);
  EXPECT_EQ(picture->height, 1);
  EXPECT_EQ(picture->rgb, (std::vector<std::uint8_t>{200, 20, 40, 10, 30, 50}));
}

struct RefusedCase {
  std::string shows;
  ByteVector file;
  PcxPictureError error;
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, WithItsReason) {
  auto picture = decode_pcx_picture(GetParam().file, kManyPixels);
  ASSERT_FALSE(picture.ok());
  EXPECT_EQ(picture.error(), GetParam().error);
}

ByteVector with_data(ByteVector file, std::size_t count, Byte value) {
  file.insert(file.end(), count, value);
  return file;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, Refused,
    ::testing::Values(
        RefusedCase{"lines_of_65535_bytes_in_three_planes_and_65535_rows_with_four_data_bytes",
                    with_data(header(600, 65535, 8, 3, 65535), 4, 0xFF), PcxPictureError::truncated},
        RefusedCase{"stored_rows_longer_than_the_data", with_data(header(16, 16, 8, 1, 16, 0), 100, 7),
                    PcxPictureError::truncated},
        RefusedCase{"more_pixels_than_allowed", header(10000, 10000, 8, 1, 10000), PcxPictureError::too_large},
        RefusedCase{"lines_shorter_than_the_width", header(100, 1, 8, 1, 50), PcxPictureError::bad_size},
        RefusedCase{"sixteen_bits_per_pixel", header(4, 4, 16, 1, 8), PcxPictureError::unsupported_kind},
        RefusedCase{"not_a_pcx_file", ByteVector(128, 0), PcxPictureError::not_pcx}),
    [](const auto& info) { return info.param.shows; });

}  // namespace
}  // namespace zx::pcx
