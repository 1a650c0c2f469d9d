#include "screens/bmp.h"

#include <gtest/gtest.h>

#include "testing/program_runner.h"

namespace zx::screens {
namespace {

TEST(BuiltinHeader, IsTheTwoColourScreenHeaderByteForByte) {
  const ByteVector expected{
      'B',  'M',                    // signature
      0x3E, 0x18, 0x00, 0x00,       // file size 6206
      0x00, 0x00, 0x00, 0x00,       // reserved
      0x3E, 0x00, 0x00, 0x00,       // pixel data at 62
      0x28, 0x00, 0x00, 0x00,       // information header of 40 bytes
      0x00, 0x01, 0x00, 0x00,       // width 256
      0xC0, 0x00, 0x00, 0x00,       // height 192, bottom-up
      0x01, 0x00,                   // one plane
      0x01, 0x00,                   // 1 bit per pixel
      0x00, 0x00, 0x00, 0x00,       // no compression
      0x00, 0x18, 0x00, 0x00,       // 6144 pixel bytes
      0x00, 0x00, 0x00, 0x00,       // resolutions
      0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00,       // colours used
      0x00, 0x00, 0x00, 0x00,       // important colours
      0x00, 0x00, 0x00, 0x00,       // entry 0 black
      0xFF, 0xFF, 0xFF, 0x00,       // entry 1 white
  };
  auto header = builtin_mono_header();
  EXPECT_EQ(ByteVector(header.begin(), header.end()), expected);
}

TEST(EncodeHeader, PaletteEntriesAreBlueGreenRedZero) {
  const PaletteEntry palette[] = {{0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}};
  ByteVector header = encode_header(kIndexedScreen, palette, 2835);
  ASSERT_EQ(header.size(), 1078u);
  EXPECT_EQ(get_le32(header, kFileSizeOffset), 1078u + 49152u);
  EXPECT_EQ(get_le32(header, kPixelOffsetOffset), 1078u);
  EXPECT_EQ(get_le16(header, kBitsPerPixelOffset), 8);
  EXPECT_EQ(get_le32(header, kXResolutionOffset), 2835u);
  EXPECT_EQ(ByteVector(header.begin() + 54, header.begin() + 62),
            (ByteVector{0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0x00}));
  EXPECT_EQ(header[62], 0);  // entries not given are zero
}

TEST(ReadTemplate, CopiesTheFirstBytesAndTellsOpenFromReadFailures) {
  zx::testing::TempDir dir;
  ByteVector long_template(200);
  for (std::size_t i = 0; i < long_template.size(); ++i) long_template[i] = static_cast<Byte>(i);
  dir.write("long.bm", long_template);
  dir.write("short.bm", ByteSpan(long_template).first(61));

  auto copied = read_template(dir.file("long.bm"), 62);
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(*copied, ByteVector(long_template.begin(), long_template.begin() + 62));

  auto missing = read_template(dir.file("none.bm"), 62);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().step, TemplateStep::open);
  EXPECT_EQ(missing.error().error.code, platform::kFileNotFound);

  auto short_one = read_template(dir.file("short.bm"), 62);
  ASSERT_FALSE(short_one.ok());
  EXPECT_EQ(short_one.error().step, TemplateStep::read);
  EXPECT_EQ(short_one.error().error.code, platform::kReadPastEnd);
}

TEST(SkipHeader, DropsExactlyTheVariantsHeader) {
  zx::testing::TempDir dir;
  ByteVector file(62 + 3, 0);
  file[62] = 0xAB;
  dir.write("pic.bmp", file);
  auto opened = platform::File::open_read(dir.file("pic.bmp"));
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(skip_header(*opened, kMonoScreen).ok());
  Byte next = 0;
  ASSERT_TRUE(opened->read_exact(MutableByteSpan(&next, 1)).ok());
  EXPECT_EQ(next, 0xAB);

  auto again = platform::File::open_read(dir.file("pic.bmp"));
  ASSERT_TRUE(again.ok());
  auto too_short = skip_header(*again, kIndexedScreen);
  ASSERT_FALSE(too_short.ok());
  EXPECT_EQ(too_short.error().code, platform::kReadPastEnd);
}

}  // namespace
}  // namespace zx::screens
