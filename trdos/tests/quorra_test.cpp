// quorra, run as a program: the tape form of each kind of entry, both output modes,
// the command line, every error, and independent readers of what it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/program_runner.h"
#include "trdos/tests/fixtures.h"

namespace zx::trdos {
namespace {

using fixtures::Block;
using fixtures::ImageFile;
using fixtures::counting;
using fixtures::header_body;
using fixtures::name8;
using fixtures::tap_block;
using fixtures::tap_blocks;
using fixtures::trailer;
using testing::ProgramRun;
using testing::TempDir;

const std::string kBanner = "\nquorra v1.00 (11.1.1997) - TR-DOS disk image to TAP extractor\n";

ByteVector name10(std::string_view text) {
  ByteVector name(10, ' ');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 10), name.begin());
  return name;
}

std::string written(const std::string& name, char type, const std::string& tap) {
  return "Written: file \"" + name + "<" + std::string(1, type) + ">\" into TAP file " + tap + "\n";
}

ProgramRun quorra_in(const TempDir& dir, const std::vector<std::string>& args, const testing::RunOptions& options = {}) {
  return testing::run_program_in(dir, "quorra", args, options);
}

TEST(QuorraTypeMapping, EachKindOfEntryGetsItsTapeForm) {
  const ByteVector basic = counting(30, 5);
  const ByteVector array = counting(50, 7);
  const ByteVector code = counting(300, 9);
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    ImageFile file;
    std::vector<Block> tape;
  } cases[] = {
      {"BASIC takes the autostart line from its trailer",
       {},
       {name8("prog"), 'B', 30, 20, fixtures::concat(basic, trailer(10))},
       {{0x00, header_body(0, name10("prog"), 30, 10, 20)}, {0xFF, basic}}},
      {"BASIC with switch s has no autostart",
       {"-s"},
       {name8("prog"), 'B', 30, 20, fixtures::concat(basic, trailer(10))},
       {{0x00, header_body(0, name10("prog"), 30, 0x8000, 20)}, {0xFF, basic}}},
      {"BASIC whose trailer line is 0 has no autostart",
       {},
       {name8("prog"), 'B', 30, 20, fixtures::concat(basic, trailer(0))},
       {{0x00, header_body(0, name10("prog"), 30, 0x8000, 20)}, {0xFF, basic}}},
      {"data array at 0xC000 is a number array",
       {},
       {name8("nums"), 'D', 0, 50, fixtures::concat(array, trailer(0xC000))},
       {{0x00, header_body(1, name10("nums"), 50, 0xC000, 50)}, {0xFF, array}}},
      {"data array at 0xC001 is a character array",
       {},
       {name8("text"), 'D', 0, 50, fixtures::concat(array, trailer(0xC001))},
       {{0x00, header_body(2, name10("text"), 50, 0xC001, 50)}, {0xFF, array}}},
      {"data array whose trailer word is 0 gets 0x8000",
       {"-s"},
       {name8("nums"), 'D', 0, 50, fixtures::concat(array, trailer(0))},
       {{0x00, header_body(1, name10("nums"), 50, 0x8000, 50)}, {0xFF, array}}},
      {"code at start 256 becomes a headerless block with flag 0",
       {},
       {name8("loader"), 'C', 256, 300, code},
       {{0x00, code}}},
      {"code at start 255 becomes a headerless block with flag 255",
       {},
       {name8("loader"), 'C', 255, 300, code},
       {{0xFF, code}}},
      {"code at start 257 gets a header",
       {},
       {name8("game"), 'C', 257, 300, code},
       {{0x00, header_body(3, name10("game"), 300, 257, 300)}, {0xFF, code}}},
      {"code at start 0 with switch h gets a header",
       {"-h"},
       {name8("game"), 'C', 0, 300, code},
       {{0x00, header_body(3, name10("game"), 300, 0, 300)}, {0xFF, code}}},
      {"another type letter is code with a header",
       {},
       {name8("notes"), '#', 40, 300, code},
       {{0x00, header_body(3, name10("notes"), 300, 40, 300)}, {0xFF, code}}},
      {"empty code file gives an empty data block",
       {},
       {name8("empty"), 'C', 32768, 0, {}},
       {{0x00, header_body(3, name10("empty"), 0, 32768, 0)}, {0xFF, {}}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("disk.trd", fixtures::trd_image({c.file}));
    std::vector<std::string> args = c.switches;
    args.push_back("disk");
    args.push_back("out");
    ProgramRun run = quorra_in(dir, args);
    EXPECT_EQ(run.status, 0) << c.what << run.out;
    EXPECT_EQ(run.out, kBanner + written(std::string(c.file.name.begin(), c.file.name.end()), static_cast<char>(c.file.type), "out.tap"))
        << c.what;
    EXPECT_EQ(tap_blocks(dir.read("out.tap")), c.tape) << c.what;
  }
}

TEST(QuorraTypeMapping, NameEndsAtItsFirstZeroByte) {
  TempDir dir;
  const ByteVector code = counting(5, 1);
  dir.write("disk.trd", fixtures::trd_image({{ByteVector{'a', 'b', 0, 'c', 'd', ' ', ' ', ' '}, 'C', 30000, 5, code}}));
  ProgramRun run = quorra_in(dir, {"disk", "out"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, kBanner + written("ab", 'C', "out.tap"));
  const ByteVector name{'a', 'b', 0, 0, 0, 0, 0, 0, ' ', ' '};
  EXPECT_EQ(tap_blocks(dir.read("out.tap")),
            (std::vector<Block>{{0x00, header_body(3, name, 5, 30000, 5)}, {0xFF, code}}));
}

TEST(QuorraSeparateMode, EachEntryGetsATapFileNamedAfterIt) {
  TempDir dir;
  ByteVector deleted = name8("gone");
  deleted[0] = 0x01;
  const ByteVector a = counting(300, 1), b = counting(20, 2), c = counting(40, 3), d = counting(10, 4);
  dir.write("disk.trd", fixtures::trd_image({
                            {name8("GAME"), 'C', 32768, 300, a},
                            {name8("a b.c\\x"), 'C', 30000, 20, b},
                            {deleted, 'C', 40000, 40, c},
                            {ByteVector{'[', ']', '^', '`', 'z', 0x7B, 0xC1, 0x7F}, 'C', 50000, 10, d},
                        }));
  ProgramRun run = quorra_in(dir, {"disk.trd"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, kBanner + written("GAME    ", 'C', "GAME____.tap") + written("a b.c\\x ", 'C', "a_b_c_x_.tap") +
                         written("\u263Aone    ", 'C', "_one____.tap") +  // control bytes show as glyphs
                         written("[]^`z{\u2534\u2302", 'C', "[]^`z___.tap"));
  EXPECT_EQ(tap_blocks(dir.read("GAME____.tap")),
            (std::vector<Block>{{0x00, header_body(3, name10("GAME"), 300, 32768, 300)}, {0xFF, a}}));
  EXPECT_EQ(tap_blocks(dir.read("a_b_c_x_.tap"))[1], (Block{0xFF, b}));
  EXPECT_EQ(tap_blocks(dir.read("_one____.tap"))[1], (Block{0xFF, c}));
  EXPECT_EQ(tap_blocks(dir.read("[]^`z___.tap"))[1], (Block{0xFF, d}));
  EXPECT_EQ(run.files.size(), 5u);
}

TEST(QuorraSeparateMode, LaterEntryOfTheSameTapNameReplacesTheEarlier) {
  TempDir dir;
  const ByteVector basic = counting(30, 5), code = counting(100, 6);
  dir.write("disk.trd", fixtures::trd_image({{name8("GAME"), 'B', 30, 30, fixtures::concat(basic, trailer(1))},
                                             {name8("GAME"), 'C', 30000, 100, code}}));
  ProgramRun run = quorra_in(dir, {"disk"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(tap_blocks(dir.read("GAME____.tap")),
            (std::vector<Block>{{0x00, header_body(3, name10("GAME"), 100, 30000, 100)}, {0xFF, code}}));
}

TEST(QuorraModes, SingleModePutsAllEntriesIntoOneTapInCatalogueOrder) {
  TempDir dir;
  const ByteVector one = counting(10, 1), two = counting(600, 2);
  dir.write("disk.trd", fixtures::trd_image({{name8("one"), 'C', 100, 10, one}, {name8("two"), 'C', 40000, 600, two}}));
  ProgramRun run = quorra_in(dir, {"disk", "all"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, kBanner + written("one     ", 'C', "all.tap") + written("two     ", 'C', "all.tap"));
  EXPECT_EQ(tap_blocks(dir.read("all.tap")),
            (std::vector<Block>{{100, one}, {0x00, header_body(3, name10("two"), 600, 40000, 600)}, {0xFF, two}}));
}

TEST(QuorraModes, EmptyCatalogueWritesNoFileOrAnEmptyTap) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    testing::Files files;
  } cases[] = {
      {"separate mode makes nothing", {"disk"}, {}},
      {"single mode leaves an empty TAP", {"disk", "out"}, {{"out.tap", {}}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const ByteVector image = fixtures::trd_image({});
    dir.write("disk.trd", image);
    ProgramRun run = quorra_in(dir, c.args);
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, kBanner) << c.what;
    testing::Files expected = c.files;
    expected["disk.trd"] = image;
    EXPECT_EQ(run.files, expected) << c.what;
  }
}

TEST(QuorraModes, CatalogueOfMoreThan128FilesStopsAtTheSystemSector) {
  TempDir dir;
  std::vector<ImageFile> files(128, ImageFile{name8("f"), 'C', 30000, 1, {7}});
  ByteVector image = fixtures::trd_image(files);
  image[2276] = 200;  // files
  dir.write("disk.trd", image);
  ProgramRun run = quorra_in(dir, {"disk", "out"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(tap_blocks(dir.read("out.tap")).size(), 256u);
}

TEST(QuorraCommandLine, SwitchesAndNamesAreParsedAsDescribed) {
  const ByteVector code = counting(20, 3);
  const ImageFile loader{name8("loader"), 'C', 0, 20, code};
  const std::vector<Block> headerless{{0x00, code}};
  const std::vector<Block> with_header{{0x00, header_body(3, name10("loader"), 20, 0, 20)}, {0xFF, code}};
  struct Case {
    const char* what;
    std::string image_file;
    std::vector<std::string> args;
    std::string tap_file;
    std::vector<Block> tape;
  } cases[] = {
      {"extension added to both names", "disk.trd", {"disk", "out"}, "out.tap", headerless},
      {"extensions from the first dot replaced", "disk.trd", {"disk.dsk.old", "out.bin"}, "out.tap", headerless},
      {"upper-case extension kept as typed", "disk.TRD", {"disk.TRD", "out.TAP"}, "out.TAP", headerless},
      {"grouped switch, upper case", "disk.trd", {"-HS", "disk", "out"}, "out.tap", with_header},
      {"switches in separate groups", "disk.trd", {"-s", "-xh", "disk", "out"}, "out.tap", with_header},
      {"unknown switch letters are ignored", "disk.trd", {"-xyz", "-", "disk", "out"}, "out.tap", headerless},
      {"switch group after the image is the TAP name", "disk.trd", {"disk.trd", "-h"}, "-h.tap", headerless},
      {"dots in directories are no extension", "v1.2/disk.trd", {"v1.2/disk", "v1.2/out"}, "v1.2/out.tap", headerless},
      {"long names work", "a-rather-long-image-name.trd", {"a-rather-long-image-name", "a-rather-long-tape-name"},
       "a-rather-long-tape-name.tap", headerless},
      {"a name ending in the extension is used as typed, dots before it included", "demo.001.trd",
       {"demo.001.trd", "demo.001.tap"}, "demo.001.tap", headerless},
      {"a name without an extension opens the upper-case file when there is no lower-case one", "UMT2_3.TRD",
       {"UMT2_3", "out"}, "out.tap", headerless},
      {"an output name gets the lower-case extension only", "UMT2_3.TRD", {"UMT2_3.TRD", "OUT"}, "OUT.tap",
       headerless},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write(c.image_file, fixtures::trd_image({loader}));
    ProgramRun run = quorra_in(dir, c.args);
    ASSERT_EQ(run.status, 0) << c.what << run.out;
    EXPECT_EQ(run.out, kBanner + written("loader  ", 'C', c.tap_file)) << c.what;
    ASSERT_TRUE(dir.exists(c.tap_file)) << c.what;
    EXPECT_EQ(tap_blocks(dir.read(c.tap_file)), c.tape) << c.what;
  }
}

TEST(QuorraCommandLine, NoImageNameShowsTheUsage) {
  const std::string usage =
      "\tUsage   : quorra [-switches] disk_image[.TRD] [TAP_file_name[.TAP]]\n"
      "\tFunction: Extracting of files from TR-DOS disk image file\n"
      "\t          to separate files or single file in .TAP format\n"
      "\t          TRD extension of the disk image file is optional\n"
      "\t          If second filename is present, output to single TAP\n"
      "\t          is performed; TAP extension is optional, too\n"
      "\tSwitches: h ... disables headerless discerning\n"
      "\t          s ... disables autostart of BASIC programs\n"
      "\tSwitches are optional, case insensitive, can be grouped together\n"
      "\tExamples: quorra -s programs.trd\n"
      "\t          quorra programs.trd programs\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-hs"}}) {
    ProgramRun run = testing::run_program("quorra", args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + usage);
    EXPECT_TRUE(run.files.empty());
  }
}

TEST(QuorraErrors, EachFailureHasItsMessageAndExitCode) {
  const ByteVector code = counting(300, 1);
  const ByteVector good = fixtures::trd_image({{name8("game"), 'C', 30000, 300, code}});
  ByteVector not_trdos = good;
  not_trdos[2279] = 0x11;
  ByteVector short_data = good;  // ends in the middle of the file's second sector
  short_data.resize(4096 + 256 + 10);
  ByteVector short_trailer = fixtures::trd_image({{name8("prog"), 'B', 256, 256, counting(256, 2)}});
  short_trailer.resize(4096 + 256 + 2);  // the data are there, the trailer is not
  ByteVector too_long = fixtures::trd_image({{name8("huge"), 'B', 65535, 100, counting(65535 + 4, 3)}});

  struct Case {
    const char* what;
    ByteVector image;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string message;
    int status;
  } cases[] = {
      {"image missing", {}, {"missing", "out"}, {}, "\tDisk image file missing.trd cannot be opened for reading!\n", 1},
      {"TAP cannot be created", good, {"disk", "no/such/dir/out"}, {},
       "\tTAP file no/such/dir/out.tap cannot be opened for writing!\n", 2},
      {"not a TR-DOS volume", not_trdos, {"disk"}, {}, "\tFile disk.trd is not a valid Betadisk image file!\n", 3},
      {"image too short for its system information", ByteVector(2279, 0), {"disk"}, {},
       "\tFile disk.trd is not a valid Betadisk image file!\n", 3},
      {"data beyond the end of the image", short_data, {"disk"}, {},
       "\tError while reading from image file disk.trd!\n", 4},
      {"trailer beyond the end of the image", short_trailer, {"disk", "out"}, {},
       "\tError while reading from image file disk.trd!\n", 4},
      {"no memory for the data", good, {"disk"}, {{"ZXFERRY_MEMORY_BUDGET", "299"}}, "\tOut of memory!\n", 7},
      {"file too long for one TAP block", too_long, {"disk", "out"}, {},
       "\tA file of image file disk.trd is too long for a TAP block!\n", 6},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (!c.image.empty()) dir.write("disk.trd", c.image);
    testing::RunOptions options;
    options.environment = c.environment;
    ProgramRun run = quorra_in(dir, c.args, options);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, kBanner + c.message) << c.what;
    if (!c.image.empty()) {
      EXPECT_EQ(dir.read("disk.trd"), c.image) << c.what;
    }
  }
}

TEST(QuorraErrors, TapIsCreatedBeforeTheImageIsExamined) {
  TempDir dir;
  dir.write("disk.trd", ByteVector(100, 0));
  ProgramRun run = quorra_in(dir, {"disk", "out"});
  EXPECT_EQ(run.status, 3);
  ASSERT_TRUE(dir.exists("out.tap"));
  EXPECT_TRUE(dir.read("out.tap").empty());
}

TEST(QuorraErrors, SeparateTapThatCannotBeCreatedEndsTheRun) {
  TempDir dir;
  dir.write("disk.trd", fixtures::trd_image({{name8("one"), 'C', 30000, 1, {1}}, {name8("two"), 'C', 30000, 1, {2}}}));
  dir.make_directory("two_____.tap");
  ProgramRun run = quorra_in(dir, {"disk"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, kBanner + written("one     ", 'C', "one_____.tap") +
                         "\tTAP file two_____.tap cannot be opened for writing!\n");
}

TEST(QuorraErrors, FailedTapWriteIsReported) {
  TempDir dir;
  dir.write("disk.trd", fixtures::trd_image({{name8("one"), 'C', 30000, 300, counting(300)}}));
  ASSERT_EQ(::symlink("/dev/full", dir.file("out.tap").c_str()), 0);
  ProgramRun run = quorra_in(dir, {"disk", "out"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, kBanner + "\tError while writing to TAP file out.tap!\n");
}

TEST(QuorraErrors, TapThatIsTheImageItselfIsRefused) {
  TempDir dir;
  const ByteVector image = fixtures::trd_image({{name8("one"), 'C', 30000, 300, counting(300)}});
  dir.write("disk.trd", image);
  ASSERT_EQ(::symlink("disk.trd", dir.file("out.tap").c_str()), 0);
  ProgramRun run = quorra_in(dir, {"disk", "out"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, kBanner + "\tTAP file out.tap is the disk image file itself!\n");
  EXPECT_EQ(dir.read("disk.trd"), image);
}

// A small tokenised BASIC program: 10 PRINT "HI" / 20 GO TO 10.
const ByteVector kBasicProgram{0x00, 0x0A, 0x06, 0x00, 0xF5, '"', 'H', 'I', '"', 0x0D,
                               0x00, 0x14, 0x0A, 0x00, 0xEC, '1', '0', 0x0E, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x0D};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(QuorraOracles, ImageMadeByScl2trdBecomesATapeThatTzxlistAccepts) {
  TempDir dir;
  const auto prog = static_cast<std::uint16_t>(kBasicProgram.size());
  dir.write("games.scl", fixtures::scl_file({
                             {name8("hello"), 'B', prog, prog, fixtures::concat(kBasicProgram, trailer(10))},
                             {name8("screen"), 'C', 16384, 6912, counting(6912, 4)},
                             {name8("chars"), 'D', 0, 40, fixtures::concat(counting(40, 5), trailer(0xC100))},
                             {name8("code"), 'C', 32768, 300, counting(300, 6)},
                         }));
  ProgramRun made = testing::run_command_in(dir, {"scl2trd", "games.scl", "games.trd"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  ProgramRun run = quorra_in(dir, {"games", "games"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, kBanner + written("hello   ", 'B', "games.tap") + written("screen  ", 'C', "games.tap") +
                         written("chars   ", 'D', "games.tap") + written("code    ", 'C', "games.tap"));

  ProgramRun listed = testing::run_command_in(dir, {"tzxlist", "games.tap"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string& text = listed.out;
  EXPECT_EQ(count_of(text, "(PASS)"), 8u) << text;
  EXPECT_EQ(count_of(text, "FAIL"), 0u) << text;
  EXPECT_NE(text.find("Program: \"hello     \" LINE 10"), std::string::npos) << text;
  EXPECT_NE(text.find("Bytes: \"screen    \" SCREEN$  16384, 6912"), std::string::npos) << text;
  EXPECT_NE(text.find("Character Array: \"chars     \" DATA A$()"), std::string::npos) << text;
  EXPECT_NE(text.find("Bytes: \"code      \" CODE  32768, 300"), std::string::npos) << text;
  for (const char* length : {"Datablock length: 24\n", "Datablock length: 6912\n", "Datablock length: 40\n",
                             "Datablock length: 300\n"}) {
    EXPECT_EQ(count_of(text, length), 1u) << length << text;
  }
}

TEST(QuorraOracles, ExtractedBasicProgramIsListedByListbasic) {
  TempDir dir;
  const auto prog = static_cast<std::uint16_t>(kBasicProgram.size());
  dir.write("disk.trd", fixtures::trd_image({{name8("hello"), 'B', prog, prog,
                                              fixtures::concat(kBasicProgram, trailer(10))}}));
  ProgramRun run = quorra_in(dir, {"disk"});
  ASSERT_EQ(run.status, 0) << run.out;
  ProgramRun listed = testing::run_command_in(dir, {"listbasic", "hello___.tap"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "   10 PRINT \"HI\"\n   20 GO TO 10\n");
}

}  // namespace
}  // namespace zx::trdos
