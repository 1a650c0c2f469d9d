#include "screens/pcx.h"

#include <gtest/gtest.h>

#include "screens/tests/pcx_fixtures.h"

namespace zx::pcx {
namespace {

using testing::palette_of;
using testing::pcx_256;
using testing::pcx_file;
using testing::PcxSpec;
using testing::rle_encode;

// A file whose first block is a header and whose data start at byte 128.
ByteVector with_data(const ByteVector& data) {
  return pcx_file(PcxSpec{}, data);
}

// A picture file and the decoder started on it, as mosella starts it: the file's blocks,
// the header from the first one, and the decoder's state.
class PcxReading : public ::testing::Test {
 protected:
  // Keeps the bytes and starts a new decoder on their first block.
  bool start(ByteVector bytes) {
    file = std::move(bytes);
    blocks = platform::read_some_from(file);
    decoder = Decoder{};
    header = Header{};
    return decoder.start(blocks, header);
  }

  // The first count values the decoder gives for a file.
  std::vector<int> decode(const ByteVector& bytes, int count) {
    EXPECT_TRUE(start(bytes));
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(decoder.next(blocks));
    return out;
  }

  ByteVector file;
  platform::ReadSome blocks;
  Decoder decoder;
  Header header;
};

using RunLengthDecoder = PcxReading;
using Drawing = PcxReading;

TEST_F(RunLengthDecoder, ValuesRunsAndEmptyRuns) {
  struct Row {
    const char* name;
    ByteVector data;
    std::vector<int> values;
  } rows[] = {
      {"plain bytes are values", {0x01, 0x7F, 0xBF}, {0x01, 0x7F, 0xBF}},
      {"a run repeats the byte after it", {0xC3, 0x07, 0x09}, {7, 7, 7, 9}},
      {"a run of one carries a high value", {0xC1, 0xC5, 0xC1, 0xFF}, {0xC5, 0xFF}},
      {"the longest run is 63", {0xFF, 0x02, 0x03}, std::vector<int>(63, 2)},
      {"a run of length 0 gives no value", {0xC0, 0x55, 0x04, 0xC0, 0x66, 0xC0, 0x77, 0x05}, {4, 5}},
      {"a run value may itself look like a run", {0xC2, 0xC3, 0x01}, {0xC3, 0xC3, 0x01}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(decode(with_data(r.data), static_cast<int>(r.values.size())), r.values) << r.name;
  }
}

TEST_F(RunLengthDecoder, RunsCrossBlockBoundaries) {
  // The run code is the last byte of the first block, its value the first of the next.
  ByteVector data(kBlockSize - kHeaderSize - 1, 0x01);
  data.push_back(0xC4);
  data.push_back(0x33);
  data.push_back(0x44);
  std::vector<int> values = decode(with_data(data), static_cast<int>(kBlockSize - kHeaderSize - 1) + 5);
  std::vector<int> tail(values.end() - 5, values.end());
  EXPECT_EQ(tail, (std::vector<int>{0x33, 0x33, 0x33, 0x33, 0x44}));
}

TEST_F(RunLengthDecoder, PastTheEndTheBlockKeepsItsOldBytes) {
  // 600 bytes: the second block read brings 88 new bytes; the rest of the block is stale.
  ByteVector file = pcx_header(PcxSpec{});
  for (int i = 128; i < 600; ++i) file.push_back(static_cast<Byte>(i % 0xB0));
  ASSERT_TRUE(start(file));
  for (int i = 128; i < 512; ++i) ASSERT_EQ(decoder.next(blocks), i % 0xB0);
  for (int i = 512; i < 600; ++i) ASSERT_EQ(decoder.next(blocks), i % 0xB0);
  EXPECT_EQ(decoder.next(blocks), file[88]);  // stale: what the first block held there
  EXPECT_EQ(decoder.next(blocks), file[89]);
}

TEST_F(RunLengthDecoder, AStaleBlockOfEmptyRunsDoesNotHang) {
  ByteVector file(kBlockSize, 0xC0);
  ASSERT_TRUE(start(file));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(decoder.next(blocks), 0);
}

TEST_F(RunLengthDecoder, AFileShorterThanABlockLeavesHeaderAndStateAlone) {
  PcxSpec spec;
  spec.ymax = 9;
  spec.bytes_per_line = 4;
  ByteVector good = pcx_file(spec, ByteVector{0xC3, 0x05, 0x06});
  Decoder decoder;
  Header header;
  const platform::ReadSome first = platform::read_some_from(good);
  ASSERT_TRUE(decoder.start(first, header));
  EXPECT_EQ(decoder.next(first), 5);  // two repetitions still owed

  ByteVector short_file = testing::pcx_header(PcxSpec{2, 1, 4, 0, 0, 80});
  short_file.resize(511, 0);
  const platform::ReadSome second = platform::read_some_from(short_file);
  EXPECT_FALSE(decoder.start(second, header));
  EXPECT_EQ(header.ymax, 9);
  EXPECT_EQ(header.bytes_per_line, 4);
  EXPECT_EQ(decoder.owed(), 2u);
  EXPECT_EQ(decoder.position(), 130u);
}

TEST(Header, FieldsAndPictureTypes) {
  struct Row {
    Byte encoding, bpp, planes;
    PictureType type;
  } rows[] = {
      {1, 8, 1, PictureType::colours256}, {1, 1, 4, PictureType::colours16}, {1, 1, 1, PictureType::colours2},
      {0, 8, 1, PictureType::none},       {2, 1, 4, PictureType::none},      {1, 4, 1, PictureType::none},
      {1, 8, 3, PictureType::none},       {1, 1, 3, PictureType::none},      {1, 2, 4, PictureType::none},
  };
  for (const Row& r : rows) {
    ByteVector h = testing::pcx_header(PcxSpec{r.encoding, r.bpp, r.planes, 3, 0x0102, 0x0150});
    Header header = parse_header(h);
    EXPECT_EQ(header.ymin, 3);
    EXPECT_EQ(header.ymax, 0x0102);
    EXPECT_EQ(header.bytes_per_line, 0x0150);
    EXPECT_EQ(picture_type(header), r.type) << int(r.encoding) << int(r.bpp) << int(r.planes);
  }
  Header upside_down;
  upside_down.ymin = 10;
  upside_down.ymax = 9;
  EXPECT_EQ(picture_rows(upside_down), 0);
  upside_down.ymax = 10;
  EXPECT_EQ(picture_rows(upside_down), 1);
}

ByteVector marked(const std::vector<std::array<int, 3>>& colours, Byte marker = 12) {
  ByteVector p = palette_of(colours);
  p.insert(p.begin(), marker);
  return p;
}

TEST(Palette, TheMarkerTwelveDividesByFourOtherwiseBytesStand) {
  auto six_bit = read_palette(marked({{255, 128, 3}}));
  EXPECT_EQ(six_bit[0], (std::array<int, 3>{63, 32, 0}));
  auto raw = read_palette(marked({{255, 128, 3}}, 10));
  EXPECT_EQ(raw[0], (std::array<int, 3>{255, 128, 3}));
}

TEST(Mapping, ColourTakesTheNearestReferenceColour) {
  struct Row {
    const char* name;
    std::array<int, 3> rgb8;  // as stored with the marker: four times the 6-bit value
    int index;
  } rows[] = {
      {"pure white", {252, 252, 252}, 15},
      {"black", {0, 0, 0}, 0},
      {"dark red", {168, 0, 0}, 4},
      {"bright green", {84, 252, 84}, 9},
      {"light grey is the normal white", {168, 168, 168}, 14},
  };
  for (const Row& r : rows) {
    Mapping m = build_mapping(marked({r.rgb8}), ColourMode::colour);
    EXPECT_EQ(m[0], r.index) << r.name;
  }
  // A tie goes to the lower index: exactly half-way between index 0 (0,0,0) and index 2 (0,0,42): blue 21 -> 441 either way.
  EXPECT_EQ(build_mapping(marked({{0, 0, 84}}), ColourMode::colour)[0], 0);
}

TEST(Mapping, GreyLevelsInBlackAndWhite) {
  struct Row {
    std::array<int, 3> rgb6;
    int level;
  } rows[] = {{{63, 63, 63}, 15}, {{0, 0, 0}, 0}, {{40, 40, 40}, 10}, {{63, 0, 0}, 4}, {{0, 63, 0}, 9}, {{0, 0, 63}, 1}};
  for (const Row& r : rows) {
    ByteVector p = marked({{r.rgb6[0] * 4, r.rgb6[1] * 4, r.rgb6[2] * 4}});
    EXPECT_EQ(build_mapping(p, ColourMode::black_white)[0], r.level) << r.rgb6[0] << "," << r.rgb6[1];
  }
}

TEST(Mapping, HighContrastStretchesTheGreysOntoAllLevels) {
  // Greys 10, 25 and 40 (six-bit), the rest of the palette filled with grey 10.
  std::vector<std::array<int, 3>> colours(256, {40, 40, 40});
  colours[1] = {100, 100, 100};
  colours[2] = {160, 160, 160};
  Mapping m = build_mapping(marked(colours), ColourMode::high_contrast);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[1], 8);  // 15 * 15 / 30 = 7.5, rounded up
  EXPECT_EQ(m[2], 15);
  EXPECT_EQ(m[255], 0);
}

TEST(Mapping, NoPaletteValueEverLeavesTheSixteenColours) {
  struct Row {
    const char* name;
    ByteVector palette;
    ColourMode mode;
    int level;  // of entry 0
  } rows[] = {
      {"unmarked white in colour mode", marked({{255, 255, 255}}, 0), ColourMode::colour, 15},
      {"unmarked white in black and white", marked({{255, 255, 255}}, 0), ColourMode::black_white, 15},
      {"unmarked white in high contrast", marked(std::vector<std::array<int, 3>>(256, {255, 255, 255}), 0),
       ColourMode::high_contrast, 15},
      {"a palette of a single grey in high contrast", marked(std::vector<std::array<int, 3>>(256, {80, 80, 80})),
       ColourMode::high_contrast, 0},
      {"an all-black palette in high contrast", marked({}), ColourMode::high_contrast, 0},
  };
  for (const Row& r : rows) {
    Mapping m = build_mapping(r.palette, r.mode);
    EXPECT_EQ(m[0], r.level) << r.name;
    for (Byte v : m) EXPECT_LE(v, 15) << r.name;
  }
  // Unmarked bright greys above 64 all lie above the starting smallest grey of 64.
  std::vector<std::array<int, 3>> greys(256, {100, 100, 100});
  greys[1] = {200, 200, 200};
  Mapping m = build_mapping(marked(greys, 0), ColourMode::high_contrast);
  EXPECT_EQ(m[1], 15);
  EXPECT_EQ(m[0], 4);  // (100 - 64) * 15 / 136 = 3.97
}

display::Display picture_page() {
  display::Display d;
  d.set_graphics_mode();
  return d;
}

TEST_F(Drawing, A256ColourPictureGoesThroughTheMapping) {
  ByteVector pixels = {0, 1, 2, 3, 3, 2, 1, 0, 2, 2, 2, 2};
  ASSERT_TRUE(start(pcx_256(4, 3, pixels, palette_of({{0, 0, 0}, {252, 252, 252}, {168, 0, 0}, {0, 0, 168}}))));
  Mapping m = build_mapping(ByteSpan(file).last(kPaletteSize), ColourMode::colour);
  display::Display d = picture_page();
  DrawResult r = draw_picture(d, header, decoder, blocks, &m, nullptr);
  EXPECT_TRUE(r.drawn);
  EXPECT_EQ(r.rows, 3);
  const int expected[] = {0, 15, 4, 2, 2, 4, 15, 0, 4, 4, 4, 4};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(d.page_pixel(0, i % 4, i / 4), expected[i]) << i;
  EXPECT_EQ(d.page_pixel(0, 0, 3), 0);
}

TEST_F(Drawing, SixteenColourPlanesGoStraightIntoTheVideoPlanes) {
  // One row of 16 pixels, two bytes per plane row: pixel colours 0..15 left to right.
  PcxSpec spec{1, 1, 4, 0, 0, 2};
  ByteVector raw;
  for (int plane = 0; plane < 4; ++plane) {
    unsigned bits = 0;
    for (int x = 0; x < 16; ++x) bits = (bits << 1) | ((x >> plane) & 1);
    raw.push_back(static_cast<Byte>(bits >> 8));
    raw.push_back(static_cast<Byte>(bits));
  }
  ASSERT_TRUE(start(pcx_file(spec, rle_encode(raw))));
  display::Display d = picture_page();
  d.set_palette(3, 0x3F);  // the picture's own header palette is never used either way
  EXPECT_TRUE(draw_picture(d, header, decoder, blocks, nullptr, nullptr).drawn);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(d.page_pixel(0, x, 0), x);
  EXPECT_EQ(d.map_mask(), 0x0F);
}

TEST_F(Drawing, TwoColourPicturesSetIndexFifteen) {
  PcxSpec spec{1, 1, 1, 0, 1, 1};
  ASSERT_TRUE(start(pcx_file(spec, ByteVector{0x81, 0x7E})));
  display::Display d = picture_page();
  draw_picture(d, header, decoder, blocks, nullptr, nullptr);
  EXPECT_EQ(d.page_pixel(0, 0, 0), 15);
  EXPECT_EQ(d.page_pixel(0, 1, 0), 0);
  EXPECT_EQ(d.page_pixel(0, 7, 0), 15);
  EXPECT_EQ(d.page_pixel(0, 0, 1), 0);
  EXPECT_EQ(d.page_pixel(0, 1, 1), 15);
}

TEST_F(Drawing, OtherTypesDrawNothing) {
  for (PcxSpec spec : {PcxSpec{0, 1, 1, 0, 0, 1}, PcxSpec{1, 4, 1, 0, 0, 1}, PcxSpec{1, 8, 1, 0, 0, 1}}) {
    ASSERT_TRUE(start(pcx_file(spec, ByteVector{0xFF, 0x01})));
    display::Display d = picture_page();
    // A 256-colour picture without its mapping is not drawn either.
    EXPECT_FALSE(draw_picture(d, header, decoder, blocks, nullptr, nullptr).drawn);
    EXPECT_EQ(d.page_pixel(0, 0, 0), 0);
  }
}

TEST_F(Drawing, RowsRunFromYminToYmax) {
  PcxSpec spec{1, 1, 1, 100, 291, 1};
  ByteVector raw(192, 0x80);
  ASSERT_TRUE(start(pcx_file(spec, rle_encode(raw))));
  display::Display d = picture_page();
  EXPECT_EQ(draw_picture(d, header, decoder, blocks, nullptr, nullptr).rows, 192);
  EXPECT_EQ(d.page_pixel(0, 0, 191), 15);
  EXPECT_EQ(d.page_pixel(0, 0, 192), 0);
}

TEST_F(Drawing, PicturesLargerThanThePageAreClippedButStayInStep) {
  // Planar rows of 100 bytes: bytes 80..99 are decoded but not stored, and row 1 still
  // starts with its own first byte.
  PcxSpec spec{1, 1, 1, 0, 1, 100};
  ByteVector raw(200, 0x00);
  raw[0] = 0x80;
  raw[79] = 0x01;
  raw[80] = 0xFF;
  raw[100] = 0x40;
  ASSERT_TRUE(start(pcx_file(spec, rle_encode(raw))));
  display::Display d = picture_page();
  draw_picture(d, header, decoder, blocks, nullptr, nullptr);
  EXPECT_EQ(d.page_pixel(0, 0, 0), 15);
  EXPECT_EQ(d.page_pixel(0, 639, 0), 15);
  EXPECT_EQ(d.page_pixel(0, 0, 1), 0);  // byte 80 of row 0 did not wrap into row 1
  EXPECT_EQ(d.page_pixel(0, 1, 1), 15);

  // 256 colours, 700 pixels a row and 400 rows: pixels past 640 and rows past 350 go.
  ByteVector pixels(700 * 400, 0);
  for (int y = 0; y < 400; ++y) {
    pixels[static_cast<std::size_t>(y * 700)] = 1;
    pixels[static_cast<std::size_t>(y * 700 + 639)] = 1;
    pixels[static_cast<std::size_t>(y * 700 + 640)] = 1;
  }
  ASSERT_TRUE(start(pcx_256(700, 400, pixels, palette_of({{0, 0, 0}, {252, 252, 252}}))));
  Mapping m = build_mapping(ByteSpan(file).last(kPaletteSize), ColourMode::colour);
  display::Display page = picture_page();
  DrawResult r = draw_picture(page, header, decoder, blocks, &m, nullptr);
  EXPECT_EQ(r.rows, 350);
  for (int y : {0, 1, 200, 349}) {
    EXPECT_EQ(page.page_pixel(0, 0, y), 15) << y;
    EXPECT_EQ(page.page_pixel(0, 639, y), 15) << y;
    EXPECT_EQ(page.page_pixel(0, 1, y), 0) << y;
  }
}

TEST_F(Drawing, EscBetweenRowsStopsA256ColourPicture) {
  ByteVector pixels(8 * 20, 1);
  ByteVector file = pcx_256(8, 20, pixels, palette_of({{0, 0, 0}, {252, 252, 252}}));
  struct Row {
    display::Key key;
    bool interrupted;
    int rows;
  } rows[] = {{display::char_key(27), true, 5}, {display::char_key('x'), false, 20}};
  for (const Row& r : rows) {
    ASSERT_TRUE(start(file));
    Mapping m = build_mapping(ByteSpan(file).last(kPaletteSize), ColourMode::colour);
    display::Display d = picture_page();
    display::ScriptedKeys keys;
    keys.typed_ahead(r.key, 5);  // seen before row 5
    DrawResult result = draw_picture(d, header, decoder, blocks, &m, &keys);
    EXPECT_EQ(result.interrupted, r.interrupted);
    EXPECT_EQ(result.rows, r.rows);
    EXPECT_TRUE(keys.exhausted());  // another key is taken and ignored
    EXPECT_EQ(d.page_pixel(0, 0, r.rows - 1), 15);
    EXPECT_EQ(d.page_pixel(0, 0, r.rows), 0);
  }
}

}  // namespace
}  // namespace zx::pcx
