#include "screens/convert.h"

#include <gtest/gtest.h>

#include "screens/screen.h"
#include "screens/tests/fixtures.h"

namespace zx::screens {
namespace {

using testing::pattern_bytes;
using testing::pattern_screen;

ByteSpan bitmap_of(const ByteVector& screen) { return ByteSpan(screen).first(kBitmapSize); }
ByteSpan attributes_of(const ByteVector& screen) { return ByteSpan(screen).subspan(kAttributesOffset); }

TEST(MonoRows, KeepInkAsBitOneWithTheTopRowLast) {
  ByteVector screen = pattern_screen(1);
  ByteVector rows = bitmap_to_mono_rows(bitmap_of(screen));
  EXPECT_EQ(rows, testing::reference_mono_rows(bitmap_of(screen), false));
  // The first BMP row is screen row 191, the last one screen row 0.
  EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + 32, screen.begin() + 6112));
  EXPECT_TRUE(std::equal(rows.end() - 32, rows.end(), screen.begin()));
}

TEST(MonoRows, InvertedMakesInkBitZero) {
  ByteVector screen = pattern_screen(2);
  EXPECT_EQ(bitmap_to_inverted_mono_rows(bitmap_of(screen)),
            testing::reference_mono_rows(bitmap_of(screen), true));
  EXPECT_EQ(bitmap_to_inverted_mono_rows(ByteVector(6144, 0)), ByteVector(6144, 0xFF));
}

TEST(MonoRows, ReadingBackInvertedRowsGivesTheBitmap) {
  ByteVector bitmap = pattern_bytes(6144, 3);
  EXPECT_EQ(inverted_mono_rows_to_bitmap(bitmap_to_inverted_mono_rows(bitmap)), bitmap);
  ByteVector rows(6144, 0xFF);
  rows[0] = 0x00;  // first BMP row, leftmost 8 pixels: palette index 0 becomes ink
  ByteVector back = inverted_mono_rows_to_bitmap(rows);
  EXPECT_EQ(back[6112], 0xFF);  // row 191, column 0
  EXPECT_EQ(back[0], 0x00);
}

TEST(TmxRows, InterleaveTheTwoBitmapsAndDoubleEveryRow) {
  ByteVector first = pattern_bytes(6144, 4), second = pattern_bytes(6144, 5);
  ByteVector rows = tmx_to_inverted_mono_rows(first, second);
  EXPECT_EQ(rows, testing::reference_tmx_rows(first, second));

  ByteVector alternating = tmx_to_inverted_mono_rows(ByteVector(6144, 0xFF), ByteVector(6144, 0x00));
  for (std::size_t i = 0; i < alternating.size(); ++i) {
    ASSERT_EQ(alternating[i], i % 2 == 0 ? 0x00 : 0xFF) << i;
  }
}

TEST(ColourRows, EveryPixelShowsItsCellsInkOrPaperInTheBrightPalette) {
  ByteVector screen = pattern_screen(6);
  EXPECT_EQ(screen_to_colour_rows(bitmap_of(screen), attributes_of(screen)),
            testing::reference_colour_rows(bitmap_of(screen), attributes_of(screen)));
}

TEST(ColourRows, BrightAndFlashDoNotChangeThePicture) {
  ByteVector bitmap = pattern_bytes(6144, 7);
  ByteVector rows = screen_to_colour_rows(bitmap, ByteVector(768, 0x07));
  EXPECT_EQ(screen_to_colour_rows(bitmap, ByteVector(768, 0x47)), rows);  // bright
  EXPECT_EQ(screen_to_colour_rows(bitmap, ByteVector(768, 0x87)), rows);  // flash
  EXPECT_EQ(screen_to_colour_rows(bitmap, ByteVector(768, 0xC7)), rows);
}

TEST(ColourRows, HighNibbleIsTheLeftPixel) {
  ByteVector bitmap(6144, 0);
  bitmap[6112] = 0x80;  // row 191, leftmost pixel ink
  ByteVector attributes(768, make_attribute(kRed, kBlue));
  ByteVector rows = screen_to_colour_rows(bitmap, attributes);
  EXPECT_EQ(rows[0], 0x9C);  // light red, then light blue
  EXPECT_EQ(rows[1], 0xCC);
}

TEST(PackedGroups, NonZeroPaletteIndexIsInkAndThePictureStaysUpright) {
  EXPECT_EQ(pack_group(ByteVector{1, 0, 0, 0, 0, 0, 0, 255}), 0x81);
  EXPECT_EQ(pack_group(ByteVector(8, 0)), 0x00);

  // packed[k] is group k of the file: BMP row k / 32 from the bottom, byte column k % 32.
  ByteVector packed = pattern_bytes(6144, 8);
  ByteVector bitmap = packed_groups_to_bitmap(packed);
  for (int row = 0; row < 192; ++row) {
    for (int c = 0; c < 32; ++c) {
      ASSERT_EQ(bitmap[bitmap_offset(191 - row, c)], packed[static_cast<std::size_t>(32 * row + c)])
          << "BMP row " << row << " column " << c;
    }
  }
}

struct ScreenFileCase {
  const char* what;
  ByteVector file;
  bool no_header, wrong_length, non_standard, no_attributes;
  std::size_t bitmap_from;     // where in the file the bitmap starts
  std::size_t bitmap_bytes;    // how many bitmap bytes the file supplies
  bool attributes_read;
  std::size_t attributes_from;
  std::size_t attribute_bytes;
};

ByteVector with_code_header(Byte type, Byte length_high, std::size_t body) {
  ByteVector file{type, 0x00, length_high, 0x00, 0x40};
  append_bytes(file, pattern_bytes(body, 9));
  return file;
}

ByteVector plain(std::size_t size) {
  ByteVector file = pattern_bytes(size, 10);
  file[0] = 0x55;  // anything but 3
  return file;
}

TEST(ScreenFile, CodeHeaderAndLengthDecideWhatIsRead) {
  const ScreenFileCase cases[] = {
      {"full screen behind a code header is read silently", with_code_header(3, 0x1B, 6912),
       false, false, false, false, 5, 6144, true, 5 + 6144, 768},
      {"plain screen of 6912 bytes warns of the missing header and keeps its attributes", plain(6912),
       true, false, false, false, 0, 6144, true, 6144, 768},
      {"bitmap-only code header keeps the default attributes without a warning", with_code_header(3, 0x18, 6144),
       false, false, false, false, 5, 6144, false, 0, 0},
      {"unusual length above 0x1A warns and still reads attributes", with_code_header(3, 0x20, 6912),
       false, false, true, false, 5, 6144, true, 5 + 6144, 768},
      {"unusual length up to 0x1A warns and reads no attributes", with_code_header(3, 0x1A, 6912),
       false, false, true, false, 5, 6144, false, 0, 0},
      {"plain bitmap of 6144 bytes has no attributes", plain(6144),
       true, false, false, true, 0, 6144, true, 6144, 0},
      {"short bitmap behind a header warns twice", with_code_header(3, 0x1B, 100),
       false, true, false, true, 5, 100, true, 105, 0},
      {"short plain file warns of header, length and attributes", plain(5),
       true, true, false, true, 0, 5, true, 5, 0},
      {"attributes cut short keep their defaults after the cut", with_code_header(3, 0x1B, 6144 + 10),
       false, false, false, true, 5, 6144, true, 5 + 6144, 10},
      {"bytes after the screen are ignored", with_code_header(3, 0x1B, 9000),
       false, false, false, false, 5, 6144, true, 5 + 6144, 768},
  };
  for (const auto& c : cases) {
    auto result = read_screen_file(c.file);
    ASSERT_TRUE(result.ok()) << c.what;
    const ScreenFile& s = *result;
    EXPECT_EQ(s.no_header, c.no_header) << c.what;
    EXPECT_EQ(s.wrong_length, c.wrong_length) << c.what;
    EXPECT_EQ(s.non_standard, c.non_standard) << c.what;
    EXPECT_EQ(s.no_attributes, c.no_attributes) << c.what;
    ASSERT_EQ(s.bitmap.size(), 6144u) << c.what;
    ASSERT_EQ(s.attributes.size(), 768u) << c.what;
    for (std::size_t i = 0; i < 6144; ++i) {
      Byte expected = i < c.bitmap_bytes ? c.file[c.bitmap_from + i] : 0;
      ASSERT_EQ(s.bitmap[i], expected) << c.what << " bitmap byte " << i;
    }
    for (std::size_t i = 0; i < 768; ++i) {
      Byte expected = c.attributes_read && i < c.attribute_bytes ? c.file[c.attributes_from + i] : 0x38;
      ASSERT_EQ(s.attributes[i], expected) << c.what << " attribute " << i;
    }
  }
}

TEST(ScreenFile, FewerThanFiveBytesIsAReadError) {
  for (std::size_t size = 0; size < 5; ++size) {
    auto result = read_screen_file(ByteVector(size, 3));
    ASSERT_FALSE(result.ok()) << size;
    EXPECT_EQ(result.error(), ScreenFileError::too_short);
  }
}

}  // namespace
}  // namespace zx::screens
