#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tape/tap.h"
#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"

namespace zx::tape {
namespace {

using ::testing::ElementsAreArray;
using tape::testing::counting_bytes;
using tape::testing::tap_data;
using tape::testing::TapBuilder;
using tape::testing::TzxBuilder;
using zx::testing::Files;
using zx::testing::ProgramRun;
using zx::testing::run_program;
using zx::testing::RunOptions;

const std::string kBanner = "\nSpoolwerk - TZX to TAP Converter v0.11b\n";

std::string success(const std::string& revision, const std::string& warnings, std::size_t blocks) {
  return kBanner + "\nZXTape file revision " + revision + "\n\n" + warnings + "Succesfully converted " +
         std::to_string(blocks) + " blocks!\n";
}

// A TAP block's length word and data, as ormelt writes it.
ByteVector tap_block(ByteSpan data) {
  ByteVector block;
  append_le16(block, static_cast<std::uint32_t>(data.size()));
  append_bytes(block, data);
  return block;
}

TEST(Ormelt, OutputNameComesFromTheInputOrTheSecondArgument) {
  const ByteVector tzx = TzxBuilder().standard(tap_data(0xFF, counting_bytes(3))).bytes();
  const ByteVector tap = tap_block(tap_data(0xFF, counting_bytes(3)));
  struct Case {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"GAME.TZX"}, "GAME.TAP"},
      {{"GAME.TZX", "OUT.DAT"}, "OUT.DAT"},
      {{"GAME"}, "GAME.TAP"},
      {{"side.a/game.tzx"}, "side.a/game.TAP"},
  };
  for (const auto& c : cases) {
    auto run = run_program("ormelt", c.args, Files{{c.args[0], tzx}});
    EXPECT_EQ(run.status, 0) << c.output << "\n" << run.out;
    EXPECT_EQ(run.out, success("1.01", "", 1)) << c.output;
    ASSERT_EQ(run.files.size(), 2u) << c.output;
    EXPECT_THAT(run.files[c.output], ElementsAreArray(tap)) << c.output;
  }
}

TEST(Ormelt, StandardBlocksGiveTheirTapBlocksByteForByte) {
  const ByteVector header = tap_data(0x00, encode_tape_header(make_tape_header(kProgram, "run", 9, 10, 9)));
  const ByteVector program = tap_data(0xFF, counting_bytes(9));
  const ByteVector custom = tap_data(0x42, counting_bytes(40000));
  auto run = run_program("ormelt", {"t.tzx"},
                         Files{{"t.tzx", TzxBuilder().standard(header).standard(program, 0).standard(custom).bytes()}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, success("1.01", "", 3));
  ByteVector expected = tap_block(header);
  append_bytes(expected, tap_block(program));
  append_bytes(expected, tap_block(custom));
  EXPECT_THAT(run.files["t.TAP"], ElementsAreArray(expected));
}

TEST(Ormelt, HeaderOnlyFileGivesAnEmptyTape) {
  auto run = run_program("ormelt", {"e.tzx", "e.tap"}, Files{{"e.tzx", TzxBuilder(1, 0).bytes()}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, success("1.00", "", 0));
  EXPECT_TRUE(run.files.at("e.tap").empty());
}

// A file holding a block of every ID in the table, and one of unknown kind: each warning
// appears once, in its order, and only the data blocks reach the TAP file.
TEST(Ormelt, BlockOfEveryKindGivesEveryWarningOnce) {
  const ByteVector standard = tap_data(0xFF, counting_bytes(5));
  const ByteVector turbo = tap_data(0xFF, counting_bytes(6, 50));
  const ByteVector pure = tap_data(0x33, counting_bytes(7, 100));
  TzxBuilder tzx;
  tzx.archive_info("Every block").hardware(2).text("side A").group_start("loader");
  tzx.standard(standard).pure_tone().pulses(2).turbo(turbo).turbo(counting_bytes(70000));
  tzx.pure_data(pure).pure_data(counting_bytes(65536)).direct_recording(20).group_end();
  tzx.pause(0).jump(1).message(2, "Press play").emulation_info().custom_info("POKEs", 3).snapshot(5).glue();
  tzx.unknown(0x16, 4).unknown(0x7E, 0).turbo(turbo);
  auto run = run_program("ormelt", {"all.tzx"}, Files{{"all.tzx", tzx.bytes()}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, success("1.01",
                             "-- Warning: Custom Loading blocks were converted!\n"
                             "-- Warning: Over 64k long Custom Loading blocks were *not* converted!\n"
                             "-- Warning: Some Pure Tone and/or Sequence of Pulses blocks encountered!\n"
                             "-- Warning: Data Only blocks were converted!\n"
                             "-- Warning: Direct Recording blocks were encountered!\n"
                             "-- Warning: Some blocks were NOT recognised !\n",
                             23));
  ByteVector expected = tap_block(standard);
  append_bytes(expected, tap_block(turbo));
  append_bytes(expected, tap_block(pure));
  append_bytes(expected, tap_block(turbo));
  EXPECT_THAT(run.files["all.TAP"], ElementsAreArray(expected));
}

TEST(Ormelt, EachWarningStandsAlone) {
  struct Case {
    const char* what;
    ByteVector tzx;
    std::string warnings;
    std::size_t blocks;
    std::size_t tap_size;
  } cases[] = {
      {"70000-byte turbo block", TzxBuilder().turbo(counting_bytes(70000)).bytes(),
       "-- Warning: Custom Loading blocks were converted!\n"
       "-- Warning: Over 64k long Custom Loading blocks were *not* converted!\n",
       1, 0},
      {"unknown ID 0x16 is skipped by its length", TzxBuilder().unknown(0x16, 3).standard(tap_data(0xFF, {})).bytes(),
       "-- Warning: Some blocks were NOT recognised !\n", 2, 4},
      {"text, group and one standard block count 4",
       TzxBuilder().text("t").group_start("g").standard(tap_data(0xFF, {})).group_end().bytes(), "", 4, 4},
  };
  for (const auto& c : cases) {
    auto run = run_program("ormelt", {"in.tzx", "out.tap"}, Files{{"in.tzx", c.tzx}});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, success("1.01", c.warnings, c.blocks)) << c.what;
    EXPECT_EQ(run.files["out.tap"].size(), c.tap_size) << c.what;
  }
}

TEST(Ormelt, NewerRevisionsWarnAndConvert) {
  struct Case {
    Byte major, minor;
    std::string revision, warning;
  } cases[] = {
      {1, 2, "1.02", "\n-- Warning: Some of the data might not be properly recognised!\n"},
      {1, 20, "1.20", "\n-- Warning: Some of the data might not be properly recognised!\n"},
      {2, 0, "2.00", "\n-- Warning: Some blocks may not be recognised and used!\n"},
      {10, 5, "10.05", "\n-- Warning: Some blocks may not be recognised and used!\n"},
  };
  const ByteVector data = tap_data(0xFF, counting_bytes(2));
  for (const auto& c : cases) {
    auto run = run_program("ormelt", {"in.tzx", "out.tap"}, Files{{"in.tzx", TzxBuilder(c.major, c.minor).standard(data).bytes()}});
    EXPECT_EQ(run.status, 0) << c.revision;
    EXPECT_EQ(run.out, kBanner + "\nZXTape file revision " + c.revision + "\n" + c.warning + "\nSuccesfully converted 1 blocks!\n")
        << c.revision;
    EXPECT_THAT(run.files["out.tap"], ElementsAreArray(tap_block(data))) << c.revision;
  }
}

// Loop, call, return, select and the other blocks of revision 1.20 are walked by their
// own layouts, so the data blocks around them convert; none of them can become a TAP
// block, so each still raises the "not recognised" warning.
TEST(Ormelt, BlocksOfRevision120AreWalkedByTheirLayouts) {
  const ByteVector a = tap_data(0x00, counting_bytes(17));
  const ByteVector b = tap_data(0xFF, counting_bytes(9, 0x40));
  const std::string unrecognised = "-- Warning: Some blocks were NOT recognised !\n";
  struct Case {
    const char* what;
    std::function<void(TzxBuilder&)> between;
    std::function<void(TzxBuilder&)> after;
    std::size_t blocks;
    std::string warnings;
  } cases[] = {
      {"loop start and loop end", [](TzxBuilder& t) { t.loop_start(3); }, [](TzxBuilder& t) { t.loop_end(); }, 4,
       unrecognised},
      {"call sequence and return", [](TzxBuilder& t) { t.call({1, 2, 3}); },
       [](TzxBuilder& t) { t.return_from_call(); }, 4, unrecognised},
      {"select block", [](TzxBuilder& t) { t.select({"Normal", "Turbo"}); }, [](TzxBuilder&) {}, 3, unrecognised},
      {"stop in 48K mode and signal level", [](TzxBuilder& t) { t.stop_if_48k().signal_level(1); },
       [](TzxBuilder&) {}, 4, unrecognised},
      {"CSW recording", [](TzxBuilder& t) { t.csw(12); }, [](TzxBuilder&) {}, 3, unrecognised},
      {"generalized data", [](TzxBuilder& t) { t.generalized(counting_bytes(4)); }, [](TzxBuilder&) {}, 3,
       unrecognised},
  };
  for (const auto& c : cases) {
    TzxBuilder tzx;
    tzx.standard(a);
    c.between(tzx);
    tzx.standard(b);
    c.after(tzx);
    auto run = run_program("ormelt", {"in.tzx", "out.tap"}, {{"in.tzx", tzx.bytes()}});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, kBanner + "\nZXTape file revision 1.01\n\n" + c.warnings + "Succesfully converted " +
                           std::to_string(c.blocks) + " blocks!\n")
        << c.what;
    ByteVector expected = tap_block(a);
    append_bytes(expected, tap_block(b));
    EXPECT_THAT(run.files["out.tap"], ElementsAreArray(expected)) << c.what;
  }
}

TEST(Ormelt, WrongArgumentCountShowsUsage) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a.tzx", "b.tap", "c"}}) {
    auto run = run_program("ormelt", args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "\nUsage: ormelt INPUT.TZX [OUTPUT.TAP]\n");
    EXPECT_TRUE(run.files.empty());
  }
}

// Each row: a failing run, the text after the banner, and the output it leaves: an error
// after the output was created leaves it empty or with the blocks before the fault.
TEST(Ormelt, ErrorsEndWithStatusOne) {
  const ByteVector first = tap_data(0xFF, counting_bytes(4));
  ByteVector cut = TzxBuilder().standard(first).text("x").standard(tap_data(0xFF, counting_bytes(50))).bytes();
  cut.resize(cut.size() - 10);
  ByteVector cut_length = TzxBuilder().standard(first).bytes();
  append_bytes(cut_length, ByteVector{kTzxTurboSpeed, 1, 2, 3});  // length fields not all there
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Files inputs;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string text;
    bool output_exists;
    ByteVector output;
  } cases[] = {
      {"missing input", {"none.tzx", "out.tap"}, {}, {}, "\n-- Error: Input file not found!\n", false, {}},
      {"not a TZX file", {"in.tzx", "out.tap"}, {{"in.tzx", TapBuilder().code("a", 1, {}).bytes()}}, {},
       "\n-- Error: File is not in ZXTape format!\n", true, {}},
      {"shorter than the header", {"in.tzx", "out.tap"}, {{"in.tzx", ByteVector{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1}}},
       {}, "\n-- Error: File is not in ZXTape format!\n", true, {}},
      {"empty input", {"in.tzx", "out.tap"}, {{"in.tzx", {}}}, {}, "\n-- Error: File is not in ZXTape format!\n", true, {}},
      {"development revision", {"in.tzx", "out.tap"}, {{"in.tzx", TzxBuilder(0, 9).standard(first).bytes()}}, {},
       "\nZXTape file revision 0.09\n\n-- Error: Development versions of ZXTape format are not supported!\n", true, {}},
      {"block cut short", {"in.tzx", "out.tap"}, {{"in.tzx", cut}}, {},
       "\nZXTape file revision 1.01\n\n-- Error: Block 3 (ID 0x10) at offset 24 runs past the end of the file: its body needs 56 bytes, 46 remain!\n", true,
       tap_block(first)},
      {"length fields cut short", {"in.tzx", "out.tap"}, {{"in.tzx", cut_length}}, {},
       "\nZXTape file revision 1.01\n\n-- Error: Block 2 (ID 0x11) at offset 21 runs past the end of the file: its length fields need 18 bytes, 3 remain!\n", true,
       tap_block(first)},
      {"input over the memory budget", {"in.tzx", "out.tap"}, {{"in.tzx", TzxBuilder().standard(first).bytes()}},
       {{"ZXFERRY_MEMORY_BUDGET", "20"}}, "\n-- Error: Not enough memory to load input file!\n", true, {}},
      {"output that is the input", {"in.tzx", "./in.tzx"}, {{"in.tzx", TzxBuilder().bytes()}}, {},
       "\n-- Error: Input and output are the same file!\n", false, {}},
      {"output in a missing directory", {"in.tzx", "no/out.tap"}, {{"in.tzx", TzxBuilder().bytes()}}, {},
       "\n-- Error: Cannot create output file no/out.tap!\n", false, {}},
      {"full disk", {"in.tzx", "/dev/full"}, {{"in.tzx", TzxBuilder().standard(first).bytes()}}, {},
       "\nZXTape file revision 1.01\n\n-- Error: Cannot write to output file /dev/full!\n", false, {}},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.environment = c.environment;
    auto run = run_program("ormelt", c.args, c.inputs, options);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, kBanner + c.text) << c.what;
    EXPECT_EQ(run.files.count(c.args[1]) == 1, c.output_exists) << c.what;
    if (c.output_exists) {
      EXPECT_THAT(run.files[c.args[1]], ElementsAreArray(c.output)) << c.what;
    }
    for (const auto& [name, bytes] : c.inputs) EXPECT_EQ(run.files[name], bytes) << c.what << ": input changed";
  }
}

}  // namespace
}  // namespace zx::tape
