// joskin run as a user runs it: two directory answers on standard input, a source
// directory of tape files, and the console report and Hobeta files that come out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "hobeta/hobeta.h"
#include "hobeta/tests/tape_builder.h"
#include "testing/program_runner.h"

namespace zx::hobeta {
namespace {

using namespace zx::hobeta::testing;
using tape::kCode;
using tape::kProgram;
using zx::testing::ProgramRun;
using zx::testing::RunOptions;
using zx::testing::TempDir;

const std::string kBanner =
    "=================================================\n"
    "I    TAP & 000 to HOBETA converter.  zxferry    I\n"
    "=================================================\n";
const std::string kStart = "-------------- Start !!! ------------------------\n";
const std::string kEnd = "============== End of directory =================\n";

// Answers from a pipe are not echoed: the prompts follow one another on one line.
std::string dialogue() { return kBanner + "From directory:  To directory:" + kStart; }

ProgramRun run_joskin(const TempDir& dir, const std::string& answers) {
  RunOptions options;
  options.stdin_text = answers;
  return zx::testing::run_program_in(dir, "joskin", {}, options);
}

std::string aborted(const std::string& message) {
  return "\n!!!=== Error: " + message + " ===!!!\nProgram aborted.\n";
}

// The Hobeta file expected for a body written out by hand.
ByteVector hobeta(std::string_view name8, Byte type, std::uint16_t start, std::uint16_t length, ByteVector body) {
  return make_hobeta_file(trdos::make_name(name8), type, start, length, body);
}

ByteVector with(ByteVector bytes, std::initializer_list<Byte> more) {
  bytes.insert(bytes.end(), more);
  return bytes;
}

TEST(Joskin, ConvertsEveryTapeFileOfADirectoryInNameOrder) {
  TempDir dir;
  const ByteVector program = pattern(1000, 11);
  const ByteVector norun = pattern(40, 3);
  const ByteVector screen = pattern(6912, 5);
  const ByteVector code = pattern(300, 9);

  dir.write("src/A.TAP", concat({tap_pair(header_of(kProgram, "helloworld", 1000, 10, 900), program),
                                 tap_pair(header_of(kCode, "screen", 6912, 16384), screen)}));
  dir.write("src/B.tap", tap_pair(header_of(kProgram, "norun", 40, 0x8000, 35), norun));
  dir.write("src/C.001", zero_file({bare_pair(header_of(kCode, "code", 300, 32768), code),
                                    bare_pair(header_of(kCode, "empty", 0, 49152), {})}));
  dir.write("src/D.TAP", tap_block(0xFF, pattern(50)));
  dir.write("src/NOTES.TXT", "not a tape");
  dir.write("src/README", "no extension");
  dir.write("src/GAME.T01", tap_pair(header_of(kCode, "never", 1, 0), pattern(1)));
  dir.make_directory("src/SUB.TAP");
  dir.make_directory("out");

  ProgramRun run = run_joskin(dir, "src\nout\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, dialogue() +
                         "<A.TAP>-[TAP]\n"
                         "  I- <helloworld.B> - <trdos_00.$B> - ok.\n"
                         "  I- <screen    .C> - <trdos_01.$C> - ok.\n"
                         "<B.tap>-[TAP]\n"
                         "  I- <norun     .B> - <trdos_02.$B> - ok.\n"
                         "<C.001>-[000]\n"
                         "  I- <code      .C> - <trdos_03.$C> - ok.  I- <empty     .C> - <trdos_04.$C> - ok."
                         "<D.TAP>-[TAP]\n"
                         "  I- Another header not found. Tail of file skipped.\n"
                         "<GAME.T01>- Unknown format !\n"
                         "<NOTES.TXT>- Unknown format !\n"
                         "<README>- Unknown format !\n" +
                         kEnd);
  EXPECT_EQ(run.err, "");

  zx::testing::Files out;
  for (const auto& [path, bytes] : run.files) {
    if (path.starts_with("out/")) out[path.substr(4)] = bytes;
  }
  zx::testing::Files expected{
      {"trdos_00.$B", hobeta("hellowor", 'B', 1000, 900, with(program, {0x80, 0xAA, 10, 0}))},
      {"trdos_01.$C", hobeta("screen  ", 'C', 16384, 6912, screen)},
      {"trdos_02.$B", hobeta("norun   ", 'B', 40, 35, with(norun, {0x80, 0xAA, 0, 0}))},
      {"trdos_03.$C", hobeta("code    ", 'C', 32768, 300, code)},
      {"trdos_04.$C", hobeta("empty   ", 'C', 49152, 0, {})},
  };
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out["trdos_04.$C"].size(), kHeaderSize);  // no sectors at all
}

TEST(Joskin, EmptyAnswersMeanTheCurrentDirectory) {
  TempDir dir;
  dir.write("GAME.TAP", tap_pair(header_of(kCode, "game", 3, 24000), ByteVector{1, 2, 3}));
  ProgramRun run = run_joskin(dir, "\r\n\n");  // a DOS line end is an empty answer too
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, dialogue() + "<GAME.TAP>-[TAP]\n  I- <game      .C> - <trdos_00.$C> - ok.\n" + kEnd);
  EXPECT_EQ(dir.read("trdos_00.$C"), hobeta("game", 'C', 24000, 3, {1, 2, 3}));
}

TEST(Joskin, ShowsUnprintableNameBytesAsThePcDid) {
  TempDir dir;
  tape::TapeHeader header = header_of(kCode, "ab", 1, 0);
  header.name[2] = 0x1B;  // an escape must not reach the terminal as one
  header.name[3] = 0x7F;
  header.name[4] = 0xC9;
  dir.write("in/X.TAP", tap_pair(header, ByteVector{7}));
  ProgramRun run = run_joskin(dir, "in\nin\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("  I- <ab\u2190\u2302\u2554     .C> - "), std::string::npos) << run.out;
}

TEST(Joskin, EndOfInputAtEitherPromptConvertsNothing) {
  struct Case {
    const char* what;
    std::string answers;
    std::string out;
  } cases[] = {
      {"no answer to the first prompt", "", kBanner + "From directory:\n"},
      {"no answer to the second prompt", "src\n", kBanner + "From directory:  To directory:\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("src/GAME.TAP", tap_pair(header_of(kCode, "game", 1, 0), ByteVector{1}));
    ProgramRun run = run_joskin(dir, c.answers);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.files.size(), 1u) << c.what;
  }
}

TEST(Joskin, SourceDirectoryWithoutEntriesReportsNothing) {
  for (const char* source : {"missing", "empty"}) {
    TempDir dir;
    dir.make_directory("empty");
    ProgramRun run = run_joskin(dir, std::string(source) + "\n\n");
    EXPECT_EQ(run.status, 0) << source;
    EXPECT_EQ(run.out, dialogue() + kEnd) << source;
  }
}

TEST(Joskin, AFailedTestEndsTheRunAndKeepsWhatWasWritten) {
  const tape::TapeHeader code4 = header_of(kCode, "code", 4, 40000);
  const ByteVector good = tap_pair(code4, pattern(4));
  const ByteVector header_block = tap_block(0x00, tape::encode_tape_header(code4));
  ByteVector bad_header_sum = header_block;
  bad_header_sum.back() ^= 0x01;
  ByteVector bad_data_sum = tap_block(0xFF, pattern(4));
  bad_data_sum.back() ^= 0x01;
  const std::string code_line = "  I- <code      .C> - ";

  struct Case {
    const char* what;
    const char* name;
    ByteVector bytes;
    std::string report;  // what follows the file's "<name>-" label
    std::size_t written;
  } cases[] = {
      {"000 file without its signature", "T.000", {0x01}, "[000]\n" + aborted("File signature [00] expected."), 0},
      {"header block with a data flag", "T.TAP", tap_block(0xFF, pattern(17)),
       "[TAP]\n" + aborted("Non-standart sync-byte. [00] expected.."), 0},
      {"header checksum wrong", "T.TAP", bad_header_sum, "[TAP]\n" + aborted("Checksum is wrohg."), 0},
      {"array header after a converted file", "T.TAP",
       concat({good, tap_pair(header_of(tape::kNumberArray, "numbers", 5, 0x8100), pattern(5))}),
       "[TAP]\n" + code_line + "<trdos_00.$C> - ok.\n  I- <numbers   " + aborted("Unknown block type."), 1},
      {"data block with a header flag", "T.TAP", concat({header_block, tap_block(0x00, pattern(4))}),
       "[TAP]\n" + code_line + aborted("Non-standart sync-byte. [FF] expected."), 0},
      {"data block of length 0", "T.TAP", concat({header_block, ByteVector{0, 0}}),
       "[TAP]\n" + code_line + aborted("Non-standart sync-byte. [FF] expected."), 0},
      {"data checksum wrong", "T.TAP", concat({header_block, bad_data_sum}),
       "[TAP]\n" + code_line + aborted("Checksum is wrohg."), 0},
      {"data block over 60000 bytes", "T.TAP", concat({header_block, ByteVector{0x61, 0xEA}}),
       "[TAP]\n" + code_line + aborted("File too long."), 0},
      {"code longer than a Hobeta file holds", "T.TAP",
       concat({tap_block(0x00, tape::encode_tape_header(header_of(kCode, "big", 65300, 0))),
               tap_block(0xFF, pattern(8))}),
       "[TAP]\n  I- <big       .C> - " + aborted("File too long."), 0},
      {"000 header claiming 65535 bytes after a converted file", "T.123",
       zero_file({bare_pair(code4, pattern(4)),
                  bare_block(0x00, tape::encode_tape_header(header_of(kProgram, "huge", 65535, 0)))}),
       "[000]\n" + code_line + "<trdos_00.$C> - ok.  I- <huge      .B> - " + aborted("File too long."), 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write(std::string("src/") + c.name, c.bytes);
    dir.make_directory("out");
    ProgramRun run = run_joskin(dir, "src\nout\n");
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, dialogue() + "<" + c.name + ">-" + c.report) << c.what;
    EXPECT_EQ(run.files.size(), 1 + c.written) << c.what;
    EXPECT_EQ(dir.exists("out/trdos_00.$C"), c.written == 1) << c.what;
  }
}

TEST(Joskin, AFailedFileOperationEndsWithTheIoErrorReport) {
  const tape::TapeHeader code4 = header_of(kCode, "code", 4, 40000);
  const ByteVector header_block = tap_block(0x00, tape::encode_tape_header(code4));
  struct Case {
    const char* what;
    ByteVector bytes;
    const char* target;
    bool full_disk;
    std::string report;
    int status;
  } cases[] = {
      {"file ends after a header", header_block, "out", false,
       "  I- <code      .C> - \nI/O error 100: Disk read error: src/T.TAP\n", 100},
      {"file ends inside a header", ByteVector(header_block.begin(), header_block.begin() + 12), "out", false,
       "\nI/O error 100: Disk read error: src/T.TAP\n", 100},
      {"target directory missing", tap_pair(code4, pattern(4)), "nowhere", false,
       "  I- <code      .C> - <trdos_00.$C> - \nI/O error 3: Path not found: nowhere/trdos_00.$C\n", 3},
      {"disk full", tap_pair(code4, pattern(4)), "out", true,
       "  I- <code      .C> - <trdos_00.$C> - \nI/O error 101: Disk write error: out/trdos_00.$C\n", 101},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("src/T.TAP", c.bytes);
    dir.make_directory("out");
    if (c.full_disk) {
      ASSERT_EQ(::symlink("/dev/full", dir.file("out/trdos_00.$C").c_str()), 0);
    }
    ProgramRun run = run_joskin(dir, std::string("src\n") + c.target + "\n");
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, dialogue() + "<T.TAP>-[TAP]\n" + c.report) << c.what;
  }
}

TEST(Joskin, RefusesToReplaceAnInputWithAnOutput) {
  TempDir dir;
  const ByteVector tap = concat({tap_pair(header_of(kCode, "one", 1, 0), ByteVector{1}),
                                 tap_pair(header_of(kCode, "two", 1, 0), ByteVector{2})});
  dir.write("src/A.TAP", tap);
  dir.write("src/B.TAP", tap);
  dir.make_directory("out");
  // The second output name leads to the second input.
  ASSERT_EQ(::symlink("../src/B.TAP", dir.file("out/trdos_01.$C").c_str()), 0);
  ProgramRun run = run_joskin(dir, "src\nout\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, dialogue() +
                         "<A.TAP>-[TAP]\n  I- <one       .C> - <trdos_00.$C> - ok.\n"
                         "  I- <two       .C> - <trdos_01.$C> - " +
                         aborted("Output file out/trdos_01.$C is an input file."));
  EXPECT_EQ(dir.read("src/B.TAP"), tap);
}

TEST(Joskin, StopsBeforeAHundredAndFirstOutput) {
  struct Case {
    std::size_t tape_files;
    int status;
  } cases[] = {{100, 0}, {101, 1}};
  for (const auto& c : cases) {
    TempDir dir;
    ByteVector file{0x00};
    for (std::size_t i = 0; i < c.tape_files; ++i) {
      append_bytes(file, bare_pair(header_of(kCode, "f" + std::to_string(i), 1, 0), ByteVector{Byte(i)}));
    }
    dir.write("src/MANY.000", file);
    dir.make_directory("out");
    ProgramRun run = run_joskin(dir, "src\nout\n");
    EXPECT_EQ(run.status, c.status) << c.tape_files;
    for (std::size_t i = 0; i < 100; ++i) {
      std::string name = "out/trdos_" + std::string(1, char('0' + i / 10)) + char('0' + i % 10) + ".$C";
      ASSERT_TRUE(dir.exists(name)) << name;
      EXPECT_EQ(dir.read(name)[kHeaderSize], Byte(i)) << name;
    }
    EXPECT_EQ(run.files.size(), 101u) << c.tape_files;  // the input and 100 outputs
    std::string tail = c.status == 0 ? "<trdos_99.$C> - ok." + kEnd
                                     : "<trdos_99.$C> - ok.  I- <f100      .C> - " +
                                           aborted("No output name left after trdos_99.");
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << c.tape_files;
  }
}

}  // namespace
}  // namespace zx::hobeta
