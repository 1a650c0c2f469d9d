#include "screens/bmp.h"

#include <gtest/gtest.h>

#include "screens/tests/fixtures.h"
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

ByteVector cut(ByteVector bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

ByteVector pil_palette_bmp_header() { return screens::testing::bmp_header({40, 256, 192, 8, 0, 256, 0}); }

TEST(CheckHeader, TheVariantsAReaderTakesAndWhatOtherFilesAre) {
  using screens::testing::bmp_header;
  using screens::testing::BmpSpec;
  auto with_signature = [](std::string s) {
    ByteVector bytes = bmp_header({});
    std::copy(s.begin(), s.end(), bytes.begin());
    return bytes;
  };
  struct Case {
    const char* what;
    ByteVector first;
    const Variant* expected;
    HeaderVerdict verdict;
    std::string description;
  } cases[] = {
      {"the 2-colour header of our writers", encode_header(kMonoScreen, {}), &kMonoScreen, HeaderVerdict::expected, ""},
      {"another writer's 2-colour header with colour counts and resolutions",
       [] {
         ByteVector h = bmp_header({});
         put_le32(h, kXResolutionOffset, 2835);
         put_le32(h, kColoursUsedOffset, 2);
         return h;
       }(),
       &kMonoScreen, HeaderVerdict::expected, ""},
      {"a 256-colour header with a full palette", pil_palette_bmp_header(), &kIndexedScreen, HeaderVerdict::expected, ""},
      {"a later information header that still puts the pixels at 1078", bmp_header({108, 256, 192, 8, 0, 239, 0}),
       &kIndexedScreen, HeaderVerdict::expected, ""},
      {"a PNG", ByteVector{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, &kMonoScreen, HeaderVerdict::other_kind, "not a BMP file"},
      {"an empty file", ByteVector{}, &kMonoScreen, HeaderVerdict::cut_short, ""},
      {"one byte of the signature", ByteVector{'B'}, &kMonoScreen, HeaderVerdict::cut_short, ""},
      {"a wrong signature", with_signature("BA"), &kMonoScreen, HeaderVerdict::other_kind, "not a BMP file"},
      {"a header cut in its information header", cut(bmp_header({}), 40),
       &kMonoScreen, HeaderVerdict::cut_short, ""},
      {"a header cut in the palette", cut(bmp_header({}), 61), &kMonoScreen,
       HeaderVerdict::cut_short, ""},
      {"ImageMagick's version 4 header", bmp_header(screens::testing::kImageMagickMono), &kMonoScreen,
       HeaderVerdict::other_kind, "a 1-bit 256 x 192 BMP with a 108-byte information header and its pixels at byte 130"},
      {"a 24-bit picture into the 256-colour reader", bmp_header(screens::testing::kPillowRgb), &kIndexedScreen,
       HeaderVerdict::other_kind, "a 24-bit BMP"},
      {"an 8-bit picture into the 2-colour reader", pil_palette_bmp_header(), &kMonoScreen, HeaderVerdict::other_kind,
       "an 8-bit BMP"},
      {"an 8-bit picture with a 16-entry palette", bmp_header({40, 256, 192, 8, 0, 16, 0}), &kIndexedScreen,
       HeaderVerdict::other_kind, "an 8-bit 256 x 192 BMP with its pixels at byte 118"},
      {"run-length compression", bmp_header({40, 256, 192, 8, 1, 256, 0}), &kIndexedScreen, HeaderVerdict::other_kind,
       "a run-length compressed 8-bit BMP"},
      {"bit fields", bmp_header({40, 256, 192, 1, 3, 2, 0}), &kMonoScreen, HeaderVerdict::other_kind,
       "a 1-bit BMP compressed by method 3"},
      {"another size", bmp_header({40, 320, 200, 1, 0, 2, 0}), &kMonoScreen, HeaderVerdict::other_kind,
       "a 1-bit BMP of 320 x 200 pixels"},
      {"rows stored from the top", bmp_header({40, 256, -192, 1, 0, 2, 0}), &kMonoScreen, HeaderVerdict::other_kind,
       "a 1-bit 256 x 192 BMP stored top row first"},
      {"the OS/2 header", bmp_header({12, 256, 192, 1, 0, 2, 0}), &kMonoScreen, HeaderVerdict::other_kind,
       "an OS/2 BMP (12-byte information header)"},
      {"pixels said to start inside the header", bmp_header({108, 256, 192, 1, 0, 2, 62}), &kMonoScreen,
       HeaderVerdict::other_kind, "a 1-bit 256 x 192 BMP whose pixels would start inside its information header"},
  };
  for (const Case& c : cases) {
    HeaderCheck check = check_header(c.first, *c.expected);
    EXPECT_EQ(check.verdict, c.verdict) << c.what;
    EXPECT_EQ(check.what, c.description) << c.what;
  }
  EXPECT_EQ(reader_files(kMonoScreen), "2-colour 256 x 192 BMP files with a 40-byte information header (pixels at byte 62)");
  EXPECT_EQ(reader_files(kIndexedScreen),
            "256-colour 256 x 192 BMP files with a 40-byte information header (pixels at byte 1078)");
}

TEST(ReadPixels, TakesExactlyThePixelBytesOfACheckedHeader) {
  zx::testing::TempDir dir;
  ByteVector pixels(6144);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Byte>(i * 7);
  ByteVector good = encode_header(kMonoScreen, {});
  append_bytes(good, pixels);
  append_bytes(good, ByteVector(5, 0xEE));  // bytes after the picture are not read
  dir.write("good.bmp", good);
  dir.write("short.bmp", ByteSpan(good).first(62 + 6143));
  dir.write("colour.bmp", screens::testing::bmp_header(screens::testing::kPillowRgb));

  auto read = [&](const char* name) {
    auto file = platform::File::open_read(dir.file(name));
    EXPECT_TRUE(file.ok()) << name;
    return read_pixels(*file, kMonoScreen);
  };
  auto taken = read("good.bmp");
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(*taken, pixels);

  auto short_one = read("short.bmp");
  ASSERT_FALSE(short_one.ok());
  ASSERT_TRUE(short_one.error().error);
  EXPECT_EQ(short_one.error().error->code, platform::kReadPastEnd);

  auto colour = read("colour.bmp");
  ASSERT_FALSE(colour.ok());
  EXPECT_FALSE(colour.error().error);
  EXPECT_EQ(colour.error().what, "a 24-bit BMP");
}

}  // namespace
}  // namespace zx::screens
