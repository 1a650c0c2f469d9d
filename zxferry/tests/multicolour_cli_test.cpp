// Multicolour screens as a user makes and reads them with zxferry: pictures to MLT files
// with cells of 8 x 1, 8 x 2 and 8 x 4, MLT files described by info and drawn as
// pictures, plain screens to MLT and back, and the refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "screens/multicolour.h"
#include "screens/screen_render.h"
#include "testing/program_runner.h"
#include "zxferry/tests/screen_pictures.h"

namespace zx {
namespace {

using testing::Files;
using testing::run_program;

const screens::Palette& palette = screens::default_palette();

// 256 x 192 of palette colours, a different pair in every band of 8 x 2 pixels, and both
// colours of the pair in every row of the band: cells of 8 x 2 show it exactly, cells of
// 8 x 8 cannot.
std::uint32_t stripes(int x, int y) {
  static const int kPairs[4][2] = {{1, 6}, {2, 5}, {4, 3}, {7, 0}};
  const int* pair = kPairs[(y / 2 + x / 8) % 4];
  return palette.colour(pair[(x + 2 * y) % 5 < 2], 0);
}

screens::RgbImage stripes_picture() {
  screens::RgbImage p{256, 192, {}};
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) p.pixels.push_back(stripes(x, y));
  return p;
}

ByteVector png_of(const screens::RgbImage& picture) { return *screens::encode_picture({picture}, screens::PictureFormat::png); }

using testing::png_pixels;

TEST(MulticolourCommand, APictureRoundTripsThroughAnMltFileExactly) {
  const screens::RgbImage picture = stripes_picture();
  Files in{{"p.png", png_of(picture)}};
  // The default cells of an mlt are 8 x 1; 8 x 2 shows the picture too.
  for (const std::vector<std::string>& cell : {std::vector<std::string>{}, std::vector<std::string>{"--cell", "8x2"}}) {
    SCOPED_TRACE(cell.empty() ? "default cells" : cell[1]);
    std::vector<std::string> args{"convert", "p.png", "-o", "p.mlt"};
    args.insert(args.end(), cell.begin(), cell.end());
    auto made = run_program("zxferry", args, in);
    ASSERT_EQ(made.status, 0) << made.err;
    const ByteVector mlt = made.files["p.mlt"];
    ASSERT_EQ(mlt.size(), screens::kMulticolourSize);
    auto drawn = run_program("zxferry", {"convert", "p.mlt", "-o", "back.png"}, {{"p.mlt", mlt}});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(png_pixels(drawn.files["back.png"]), picture.pixels);
    // The drawing converts back to the same file.
    std::vector<std::string> again_args{"convert", "back.png", "-o", "again.mlt"};
    again_args.insert(again_args.end(), cell.begin(), cell.end());
    auto again = run_program("zxferry", again_args, {{"back.png", drawn.files["back.png"]}});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.files["again.mlt"], mlt);
  }
  // Cells of 8 x 4, or a plain screen, lose colours of it.
  for (const char* cell : {"8x4", "8x8"}) {
    SCOPED_TRACE(cell);
    auto coarse = run_program("zxferry", {"convert", "p.png", "-o", "c.png", "--cell", cell}, in);
    ASSERT_EQ(coarse.status, 0) << coarse.err;
    EXPECT_NE(png_pixels(coarse.files["c.png"]), picture.pixels);
  }
}

TEST(MulticolourCommand, InfoNamesTheCellsAnMltFileKeeps) {
  Files in{{"p.png", png_of(stripes_picture())}};
  struct Case {
    const char* cell;
    const char* kept;
  };
  for (const Case& c : {Case{"8x1", "8x1"}, Case{"8x2", "8x2"}, Case{"8x4", "8x4"}, Case{"8x8", "8x8"}}) {
    SCOPED_TRACE(c.cell);
    auto made = run_program("zxferry", {"convert", "p.png", "-o", "p.mlt", "--cell", c.cell}, in);
    ASSERT_EQ(made.status, 0) << made.err;
    auto info = run_program("zxferry", {"info", "--json", "p.mlt"}, {{"p.mlt", made.files["p.mlt"]}});
    ASSERT_EQ(info.status, 0) << info.err;
    auto doc = nlohmann::json::parse(info.out);
    const auto& file = doc["files"][0];
    EXPECT_EQ(file["format"], "mlt");
    // Each cell is as tall as asked: the picture's colours change every 2 rows, and with
    // 8 x 1 cells the ink of each row is the colour of fewer pixels in that row.
    EXPECT_EQ(file["cells"], c.kept);
    EXPECT_EQ(file["width"], 256);
    auto text = run_program("zxferry", {"info", "p.mlt"}, {{"p.mlt", made.files["p.mlt"]}});
    EXPECT_NE(text.out.find(std::string("attribute cells of ") + c.kept), std::string::npos) << text.out;
  }
}

TEST(MulticolourCommand, APlainScreenBecomesAnMltAndComesBack) {
  ByteVector scr(screens::kScreenSize);
  for (std::size_t i = 0; i < scr.size(); ++i) scr[i] = static_cast<Byte>(i * 7 + i / 300);
  auto to_mlt = run_program("zxferry", {"convert", "s.scr", "--to", "mlt", "-o", "s.mlt"}, {{"s.scr", scr}});
  ASSERT_EQ(to_mlt.status, 0) << to_mlt.err;
  const ByteVector mlt = to_mlt.files["s.mlt"];
  ASSERT_EQ(mlt.size(), screens::kMulticolourSize);
  EXPECT_TRUE(std::equal(scr.begin(), scr.begin() + 6144, mlt.begin()));
  // Row 13 lies in cell row 1: its attributes are those of the screen's second row of cells.
  EXPECT_TRUE(std::equal(mlt.begin() + 6144 + 13 * 32, mlt.begin() + 6144 + 14 * 32, scr.begin() + 6144 + 32));
  auto back = run_program("zxferry", {"convert", "s.mlt", "-o", "back.scr"}, {{"s.mlt", mlt}});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.files["back.scr"], scr);
  // Drawn, both are the same picture.
  auto a = run_program("zxferry", {"convert", "s.scr", "-o", "a.png"}, {{"s.scr", scr}});
  auto b = run_program("zxferry", {"convert", "s.mlt", "-o", "b.png"}, {{"s.mlt", mlt}});
  EXPECT_EQ(png_pixels(a.files["a.png"]), png_pixels(b.files["b.png"]));
}

TEST(MulticolourCommand, RefusalsSayWhyAndWriteNothing) {
  // Black on white everywhere but row 3 of the first cell.
  ByteVector fine_mlt(screens::kMulticolourSize, 0x38);
  for (std::size_t i = 0; i < screens::kBitmapSize; ++i) fine_mlt[i] = static_cast<Byte>(i * 37 + 11);
  fine_mlt[screens::multicolour_attribute_offset(3, 0)] = 0x0F;
  Files in{{"p.png", png_of(stripes_picture())}, {"s.scr", ByteVector(screens::kScreenSize, 0x38)}, {"f.mlt", fine_mlt}};
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"convert", "p.png", "-o", "p.scr", "--cell", "8x2"}, 2, "cells of 8x2 are written as mlt"},
      {{"convert", "p.png", "-o", "p.tap", "--cell", "8x1"}, 2, "cells of 8x1 are written as mlt"},
      {{"convert", "p.png", "-o", "p.mlt", "--mono"}, 2, "--mono is one pair for the whole screen"},
      {{"convert", "p.png", "-o", "p.mlt", "--method", "classic"}, 2, "--method classic makes cells of 8x8 only"},
      {{"convert", "p.png", "-o", "p.mlt", "--cell", "8x3"}, 2, "--cell"},
      {{"convert", "s.scr", "-o", "x.mlt", "--cell", "8x2"}, 1, "--cell has no effect on a screen input"},
      {{"convert", "f.mlt", "-o", "x.scr"}, 1, "attributes change inside 8 x 8 cells (cells of 8x1)"},
      {{"convert", "f.mlt", "-o", "x.$c"}, 1, "which the hobeta form cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    auto run = run_program("zxferry", c.args, in);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.files.size(), in.size());
  }
  // With --cell 8x8 the mono screen goes into an mlt.
  auto mono = run_program("zxferry", {"convert", "p.png", "-o", "p.mlt", "--mono", "--cell", "8x8"}, in);
  EXPECT_EQ(mono.status, 0) << mono.err;
  EXPECT_EQ(mono.files["p.mlt"].size(), screens::kMulticolourSize);
}

TEST(MulticolourCommand, APreviewAndAGifShowTheMulticolourScreen) {
  const screens::RgbImage picture = stripes_picture();
  Files in{{"p.png", png_of(picture)}};
  auto run = run_program("zxferry", {"convert", "p.png", "-o", "p.mlt", "--preview", "look.png"}, in);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(png_pixels(run.files["look.png"]), picture.pixels);
  auto gif = run_program("zxferry", {"convert", "p.png", "--cell", "8x1", "-o", "p.gif"}, in);
  ASSERT_EQ(gif.status, 0) << gif.err;
  EXPECT_EQ(png_pixels(gif.files["p.gif"]), picture.pixels);
}

}  // namespace
}  // namespace zx
