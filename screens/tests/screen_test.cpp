#include "screens/screen.h"

#include <gtest/gtest.h>

#include <set>

namespace zx::screens {
namespace {

TEST(BitmapOffset, WorkedRowsLandWhereTheInterleaveSays) {
  struct Case {
    int y;
    std::size_t offset;
  } cases[] = {
      {0, 0},      // top row
      {1, 256},    // next pixel line of the same cell
      {7, 1792},   // last pixel line of the first character row
      {8, 32},     // second character row starts right after the first's top line
      {63, 2016},  // last row of the top third
      {64, 2048},  // first row of the middle third
      {191, 6112}, // bottom row
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bitmap_offset(c.y, 0), c.offset) << "y = " << c.y;
    EXPECT_EQ(bitmap_offset(c.y, 31), c.offset + 31) << "y = " << c.y;
  }
}

TEST(BitmapOffset, EveryByteOfTheBitmapBelongsToExactlyOneRowAndColumn) {
  std::set<std::size_t> seen;
  for (int y = 0; y < kHeight; ++y) {
    for (int c = 0; c < kColumns; ++c) {
      std::size_t offset = bitmap_offset(y, c);
      ASSERT_LT(offset, kBitmapSize);
      ASSERT_TRUE(seen.insert(offset).second) << "y = " << y << " c = " << c;
    }
  }
  EXPECT_EQ(seen.size(), kBitmapSize);
}

TEST(NextRowDown, AgreesWithTheFormulaOnEveryRow) {
  std::uint16_t offset = 0;
  for (int y = 1; y < kHeight; ++y) {
    offset = next_row_down(offset);
    ASSERT_EQ(offset, bitmap_offset(y, 0)) << "y = " << y;
  }
  EXPECT_EQ(next_row_down(2016), 2048);  // row 63 to the next third
  EXPECT_EQ(next_row_down(1792), 32);    // row 7 back up to the next character row
}

TEST(NextRowDown, WorksOnAbsoluteSpectrumAddresses) {
  std::uint16_t address = kLoadAddress;
  for (int y = 1; y < kHeight; ++y) {
    address = next_row_down(address);
    ASSERT_EQ(address, kLoadAddress + bitmap_offset(y, 0)) << "y = " << y;
  }
}

TEST(BottomUpWalk, VisitsRowsFromBottomToTopWithTheirOffsetsAndAttributeRows) {
  ASSERT_EQ(kBottomUpWalk.front().offset, 6112u);
  ASSERT_EQ(kBottomUpWalk.back().offset, 0u);
  for (std::size_t i = 0; i < kBottomUpWalk.size(); ++i) {
    const RowVisit& row = kBottomUpWalk[i];
    ASSERT_EQ(row.y, 191 - static_cast<int>(i));
    ASSERT_EQ(row.offset, bitmap_offset(row.y, 0)) << "y = " << row.y;
    ASSERT_EQ(row.attribute_offset, attribute_offset(row.y, 0)) << "y = " << row.y;
  }
  EXPECT_EQ(kBottomUpWalk.front().attribute_offset, 6144u + 23 * 32);
  EXPECT_EQ(kBottomUpWalk.back().attribute_offset, 6144u);
}

TEST(Pixels, BitSevenIsTheLeftmostPixelAndASetBitIsInk) {
  ByteVector bitmap(kBitmapSize, 0);
  set_pixel(bitmap, 0, 0, true);
  set_pixel(bitmap, 15, 8, true);
  set_pixel(bitmap, 255, 191, true);
  EXPECT_EQ(bitmap[0], 0x80);
  EXPECT_EQ(bitmap[33], 0x01);   // x = 15 is the last pixel of column 1, row 8 starts at 32
  EXPECT_EQ(bitmap[6143], 0x01);
  EXPECT_TRUE(pixel_is_ink(bitmap, 15, 8));
  EXPECT_FALSE(pixel_is_ink(bitmap, 14, 8));
  set_pixel(bitmap, 15, 8, false);
  EXPECT_EQ(bitmap[33], 0x00);
}

TEST(Attributes, FieldsAndTheColourOfAPixel) {
  EXPECT_EQ(make_attribute(kBlack, kWhite), kDefaultAttribute);
  EXPECT_EQ(make_attribute(kWhite, kBlack), kWhiteOnBlack);
  const Byte bright_flash = make_attribute(kRed, kCyan, 1, 1);
  EXPECT_EQ(bright_flash, 0xEA);
  EXPECT_EQ(ink_of(bright_flash), kRed);
  EXPECT_EQ(paper_of(bright_flash), kCyan);
  EXPECT_EQ(bright_of(bright_flash), 1);
  EXPECT_EQ(flash_of(bright_flash), 1);

  ByteVector screen(kScreenSize, 0);
  screen[cell_attribute_offset(23, 31)] = make_attribute(kYellow, kBlue);
  set_pixel(screen, 255, 191, true);
  EXPECT_EQ(pixel_colour(screen, 255, 191), kYellow);
  EXPECT_EQ(pixel_colour(screen, 254, 191), kBlue);
  EXPECT_EQ(pixel_colour(screen, 247, 191), kBlack);  // the next cell to the left
}

TEST(CodeHeader, FiveBytesOfTypeLengthAndAddress) {
  auto full = encode_code_header({});
  EXPECT_EQ(ByteVector(full.begin(), full.end()), (ByteVector{0x03, 0x00, 0x1B, 0x00, 0x40}));
  auto bitmap_only = encode_code_header({kCodeType, kBitmapOnlyLength, kLoadAddress});
  EXPECT_EQ(ByteVector(bitmap_only.begin(), bitmap_only.end()), (ByteVector{0x03, 0x00, 0x18, 0x00, 0x40}));
  CodeHeader back = decode_code_header(ByteVector{0x03, 0x34, 0x12, 0x78, 0x56});
  EXPECT_EQ(back.type, 3);
  EXPECT_EQ(back.length, 0x1234);
  EXPECT_EQ(back.address, 0x5678);
}

TEST(ColourTables, BmpIndicesAreTheBrightFormsOfTheSpectrumColours) {
  // In the usual 16-colour palette, 8 + (1 red, 2 green, 4 blue) gives the light colour.
  for (int colour = 1; colour < 8; ++colour) {
    int red = (colour >> 1) & 1, green = (colour >> 2) & 1, blue = colour & 1;
    EXPECT_EQ(kBmpBrightIndex[static_cast<std::size_t>(colour)], 8 + red + 2 * green + 4 * blue) << colour;
  }
  EXPECT_EQ(kBmpBrightIndex[kBlack], 0);
}

TEST(ColourTables, DisplayIndicesPairEachColourWithItsBrightForm) {
  EXPECT_EQ(display_index(kBlack, 0), 0);
  EXPECT_EQ(display_index(kBlue, 0), 2);
  EXPECT_EQ(display_index(kWhite, 1), 15);
  // The normal colours have two-thirds intensity on exactly the Spectrum colour's
  // channels: in the EGA value blue is bit 0, green bit 1, red bit 2; in the reference
  // colours a channel at two thirds is 42.
  for (int colour = 0; colour < 8; ++colour) {
    int blue = colour & 1, red = (colour >> 1) & 1, green = (colour >> 2) & 1;
    auto index = static_cast<std::size_t>(display_index(colour, 0));
    if (colour == kYellow) {
      EXPECT_EQ(kDisplayEga[index], 0x14);  // the PC's brown: red two thirds, green one third
    } else {
      EXPECT_EQ(kDisplayEga[index], blue | green << 1 | red << 2) << colour;
    }
    EXPECT_EQ(kReferenceColours[index].red, 42 * red) << colour;
    EXPECT_EQ(kReferenceColours[index].green, 42 * green) << colour;
    EXPECT_EQ(kReferenceColours[index].blue, 42 * blue) << colour;
  }
  EXPECT_EQ(kDisplayEga[15], 0x3F);
  EXPECT_EQ(kReferenceColours[15].red, 63);
  EXPECT_EQ(kReferenceColours[1].green, 21);
}

}  // namespace
}  // namespace zx::screens
