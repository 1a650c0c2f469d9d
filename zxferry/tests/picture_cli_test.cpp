// The picture commands as a user runs them: pictures to screen files, screens to
// pictures, the screens of a tape, refusals and their messages, and the viewer driven by
// keys without a window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "hobeta/hobeta.h"
#include "screens/attribute_fit.h"
#include "screens/picture_fit.h"
#include "screens/picture_input.h"
#include "screens/screen_files.h"
#include "screens/screen_render.h"
#include "testing/program_runner.h"

namespace zx {
namespace {

using testing::Files;
using testing::run_program;

// The picture side as the zxferry command runs it.
testing::ProgramRun run_pictures(const std::vector<std::string>& args, const Files& inputs) {
  return run_program("zxferry", args, inputs);
}

// A picture of 320 x 200 (times scale): a colour gradient with a white disc.
ByteVector gradient_png(int scale = 1) {
  const int w = 320 * scale, h = 200 * scale;
  screens::RgbImage p{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool disc = (x / scale - 160) * (x / scale - 160) + (y / scale - 100) * (y / scale - 100) < 40 * 40;
      p.pixels.push_back(disc ? 0xFFFFFFu
                              : static_cast<std::uint32_t>((x * 255 / (w - 1)) << 16 | (y * 255 / (h - 1)) << 8 | 0x40));
    }
  return *screens::encode_picture({p}, screens::PictureFormat::png);
}

// A screen tape's BASIC loader: its header block (21 bytes) and its data block (the
// program's 18 bytes, framed in 4).
constexpr std::size_t kLoaderTapeBytes = 21 + 18 + 4;

ByteVector test_screen(Byte attribute) {
  ByteVector s(screens::kScreenSize, 0x0F);
  std::fill(s.begin() + screens::kAttributesOffset, s.end(), attribute);
  return s;
}

TEST(PictureCommand, PictureBecomesEveryScreenFileKind) {
  Files in{{"cat.png", gradient_png()}};
  struct Case {
    const char* output;
    std::size_t size;
  };
  for (const Case& c : {Case{"cat.scr", 6912}, Case{"cat.$c", 17 + 27 * 256}, Case{"cat.tap", kLoaderTapeBytes + 21 + 6916},
                        Case{"cat.png", 0}, Case{"cat.bmp", 54 + 256 * 192 * 3}}) {
    SCOPED_TRACE(c.output);
    std::string out = std::string("out_") + c.output;
    auto run = run_pictures({"convert", "cat.png", "-o", out}, in);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(run.files.count(out));
    if (c.size) {
      EXPECT_EQ(run.files[out].size(), c.size);
    }
  }
  auto hob = run_pictures({"convert", "cat.png", "-o", "x.$c", "--name", "kitten"}, in);
  ASSERT_EQ(hob.status, 0);
  hobeta::HobetaHeader h = hobeta::decode_header(hob.files["x.$c"]);
  EXPECT_EQ(std::string(h.fname.begin(), h.fname.end()), "kitten  ");
  EXPECT_EQ(h.start, 16384);
}

// A picture's tape as a Spectrum loads it: the peer tools list a BASIC program named
// after the picture that starts at line 10, loads the screen and waits for a key, then
// the screen's code block; --no-loader leaves the screen's header and block alone, the
// same bytes as the tail of the loader's tape.
TEST(PictureCommand, PictureTapeStartsWithABasicLoaderThatShowsTheScreen) {
  Files in{{"sunset.png", gradient_png()}};
  auto with_loader = run_pictures({"convert", "sunset.png", "-o", "sunset.tap"}, in);
  ASSERT_EQ(with_loader.status, 0) << with_loader.err;
  auto bare = run_pictures({"convert", "sunset.png", "-o", "bare.tap", "--no-loader", "--name", "sunset"}, in);
  ASSERT_EQ(bare.status, 0) << bare.err;
  const ByteVector& tape = with_loader.files["sunset.tap"];
  const ByteVector& screen_only = bare.files["bare.tap"];
  ASSERT_EQ(screen_only.size(), 21u + 6916);
  ASSERT_EQ(tape.size(), kLoaderTapeBytes + screen_only.size());
  EXPECT_TRUE(std::equal(screen_only.begin(), screen_only.end(), tape.begin() + kLoaderTapeBytes));

  testing::TempDir dir;
  dir.write("sunset.tap", tape);
  dir.write("bare.tap", screen_only);
  auto basic = testing::run_command_in(dir, {"listbasic", "sunset.tap"});
  ASSERT_EQ(basic.status, 0) << "listbasic (Debian's fuse-emulator-utils): " << basic.err;
  EXPECT_EQ(basic.out, "   10 LOAD \"\"SCREEN$ : PAUSE 0\n");
  auto blocks = testing::run_command_in(dir, {"tzxlist", "sunset.tap"});
  ASSERT_EQ(blocks.status, 0) << "tzxlist (Debian's fuse-emulator-utils): " << blocks.err;
  const std::size_t program = blocks.out.find("Program: \"sunset    \" LINE 10");
  const std::size_t code = blocks.out.find("Bytes: \"sunset    \" SCREEN$  16384, 6912");
  EXPECT_NE(program, std::string::npos) << blocks.out;
  ASSERT_NE(code, std::string::npos) << blocks.out;
  EXPECT_LT(program, code) << blocks.out;
  auto bare_blocks = testing::run_command_in(dir, {"tzxlist", "bare.tap"});
  ASSERT_EQ(bare_blocks.status, 0) << bare_blocks.err;
  EXPECT_EQ(bare_blocks.out.find("Program:"), std::string::npos) << bare_blocks.out;
  EXPECT_NE(bare_blocks.out.find("Bytes: \"sunset    \" SCREEN$  16384, 6912"), std::string::npos) << bare_blocks.out;
}

// Runs the conversion with every name of an option's table: each run succeeds, and two
// names give the same screen exactly when they name the same value (an option that was
// not passed on to the conversion would give the default's screen for every name).
template <typename Value>
void every_name_takes_effect(const Files& in, const std::string& option, const NameTable<Value>& table) {
  std::vector<std::pair<Value, ByteVector>> screens;
  for (const std::string& name : table.names()) {
    SCOPED_TRACE(option + " " + name);
    auto run = run_pictures({"convert", "p.png", "-o", "p.scr", option, name}, in);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.files["p.scr"].size(), 6912u);
    screens.emplace_back(*table.find(name), run.files["p.scr"]);
  }
  for (std::size_t i = 0; i < screens.size(); ++i)
    for (std::size_t j = i + 1; j < screens.size(); ++j)
      EXPECT_EQ(screens[i].first == screens[j].first, screens[i].second == screens[j].second)
          << option << " " << table.names()[i] << " and " << table.names()[j];
}

TEST(PictureCommand, EveryNameOfEveryConversionOptionTakesEffect) {
  // Reduced to less than half: the area filter averages pixels there (nearer the
  // screen's size the resampler's reduction is Lanczos whichever filter is named).
  Files in{{"p.png", gradient_png(3)}};
  every_name_takes_effect(in, "--filter", screens::filter_names());
  every_name_takes_effect(in, "--method", screens::method_names());
  every_name_takes_effect(in, "--dither", screens::dither_names());
  every_name_takes_effect(in, "--bright", screens::bright_names());
  every_name_takes_effect(in, "--palette", screens::palette_kinds());
}

// Each tone, colour and diffusion control changes the screen of a colourful gradient,
// and the command refuses a value outside its range.
TEST(PictureCommand, EveryToneColourAndDiffusionControlTakesEffect) {
  Files in{{"p.png", gradient_png()}};
  auto screen_with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"convert", "p.png", "-o", "p.scr"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto run = run_pictures(args, in);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.files["p.scr"];
  };
  const ByteVector plain = screen_with({});
  ASSERT_EQ(plain.size(), 6912u);
  // Their defaults, spelt out, are the default screen.
  EXPECT_EQ(screen_with({"--contrast", "1", "--brightness", "0", "--saturation", "1", "--gamma", "1",
                         "--dither-strength", "1"}),
            plain);
  struct Control {
    std::vector<std::string> args;
    std::string out_of_range;
  };
  const Control controls[] = {
      {{"--contrast", "1.6"}, "4.5"},
      {{"--brightness", "-0.2"}, "1.5"},
      {{"--saturation", "0"}, "-1"},
      {{"--gamma", "1.8"}, "0.05"},
      {{"--dither-strength", "0.4", "--dither", "floyd-steinberg"}, "2"},
      {{"--serpentine", "--dither", "floyd-steinberg"}, ""},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_NE(screen_with(c.args), plain);
    if (c.out_of_range.empty()) continue;
    auto refused = run_pictures({"convert", "p.png", "-o", "bad.scr", c.args[0], c.out_of_range}, in);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(c.args[0]), std::string::npos) << refused.err;
    EXPECT_FALSE(refused.files.count("bad.scr"));
  }
  const ByteVector diffused = screen_with({"--dither", "floyd-steinberg"});
  EXPECT_NE(screen_with({"--serpentine", "--dither", "floyd-steinberg"}), diffused);
  EXPECT_NE(screen_with({"--dither-strength", "0.4", "--dither", "floyd-steinberg"}), diffused);
}

// --paper fixes every cell's paper; --ink and --paper name the pair of --mono; the
// command refuses a colour outside 0 to 7, --ink without --mono and --paper with the
// suite's own method, before anything is written.
TEST(PictureCommand, PaperAndInkFixTheColoursTheyName) {
  Files in{{"p.png", gradient_png()}};
  auto attributes_of = [](const ByteVector& screen) {
    return std::vector<Byte>(screen.begin() + 6144, screen.end());
  };
  auto paper = run_pictures({"convert", "p.png", "-o", "p.scr", "--paper", "5"}, in);
  ASSERT_EQ(paper.status, 0) << paper.err;
  for (Byte a : attributes_of(paper.files["p.scr"])) ASSERT_EQ(screens::paper_of(a), 5);
  auto mono = run_pictures({"convert", "p.png", "-o", "m.scr", "--mono", "--ink", "2", "--paper", "6"}, in);
  ASSERT_EQ(mono.status, 0) << mono.err;
  for (Byte a : attributes_of(mono.files["m.scr"])) {
    ASSERT_EQ(screens::ink_of(a), 2);
    ASSERT_EQ(screens::paper_of(a), 6);
  }
  const std::vector<std::vector<std::string>> refused = {
      {"--paper", "8"}, {"--mono", "--ink", "-1"}, {"--ink", "3"}, {"--method", "classic", "--paper", "1"}};
  for (const auto& extra : refused) {
    SCOPED_TRACE(extra[0] + " " + extra[1]);
    std::vector<std::string> args = {"convert", "p.png", "-o", "bad.scr"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto run = run_pictures(args, in);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(run.files.count("bad.scr"));
  }
}

TEST(PictureCommand, FitFillAndCropChooseHowThePictureMeetsTheScreen) {
  Files in{{"p.png", gradient_png()}};
  std::map<std::string, ByteVector> screens;
  for (const std::vector<std::string>& o :
       std::vector<std::vector<std::string>>{{}, {"--fill"}, {"--fit"}, {"--crop", "10,10,100,75"}, {"--mono"}}) {
    std::string what = o.empty() ? "default" : o[0];
    SCOPED_TRACE(what);
    std::vector<std::string> args = {"convert", "p.png", "-o", "p.scr"};
    args.insert(args.end(), o.begin(), o.end());
    auto run = run_pictures(args, in);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.files["p.scr"].size(), 6912u);
    screens[what] = run.files["p.scr"];
  }
  // Fill is the default; each of the others changes the screen.
  EXPECT_EQ(screens["--fill"], screens["default"]);
  for (const char* other : {"--fit", "--crop", "--mono"}) EXPECT_NE(screens[other], screens["default"]) << other;
}

TEST(PictureCommand, RefusalsSayWhyAndLeaveNothingBehind) {
  Files in{{"p.png", gradient_png()}, {"notes.txt", testing::bytes_of("hello")}, {"old.scr", ByteVector(6912, 1)}};
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"convert", "p.png", "-o", "old.scr"}, 1, "exists; give --force"},
      {{"convert", "notes.txt", "-o", "n.scr"}, 1, "notes.txt: not a picture of a kind this reads"},
      {{"convert", "p.png", "-o", "p.scr", "--crop", "300,0,100,100"}, 1, "crop rectangle is not inside"},
      {{"convert", "p.png", "-o", "p.scr", "--crop", "1,2,3"}, 2, "--crop wants X,Y,W,H"},
      {{"convert", "p.png", "-o", "p.xyz"}, 2, "--to"},
      {{"convert", "p.png", "-o", "p.scr", "--fit", "--fill"}, 2, "excludes"},
      {{"convert", "missing.png", "-o", "p.scr"}, 1, "missing.png: cannot read"},
      {{"convert", "p.png", "-o", "p.scr", "--geometry", "40x1"}, 2, "--geometry is for tapes and disks"},
      {{"convert", "old.scr", "-o", "old.trd", "--dither", "none"}, 2, "--dither is for pictures and screens"},
      {{"convert", "p.png", "-o", "p.scr", "--dither-strength", "1.5"}, 2, "--dither-strength"},
      {{"convert", "p.png", "-o", "p.scr", "--dither-strength", "-0.1"}, 2, "--dither-strength"},
      {{"convert", "p.png", "-o", "p.scr", "--dither-strength", "half"}, 2, "--dither-strength"},
      {{"convert", "old.scr", "-o", "old.tzx", "--serpentine"}, 2, "--serpentine is for pictures and screens"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    auto run = run_pictures(c.args, in);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.files.size(), in.size());
    EXPECT_EQ(run.files["old.scr"], ByteVector(6912, 1));
  }
  auto forced = run_pictures({"convert", "p.png", "-o", "old.scr", "--force"}, in);
  EXPECT_EQ(forced.status, 0);
  EXPECT_NE(forced.files["old.scr"], ByteVector(6912, 1));
}

TEST(ScreenCommand, ScreensOfATapeBecomePicturesWithScaleAndFlash) {
  ByteVector tap = screens::screen_tap_file(test_screen(screens::make_attribute(2, 5, 1, 1)), "one", screens::TapeLoader::none);
  ByteVector second = screens::screen_tap_file(test_screen(0x38), "two", screens::TapeLoader::none);
  tap.insert(tap.end(), second.begin(), second.end());
  Files in{{"game.tap", tap}};
  auto first = run_pictures({"convert", "game.tap", "-o", "a.png", "--scale", "2"}, in);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("holds 2 screens"), std::string::npos);
  auto a = screens::decode_picture(first.files["a.png"]);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width, 512);
  EXPECT_EQ(a->rgba[0], 0x00);  // (0, 0) is paper: bright cyan
  EXPECT_EQ(a->rgba[1], 0xFF);
  auto swapped = run_pictures({"convert", "game.tap", "-o", "b.png", "--flash", "1"}, in);
  auto b = screens::decode_picture(swapped.files["b.png"]);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->rgba[0], 0xFF);  // ink shown instead: bright red
  EXPECT_EQ(b->rgba[1], 0x00);
  auto gif = run_pictures({"convert", "game.tap", "-o", "c.gif", "--flash", "gif"}, in);
  ASSERT_EQ(gif.status, 0);
  EXPECT_EQ(testing::text_of(ByteVector(gif.files["c.gif"].begin(), gif.files["c.gif"].begin() + 6)), "GIF89a");
  auto picked = run_pictures({"convert", "game.tap", "-o", "two.scr", "--screen", "2"}, in);
  ASSERT_EQ(picked.status, 0);
  EXPECT_EQ(picked.files["two.scr"], test_screen(0x38));
  auto beyond = run_pictures({"convert", "game.tap", "-o", "x.scr", "--screen", "3"}, in);
  EXPECT_EQ(beyond.status, 1);
  EXPECT_NE(beyond.err.find("holds 2 screen(s), not 3"), std::string::npos);
}

TEST(PictureCommand, SeveralPicturesGoOneOutputEachIntoTheDirectory) {
  Files in{{"a.png", gradient_png()}, {"b.png", gradient_png()}, {"out/keep", testing::bytes_of("x")}};
  auto run = run_pictures({"convert", "a.png", "b.png", "--to", "hobeta", "-d", "out", "-j", "2"}, in);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"out/a.$C", "out/b.$C"}) {
    ASSERT_TRUE(run.files.count(name)) << name;
    EXPECT_EQ(run.files[name].size(), 17u + 27 * 256) << name;
  }
  // The same picture gives the same screen; each file is named after its input.
  EXPECT_TRUE(std::equal(run.files["out/a.$C"].begin() + 17, run.files["out/a.$C"].end(), run.files["out/b.$C"].begin() + 17));
  EXPECT_EQ(run.files["out/a.$C"][0], 'a');
  EXPECT_EQ(run.files["out/b.$C"][0], 'b');
  auto one_output = run_pictures({"convert", "a.png", "b.png", "-o", "both.scr"}, in);
  EXPECT_EQ(one_output.status, 2);
  EXPECT_NE(one_output.err.find("one picture per output"), std::string::npos) << one_output.err;
  EXPECT_FALSE(one_output.files.count("both.scr"));
}

TEST(PictureCommand, PicturesAmongTapesInABatchBecomeScreenTapes) {
  ByteVector tap = screens::screen_tap_file(test_screen(0x38), "one", screens::TapeLoader::none);
  Files in{{"p.png", gradient_png()}, {"game.tap", tap}, {"title.scr", test_screen(0x07)}, {"out/keep", {}}};
  auto run = run_pictures({"convert", "p.png", "game.tap", "title.scr", "--to", "tap", "-d", "out"}, in);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.files["out/game.tap"], tap);  // a tape to tap: the same tape
  EXPECT_EQ(run.files["out/title.tap"], screens::screen_tap_file(test_screen(0x07), "title"));
  ASSERT_EQ(run.files["out/p.tap"].size(), kLoaderTapeBytes + 21 + 6916);
  auto alone = run_pictures({"convert", "p.png", "-o", "alone.tap"}, in);
  ASSERT_EQ(alone.status, 0) << alone.err;
  // The same picture gives the same screen, whichever way it came (past the two named
  // headers).
  const auto screen_block = static_cast<std::ptrdiff_t>(kLoaderTapeBytes + 21);
  EXPECT_TRUE(std::equal(run.files["out/p.tap"].begin() + screen_block, run.files["out/p.tap"].end(),
                         alone.files["alone.tap"].begin() + screen_block));
}

TEST(ScreenCommand, APictureTargetRendersTheScreenOfATapeATapeTargetConvertsTheTape) {
  ByteVector tap = screens::screen_tap_file(test_screen(0x38), "one", screens::TapeLoader::none);
  Files in{{"game.tap", tap}};
  auto rendered = run_pictures({"convert", "game.tap", "--to", "png"}, in);
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  auto picture = screens::decode_picture(rendered.files["game.png"]);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 256);
  auto screen = run_pictures({"convert", "game.tap", "-o", "game.scr"}, in);
  ASSERT_EQ(screen.status, 0) << screen.err;
  EXPECT_EQ(screen.files["game.scr"], test_screen(0x38));
  // To another tape form the file stays a tape: its header and data blocks carried over.
  auto tzx = run_pictures({"convert", "game.tap", "--to", "tzx"}, in);
  ASSERT_EQ(tzx.status, 0) << tzx.err;
  ASSERT_TRUE(tzx.files.count("game.tzx"));
  EXPECT_EQ(testing::text_of(ByteVector(tzx.files["game.tzx"].begin(), tzx.files["game.tzx"].begin() + 7)), "ZXTape!");
  auto back = run_pictures({"convert", "game.tzx", "-o", "back.tap"}, {{"game.tzx", tzx.files["game.tzx"]}});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.files["back.tap"], tap);
}

TEST(Viewer, KeysWalkTheScreensSwitchPalettesAndSave) {
  ByteVector tap = screens::screen_tap_file(test_screen(0x38), "one", screens::TapeLoader::none);
  ByteVector second = screens::screen_tap_file(test_screen(0x07), "two", screens::TapeLoader::none);
  tap.insert(tap.end(), second.begin(), second.end());
  Files in{{"game.tap", tap}};
  auto run = run_program("zxferry-view", {"--keys", "n c s right p escape n", "game.tap"}, in);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "2/2 block 4 \"two\" - emulator\n"
            "2/2 block 4 \"two\" - display\n"
            "saved game_2.png\n"
            "2/2 block 4 \"two\" - display\n"
            "1/2 block 2 \"one\" - display\n"
            "2/2 block 4 \"two\" - display\n"
            "2/2 block 4 \"two\" - display\n");  // Esc quits: the last key is never read
  ASSERT_TRUE(run.files.count("game_2.png"));
  auto saved = screens::decode_picture(run.files["game_2.png"]);
  ASSERT_TRUE(saved);
  // White ink on black paper in the suite's display colours: paper black, ink 0xAAAAAA.
  EXPECT_EQ(saved->rgba[0], 0x00);
  EXPECT_EQ(saved->rgba[4 * 4], 0xAA);
  auto none = run_program("zxferry-view", {"--keys", "q", "notes.txt"}, {{"notes.txt", testing::bytes_of("hi")}});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("holds no screen"), std::string::npos);
}

TEST(Viewer, ZxferryViewRunsTheViewerBesideItOrSaysItIsNotInstalled) {
  ByteVector tap = screens::screen_tap_file(test_screen(0x38), "one", screens::TapeLoader::none);
  ByteVector second = screens::screen_tap_file(test_screen(0x07), "two", screens::TapeLoader::none);
  tap.insert(tap.end(), second.begin(), second.end());
  Files in{{"game.tap", tap}};
  // Every argument reaches the viewer as it is, a name with a space and a quote included.
  in["my \"game\".tap"] = tap;
  auto direct = run_program("zxferry-view", {"--keys", "n s", "my \"game\".tap"}, in);
  auto through = run_program("zxferry", {"view", "--keys", "n s", "my \"game\".tap"}, in);
  ASSERT_EQ(through.status, 0) << through.err;
  EXPECT_EQ(through.out, direct.out);
  EXPECT_EQ(through.files, direct.files);
  EXPECT_EQ(run_program("zxferry", {"view", "--keys", "q", "missing.tap"}).status,
            run_program("zxferry-view", {"--keys", "q", "missing.tap"}).status);

  // A zxferry without the viewer beside it (the zxferry package alone).
  testing::TempDir alone;
  alone.write("bin/zxferry", testing::TempDir::read_outside(testing::program_path("zxferry")));
  ASSERT_EQ(::chmod(alone.file("bin/zxferry").c_str(), 0755), 0);
  alone.write("game.tap", tap);
  auto missing = testing::run_command_in(alone, {alone.file("bin/zxferry"), "view", "game.tap"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "zxferry: view: the viewer is not installed (package zxferry-view)\n");
  EXPECT_EQ(missing.out, "");
}

// The libraries that decode, resample and write pictures come in a module loaded on first
// use, from beside the program only: without it a picture job says so, and the rest works.
TEST(PictureCommand, PicturesNeedTheImagingModuleBesideTheProgramAndNothingElseDoes) {
  const std::string program = testing::program_path("zxferry");
  const std::string bin = program.substr(0, program.rfind('/'));
  const ByteVector module = testing::TempDir::read_outside(bin + "/../lib/zxferry/modules/zxferry-imaging.so");
  ByteVector tap = screens::screen_tap_file(test_screen(0x38), "one", screens::TapeLoader::none);

  testing::TempDir alone;
  alone.write("bin/zxferry", testing::TempDir::read_outside(program));
  ASSERT_EQ(::chmod(alone.file("bin/zxferry").c_str(), 0755), 0);
  alone.write("cat.png", gradient_png());
  alone.write("game.tap", tap);
  // A module in the working directory or on the library path is not one the program's
  // installer put there: it is never loaded.
  alone.write("zxferry-imaging.so", module);
  testing::RunOptions untrusted;
  untrusted.environment = {{"LD_LIBRARY_PATH", alone.file("")}};
  const std::string prefix = "pictures need zxferry-imaging.so: ";
  auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> command{alone.file("bin/zxferry")};
    command.insert(command.end(), args.begin(), args.end());
    return testing::run_command_in(alone, command, untrusted);
  };

  auto picture = run({"convert", "cat.png", "-o", "cat.scr"});
  EXPECT_EQ(picture.status, 1);
  EXPECT_EQ(picture.err.rfind("zxferry: cat.png: " + prefix, 0), 0u) << picture.err;
  EXPECT_NE(picture.err.find("lib/zxferry/modules/zxferry-imaging.so"), std::string::npos) << picture.err;
  auto bmp = run({"convert", "game.tap", "-o", "game.bmp"});
  EXPECT_EQ(bmp.status, 1);
  EXPECT_EQ(bmp.err.rfind("zxferry: game.bmp: " + prefix, 0), 0u) << bmp.err;
  EXPECT_FALSE(std::filesystem::exists(alone.file("cat.scr")));
  EXPECT_FALSE(std::filesystem::exists(alone.file("game.bmp")));
  // Tapes, screens and PNG need no module.
  for (const char* output : {"game.png", "game.scr", "game.tzx"}) {
    SCOPED_TRACE(output);
    auto r = run({"convert", "game.tap", "-o", output});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(alone.file(output)));
  }

  // Where an installed program finds it (bin/../lib/zxferry/modules), and beside the program.
  for (const char* place : {"lib/zxferry/modules/zxferry-imaging.so", "bin/zxferry-imaging.so"}) {
    SCOPED_TRACE(place);
    testing::TempDir installed;
    installed.write("bin/zxferry", testing::TempDir::read_outside(program));
    ASSERT_EQ(::chmod(installed.file("bin/zxferry").c_str(), 0755), 0);
    installed.write(place, module);
    installed.write("cat.png", gradient_png());
    installed.write("game.tap", tap);
    for (const char* input_output : {"cat.png:cat.scr", "game.tap:game.gif"}) {
      std::string io = input_output;
      std::string in = io.substr(0, io.find(':')), out = io.substr(io.find(':') + 1);
      auto r = testing::run_command_in(installed, {installed.file("bin/zxferry"), "convert", in, "-o", out});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(std::filesystem::exists(installed.file(out))) << out;
    }
  }
}

}  // namespace
}  // namespace zx
