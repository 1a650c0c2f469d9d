// Two screens shown in turn as a user makes and reads them with zxferry: a picture to an
// IMG file and its drawing, info on it, a plain screen to IMG and back, and the refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "screens/flicker.h"
#include "screens/screen_render.h"
#include "testing/program_runner.h"
#include "zxferry/tests/screen_pictures.h"

namespace zx {
namespace {

using testing::Files;
using testing::run_program;

using testing::gradient_png;
using testing::png_pixels;

TEST(FlickerCommand, APictureBecomesTwoScreensWhoseDrawingIsTheirMix) {
  Files in{{"p.png", gradient_png()}};
  auto made = run_program("zxferry", {"convert", "p.png", "--to", "img", "-o", "p.img", "--preview", "look.png"}, in);
  ASSERT_EQ(made.status, 0) << made.err;
  const ByteVector img = made.files["p.img"];
  ASSERT_EQ(img.size(), screens::kFlickerSize);
  // The preview, the drawing of the file and the mix of its two screens are one picture.
  const std::vector<std::uint32_t> mixed = screens::render_flicker(img, {}).pixels;
  EXPECT_EQ(png_pixels(made.files["look.png"]), mixed);
  auto drawn = run_program("zxferry", {"convert", "p.img", "-o", "back.png"}, {{"p.img", img}});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(png_pixels(drawn.files["back.png"]), mixed);
  // Its two screens differ: the mix shows what neither does alone.
  EXPECT_FALSE(std::equal(img.begin(), img.begin() + 6912, img.begin() + 6912));
  // The drawing converts back to the same picture.
  auto again = run_program("zxferry", {"convert", "back.png", "-o", "again.img"}, {{"back.png", drawn.files["back.png"]}});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(screens::render_flicker(again.files["again.img"], {}).pixels, mixed);
  // info names it.
  auto info = run_program("zxferry", {"info", "--json", "p.img"}, {{"p.img", img}});
  ASSERT_EQ(info.status, 0) << info.err;
  const auto file = nlohmann::json::parse(info.out)["files"][0];
  EXPECT_EQ(file["format"], "img");
  EXPECT_EQ(file["kind"], "two screens shown in turn");
  EXPECT_EQ(file["height"], 192);
}

TEST(FlickerCommand, APlainScreenGoesIntoBothAndComesBackOnlyWhenBothShowIt) {
  ByteVector scr(screens::kScreenSize);
  for (std::size_t i = 0; i < scr.size(); ++i) scr[i] = static_cast<Byte>(i * 11 + i / 500);
  auto to_img = run_program("zxferry", {"convert", "s.scr", "-o", "s.img"}, {{"s.scr", scr}});
  ASSERT_EQ(to_img.status, 0) << to_img.err;
  const ByteVector img = to_img.files["s.img"];
  ASSERT_EQ(img.size(), screens::kFlickerSize);
  EXPECT_TRUE(std::equal(scr.begin(), scr.end(), img.begin()));
  EXPECT_TRUE(std::equal(scr.begin(), scr.end(), img.begin() + 6912));
  auto back = run_program("zxferry", {"convert", "s.img", "-o", "back.scr"}, {{"s.img", img}});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.files["back.scr"], scr);
  // One pixel of the second screen changed: no plain screen holds the pair.
  ByteVector other = img;
  other[6912 + 100] ^= 0x01;
  for (const char* target : {"x.scr", "x.mlt"}) {
    SCOPED_TRACE(target);
    auto refused = run_program("zxferry", {"convert", "o.img", "-o", target}, {{"o.img", other}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("its two screens show different pictures"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.files.size(), 1u);
  }
}

TEST(FlickerCommand, RefusalsSayWhyAndWriteNothing) {
  Files in{{"p.png", gradient_png()}};
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"convert", "p.png", "-o", "p.img", "--mono"}, "--mono is one pair for the whole screen; img mixes two screens"},
      {{"convert", "p.png", "-o", "p.img", "--method", "classic"}, "--method classic makes single screens"},
      {{"convert", "p.png", "-o", "p.img", "--dither", "bayer8"}, "--dither bayer8 mixes two colours"},
      {{"convert", "p.png", "-o", "p.img", "--cell", "8x2"}, "cells of 8x2 are written as mlt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto run = run_program("zxferry", c.args, in);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.files.size(), in.size());
  }
}

}  // namespace
}  // namespace zx
