// What a conversion keeps and what it names, through the convert subcommand on real
// files: each row a small tape built here, taken to another form and back, with the bytes
// that come back and the warning (or none) that goes with them; under --strict a warning
// fails the file and nothing is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/picture_input.h"
#include "tape/tap.h"
#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"
#include "zxferry/commands.h"
#include "zxferry/tests/command_run.h"

namespace zx::ferry {
namespace {

using ::testing::HasSubstr;
using tape::testing::counting_bytes;
using tape::testing::TapBuilder;
using zx::testing::TempDir;

CommandRun convert(const std::string& input, const std::string& output, bool strict = false) {
  ConvertArgs args;
  args.inputs = {input};
  args.output = output;
  args.common.jobs = 1;
  args.common.strict = strict;
  return convert_recorded(args);
}

// A tape to a disk form and back: the tape that comes back, and what the way there said.
struct TripRow {
  const char* what;
  ByteVector tape;
  ByteVector back;      // the tape expected back
  const char* warning;  // on the way to the disk; nullptr: none
};

ByteVector program_body() { return {0x00, 0x0A, 0x02, 0x00, 0xF5, 0x0D}; }  // 10 PRINT

std::vector<TripRow> trip_rows() {
  const ByteVector code = counting_bytes(40);
  const ByteVector program = program_body();
  const ByteVector empty_block{0, 0};
  return {
      {"a block of length 0 between two files is named and the files on both sides come back",
       TapBuilder()
           .header(tape::kCode, "game", 40, 32768, 40)
           .block(tape::kFlagData, code)
           .raw(empty_block)
           .block(0x42, code)
           .bytes(),
       TapBuilder().header(tape::kCode, "game", 40, 32768, 40).block(tape::kFlagData, code).block(0x42, code).bytes(),
       "block 3: a block of length 0 (no flag, no bytes) cannot be kept on disk; left out"},
      {"code whose second parameter is its length comes back byte for byte",
       TapBuilder().header(tape::kCode, "game", 40, 32768, 40).block(tape::kFlagData, code).bytes(),
       TapBuilder().header(tape::kCode, "game", 40, 32768, 40).block(tape::kFlagData, code).bytes(), nullptr},
      {"a program and its autostart line come back byte for byte",
       TapBuilder().header(tape::kProgram, "run", 6, 10, 6).block(tape::kFlagData, program).bytes(),
       TapBuilder().header(tape::kProgram, "run", 6, 10, 6).block(tape::kFlagData, program).bytes(), nullptr},
      {"code saved with the usual second parameter 32768 names it",
       TapBuilder().code("game", 32768, code).bytes(),
       TapBuilder().header(tape::kCode, "game", 40, 32768, 40).block(tape::kFlagData, code).bytes(),
       "block 1 \"game\": the second parameter 32768 of its header cannot be kept on disk"},
      {"a program's own no-autostart value is named",
       TapBuilder().header(tape::kProgram, "quiet", 6, 32846, 6).block(tape::kFlagData, program).bytes(),
       TapBuilder().header(tape::kProgram, "quiet", 6, 32768, 6).block(tape::kFlagData, program).bytes(),
       "block 1 \"quiet\": the first parameter 32846 of its header (no autostart) is kept on disk as TR-DOS's mark "
       "for none"},
  };
}

TEST(Fidelity, ATapeThroughEachDiskFormComesBackOrSaysWhatItLost) {
  for (const char* disk : {"trd", "scl", "fdi"}) {
    for (const TripRow& row : trip_rows()) {
      const std::string what = std::string(row.what) + " (through " + disk + ")";
      TempDir dir;
      dir.write("in.tap", row.tape);
      const std::string image = dir.file(std::string("disk.") + disk);
      const CommandRun there = convert(dir.file("in.tap"), image);
      ASSERT_EQ(there.status, 0) << what << ": " << there.err;
      if (row.warning == nullptr) {
        EXPECT_EQ(there.err, "") << what;
      } else {
        EXPECT_THAT(there.err, HasSubstr(": warning: " + std::string(row.warning))) << what;
      }
      const CommandRun back = convert(image, dir.file("back.tap"));
      ASSERT_EQ(back.status, 0) << what << ": " << back.err;
      EXPECT_EQ(back.err, "") << what;
      EXPECT_EQ(dir.read("back.tap"), row.back) << what;

      // Under --strict a warning fails the tape and no disk is written.
      const CommandRun strict = convert(dir.file("in.tap"), dir.file(std::string("strict.") + disk), true);
      EXPECT_EQ(strict.status, row.warning == nullptr ? 0 : 1) << what << ": " << strict.err;
      EXPECT_EQ(dir.exists(std::string("strict.") + disk), row.warning == nullptr) << what;
    }
  }
}

// A block of length 0 in the middle of a TAP file is a block: listed, carried to a TZX
// file and back, and named where a disk or Hobeta file cannot hold it; the blocks after
// it are never lost.
TEST(Fidelity, ABlockOfLengthZeroMidTapeIsKeptOrNamedAndTheBlocksAfterItSurvive) {
  const ByteVector code = counting_bytes(40);
  const ByteVector tap = TapBuilder()
                             .header(tape::kCode, "first", 40, 32768, 40)
                             .block(tape::kFlagData, code)
                             .raw(ByteVector{0, 0})
                             .header(tape::kCode, "second", 40, 32768, 40)
                             .block(tape::kFlagData, code)
                             .bytes();
  TempDir dir;
  dir.write("in.tap", tap);

  InfoArgs info;
  info.files = {dir.file("in.tap")};
  info.common.jobs = 1;
  RecordingReport listing;
  ASSERT_EQ(run_info(info, system_files(), listing), 0) << listing.err;
  EXPECT_THAT(listing.out, HasSubstr("in.tap: tap (certain)"));
  EXPECT_THAT(listing.out, HasSubstr("     3 empty\n"));
  EXPECT_THAT(listing.out, HasSubstr("\"second"));

  const CommandRun there = convert(dir.file("in.tap"), dir.file("x.tzx"));
  ASSERT_EQ(there.status, 0) << there.err;
  EXPECT_EQ(there.err, "");
  const CommandRun back = convert(dir.file("x.tzx"), dir.file("back.tap"));
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.err, "");
  EXPECT_EQ(dir.read("back.tap"), tap);

  ConvertArgs hobeta;
  hobeta.inputs = {dir.file("in.tap")};
  hobeta.to = "hobeta";
  hobeta.directory = dir.file("files");
  hobeta.common.jobs = 1;
  RecordingReport report;
  ASSERT_EQ(run_convert(hobeta, system_files(), report), 0) << report.err;
  EXPECT_EQ(report.err, dir.file("in.tap") +
                            ": warning: block 3: a block of length 0 (no flag, no bytes) cannot be kept on disk; "
                            "left out\n");
  EXPECT_TRUE(dir.exists("files/first.$C"));
  EXPECT_TRUE(dir.exists("files/second.$C"));
  hobeta.common.strict = true;
  hobeta.directory = dir.file("strict");
  RecordingReport strict;
  EXPECT_EQ(run_convert(hobeta, system_files(), strict), 1);
  EXPECT_FALSE(dir.exists("strict/first.$C"));
}

// A TZX whose first block is empty becomes a TAP that starts with a block of length 0:
// zxferry reads it back (as likely, since zeros alone at a file's start say nothing of a
// tape), while a file of nothing but zeros is still no tape.
TEST(Fidelity, ATapeThatStartsWithABlockOfLengthZeroIsReadBack) {
  const ByteVector code = counting_bytes(40);
  const ByteVector tap = TapBuilder()
                             .raw(ByteVector{0, 0})
                             .header(tape::kCode, "first", 40, 32768, 40)
                             .block(tape::kFlagData, code)
                             .bytes();
  TempDir dir;
  dir.write("in.tap", tap);
  dir.write("zeros.tap", ByteVector(64, 0));
  const CommandRun there = convert(dir.file("in.tap"), dir.file("x.tzx"));
  ASSERT_EQ(there.status, 0) << there.err;
  const CommandRun back = convert(dir.file("x.tzx"), dir.file("back.tap"));
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(dir.read("back.tap"), tap);

  InfoArgs info;
  info.files = {dir.file("back.tap"), dir.file("zeros.tap")};
  info.common.jobs = 1;
  RecordingReport listing;
  EXPECT_EQ(run_info(info, system_files(), listing), 1);
  EXPECT_THAT(listing.out, HasSubstr("back.tap: tap (likely: it starts with 1 block of length 0)"));
  EXPECT_THAT(listing.out, HasSubstr("     1 empty\n"));
  EXPECT_THAT(listing.out, HasSubstr("zeros.tap: not recognised"));
}

// ---- Pictures ---------------------------------------------------------------------

// A BMP with a 40-byte header: width x height pixels of bits 8 (a palette of red, white)
// or 24, every pixel white; a negative height stores the rows top first.
ByteVector white_bmp(int width, int height, unsigned bits) {
  const std::size_t palette = bits == 8 ? 2 * 4 : 0;
  const std::size_t row = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
  const std::size_t offset = 14 + 40 + palette;
  ByteVector bmp(offset + row * rows, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  put_le32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
  put_le32(bmp, 10, static_cast<std::uint32_t>(offset));
  put_le32(bmp, 14, 40);
  put_le32(bmp, 18, static_cast<std::uint32_t>(width));
  put_le32(bmp, 22, static_cast<std::uint32_t>(height));
  put_le16(bmp, 26, 1);
  put_le16(bmp, 28, bits);
  if (bits == 8) {
    put_le32(bmp, 46, 2);                                              // colours used
    const ByteVector colours{0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00};  // blue, green, red, spare
    std::copy(colours.begin(), colours.end(), bmp.begin() + 54);
  }
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      if (bits == 8) bmp[offset + r * row + x] = 1;
      else std::fill_n(bmp.begin() + static_cast<std::ptrdiff_t>(offset + r * row + x * 3), 3, Byte{0xFF});
    }
  return bmp;
}

// The picture as rows of 'w' (white), 'k' (black) and '?' (anything else), top first.
std::vector<std::string> shades(const screens::Rgba8Image& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height; ++y) {
    std::string row;
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p =
          &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) *
                      4];
      row.push_back(p[0] == 255 && p[1] == 255 && p[2] == 255 ? 'w' : p[0] == 0 && p[1] == 0 && p[2] == 0 ? 'k' : '?');
    }
    rows.push_back(row);
  }
  return rows;
}

// A BMP whose pixel data end a few bytes early is read as far as they go, the missing
// pixels black (never the palette's first colour), where the picture library alone
// refuses it.
TEST(Fidelity, ABmpCutShortIsReadAsFarAsItGoesWithTheRestBlack) {
  struct Row {
    const char* what;
    ByteVector bmp;
    std::size_t cut;
    std::vector<std::string> shades;
  };
  const std::vector<Row> rows{
      {"a whole picture", white_bmp(4, 3, 24), 0, {"wwww", "wwww", "wwww"}},
      {"bottom row first: the top row is cut part way", white_bmp(4, 3, 24), 5, {"wwkk", "wwww", "wwww"}},
      {"rows top first: the bottom row is gone", white_bmp(4, -3, 24), 12, {"wwww", "wwww", "kkkk"}},
      {"a palette picture is black where it is cut, not the palette's first colour", white_bmp(4, 2, 8), 6,
       {"kkkk", "wwkk"}},
  };
  for (const Row& row : rows) {
    ByteSpan cut = ByteSpan(row.bmp).first(row.bmp.size() - row.cut);
    EXPECT_EQ(screens::bmp_missing_bytes(cut), row.cut) << row.what;
    auto image = screens::decode_picture(cut);
    ASSERT_TRUE(image.ok()) << row.what << ": " << screens::picture_error_text(image.error());
    EXPECT_EQ(shades(*image), row.shades) << row.what;
  }
}

TEST(Fidelity, ABmpCutShortIsNamedAndFailsUnderStrict) {
  TempDir dir;
  const ByteVector bmp = white_bmp(256, 192, 24);
  dir.write("cut.bmp", ByteSpan(bmp).first(bmp.size() - 5));
  const CommandRun leg = convert(dir.file("cut.bmp"), dir.file("cut.scr"));
  EXPECT_EQ(leg.status, 0) << leg.err;
  EXPECT_EQ(leg.err, dir.file("cut.bmp") + ": warning: picture data ends 5 bytes early; the missing pixels are black\n");
  EXPECT_EQ(dir.read("cut.scr").size(), 6912u);
  const CommandRun strict = convert(dir.file("cut.bmp"), dir.file("strict.scr"), true);
  EXPECT_EQ(strict.status, 1);
  EXPECT_FALSE(dir.exists("strict.scr"));
}

// What is wrong with a BMP is said in zxferry's words, never in the picture library's.
TEST(Fidelity, ADamagedBmpIsDescribedInOurOwnWords) {
  ByteVector rle = white_bmp(4, 2, 8);
  put_le32(rle, 30, 2);  // 4-bit run-length codes for 8-bit pixels
  ByteVector no_width = white_bmp(4, 2, 24);
  put_le32(no_width, 18, 0);
  ByteVector odd_depth = white_bmp(4, 2, 24);
  put_le16(odd_depth, 28, 7);
  struct Row {
    const char* what;
    ByteVector bmp;
    std::string text;
  };
  const std::vector<Row> rows{
      {"run-length codes of a kind its depth cannot have", rle,
       "the picture cannot be decoded: damaged BMP: its run-length coded pixel data cannot be decoded"},
      {"a width of 0", no_width, "the picture cannot be decoded: damaged BMP: its width is 0"},
      {"a depth no BMP has", odd_depth, "the picture cannot be decoded: damaged BMP: 7 bits per pixel is no BMP depth"},
  };
  for (const Row& row : rows) {
    auto image = screens::decode_picture(row.bmp);
    ASSERT_FALSE(image.ok()) << row.what;
    EXPECT_EQ(screens::picture_error_text(image.error()), row.text) << row.what;
  }
}

}  // namespace
}  // namespace zx::ferry
