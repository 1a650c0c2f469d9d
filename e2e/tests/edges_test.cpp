// Where the programs meet the operating system: standard output that cannot be written,
// a limit on the size of the files written, pipes and devices as inputs, FIFOs as
// outputs, links between inputs and outputs, and names no file can have. Each table
// runs every program the rule concerns.
//
// The fixtures are made by the suite's own programs from bytes built here; what is
// checked is how each program behaves at the edge, not the formats.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "testing/bytes.h"
#include "testing/program_runner.h"

namespace zx::e2e {
namespace {

using zx::testing::FifoReader;
using zx::testing::ProgramRun;
using zx::testing::RunOptions;
using zx::testing::StandardOutput;
using zx::testing::TempDir;
using zx::testing::bytes_of;
using zx::testing::run_program_in;
using zx::testing::text_of;


constexpr std::size_t kScreenSize = 6912;

// A 256 x 192 BMP of 8 bits per pixel with a grey palette, as pelmora reads it:
// file header (14 bytes), information header (40), 256 palette entries (4 each), pixels.
ByteVector indexed_bmp() {
  constexpr std::uint32_t kPixelsAt = 14 + 40 + 256 * 4;
  constexpr std::uint32_t kPixelBytes = 256 * 192;
  ByteVector bmp(kPixelsAt);
  bmp[0] = 'B';
  bmp[1] = 'M';
  put_le32(bmp, 2, kPixelsAt + kPixelBytes);
  put_le32(bmp, 10, kPixelsAt);
  put_le32(bmp, 14, 40);
  put_le32(bmp, 18, 256);
  put_le32(bmp, 22, 192);
  put_le16(bmp, 26, 1);
  put_le16(bmp, 28, 8);
  put_le32(bmp, 46, 256);
  for (std::size_t i = 0; i < 256; ++i) {
    for (std::size_t c = 0; c < 3; ++c) bmp[54 + i * 4 + c] = static_cast<Byte>(i);
  }
  ByteVector pixels = testing::scrambled(kPixelBytes, 4);
  bmp.insert(bmp.end(), pixels.begin(), pixels.end());
  return bmp;
}
constexpr std::size_t kTmxSize = 5 + 6144 + 2048 + 6144 + 2048;

void must_run(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
              const std::string& input = "") {
  RunOptions options;
  options.stdin_text = input;
  ProgramRun run = run_program_in(dir, program, args, options);
  if (run.status != 0) throw std::runtime_error(program + " could not make a fixture: " + run.out);
}

// One directory with an input for every program: a code file and its tape, TZX, TRD and
// FDI forms, a screen, a 2-colour and a 256-colour picture, a TMX screen, a DOS text, a tape directory for
// joskin and the sample archive.
void make_inputs(const TempDir& dir) {
  dir.write("game.bin", testing::scrambled(30000, 1));
  must_run(dir, "vessik", {"game.bin", "game.tap", "game", "32768"});
  must_run(dir, "gimbrel", {"game.tap", "game.tzx"});
  must_run(dir, "wandrel", {"game.trd", "game.tap"});
  must_run(dir, "corvane", {"game.fdi", "game.bin"});
  dir.write("pic.scr", testing::scrambled(kScreenSize, 2));
  must_run(dir, "balsen", {"pic.scr"});
  dir.write("mono.bmp", dir.read("out.bmp"));
  ::unlink(dir.file("out.bmp").c_str());
  dir.write("colour.bmp", indexed_bmp());
  dir.write("pic.tmx", testing::scrambled(kTmxSize, 3));
  dir.write("text.txt", std::string_view("first line\r\nsecond  line\r\n"));
  dir.write("tapes/game.tap", dir.read("game.tap"));
  dir.make_directory("hob");
  dir.write("journey.$Z", ByteSpan(TempDir::read_outside(std::string(ZX_DATA_DIR) + "/samples/journey.$Z")));
}

struct ProgramCase {
  const char* program;
  std::vector<std::string> args;
  std::string input;  // standard input
};

// A run of every program that succeeds on the inputs above and writes files.
const ProgramCase kWritingRuns[] = {
    {"vessik", {"game.bin", "v.tap", "game", "32768"}, ""},
    {"ormelt", {"game.tzx", "o.tap"}, ""},
    {"gimbrel", {"game.tap", "o.tzx"}, ""},
    {"quorra", {"game.trd", "q.tap"}, ""},
    {"wandrel", {"w.trd", "game.tap"}, ""},
    {"joskin", {}, "tapes\nhob\n"},
    {"kelvar", {"journey.$Z"}, ""},
    {"haskon", {"new.fdi"}, ""},
    {"corvane", {"c.fdi", "game.bin"}, ""},
    {"lurven", {"l.fdi", "text.txt"}, ""},
    {"dornick", {"game.fdi", "d.trd"}, ""},
    {"mirrick", {"text.txt"}, ""},
    {"balsen", {"pic.scr"}, ""},
    {"tovarin", {"pic.scr", "t.bmp"}, ""},
    {"zefford", {"pic.scr", "z.bmp"}, ""},
    {"ulmsted", {"pic.tmx", "u.bmp"}, ""},
    {"rendal", {}, "n\nmono\nn\n"},
    {"pelmora", {"colour.bmp", "p.scr"}, ""},
};

std::string label(const ProgramCase& c) { return std::string(c.program) + " " + ::testing::PrintToString(c.args); }

ProgramRun run_case(const ProgramCase& c, RunOptions options = {}) {
  TempDir dir;
  make_inputs(dir);
  options.stdin_text = c.input;
  return run_program_in(dir, c.program, c.args, options);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// ---- the console is an output too ----

TEST(StandardOutput, AFailedListingOrMessageEndsWithStatus101AndOneReport) {
  std::vector<ProgramCase> runs(std::begin(kWritingRuns), std::end(kWritingRuns));
  runs.push_back({"kelvar", {"-v", "journey.$Z"}, ""});  // the listing is the product of the run
  runs.push_back({"kelvar", {"-t", "journey.$Z"}, ""});
  runs.push_back({"vessik", {}, ""});                     // the usage text, status 0
  runs.push_back({"quorra", {}, ""});
  runs.push_back({"kelvar", {}, ""});                     // the usage text, status 255
  runs.push_back({"joskin", {}, ""});                     // end of input: status 1
  runs.push_back({"floskar", {}, ""});                    // the syntax error, status 1
  struct Failure {
    const char* what;
    StandardOutput kind;
    const char* text;
  };
  const Failure failures[] = {
      {"/dev/full", StandardOutput::file, "No space left on device"},
      {"closed", StandardOutput::closed, "Bad file descriptor"},
  };
  for (std::size_t row = 0; row < runs.size(); ++row) {
    const ProgramCase& c = runs[row];
    ProgramRun normal = run_case(c);
    if (row < std::size(kWritingRuns)) {
      EXPECT_EQ(normal.status, 0) << label(c) << ": the inputs suit it\n" << normal.out;
    }
    ASSERT_FALSE(normal.out.empty()) << label(c) << ": a run that prints nothing shows nothing here";
    for (const Failure& failure : failures) {
      RunOptions options;
      options.stdout_kind = failure.kind;
      options.stdout_file = "/dev/full";
      ProgramRun run = run_case(c, options);
      const std::string report = std::string(c.program) + ": write error on standard output: " + failure.text + "\n";
      EXPECT_EQ(run.status, normal.status == 0 ? 101 : normal.status) << label(c) << " into " << failure.what;
      EXPECT_EQ(count_of(run.err, report), 1u) << label(c) << " into " << failure.what << ": " << run.err;
      // The files are written as they are without the failing console.
      EXPECT_EQ(run.files, normal.files) << label(c) << " into " << failure.what;
    }
  }
}

// mosella without a display still prints its banner first: the failed console is
// reported with its own status kept.
TEST(StandardOutput, MosellaWithoutAWindowReportsTheConsoleToo) {
  RunOptions options;
  options.environment = {{"SDL_VIDEODRIVER", "no-such-driver"}};
  options.stdout_kind = StandardOutput::file;
  options.stdout_file = "/dev/full";
  options.timeout = std::chrono::seconds(20);
  TempDir dir;
  ProgramRun run = run_program_in(dir, "mosella", {}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(count_of(run.err, "mosella: write error on standard output: No space left on device\n"), 1u) << run.err;
}

// ---- a limit on the size of written files ----

TEST(FileSizeLimit, AWriteThatPassesTheLimitGetsTheProgramsOwnMessageAndStatus) {
  struct Case {
    ProgramCase run;
    int status;
    std::string message;  // in standard output
  };
  const Case cases[] = {
      {{"vessik", {"game.bin", "v.tap", "game", "32768"}, ""}, 1, "Write error in v.tap...!\n"},
      {{"ormelt", {"game.tzx", "o.tap"}, ""}, 1, "-- Error: Cannot write to output file o.tap!\n"},
      {{"gimbrel", {"game.tap", "o.tzx"}, ""}, 1, "-- Error: Cannot write to output file o.tzx!\n"},
      {{"quorra", {"game.trd", "q.tap"}, ""}, 5, "\tError while writing to TAP file q.tap!\n"},
      {{"joskin", {}, "tapes\nhob\n"}, 101, "I/O error 101: Disk write error: hob/trdos_00.$C\n"},
      {{"kelvar", {"journey.$Z"}, ""}, 8, "(disk is fool?)\n"},
      {{"haskon", {"new.fdi"}, ""}, 101, "I/O error 101: Disk write error: new.fdi\n"},
      {{"corvane", {"c.fdi", "game.bin"}, ""}, 101, "I/O error 101: Disk write error: c.fdi\n"},
      {{"lurven", {"l.fdi", "text.txt"}, ""}, 101, "I/O error 101: Disk write error: l.fdi\n"},
      {{"dornick", {"game.fdi", "d.trd"}, ""}, 101, "I/O error 101: Disk write error: d.trd\n"},
      {{"balsen", {"pic.scr"}, ""}, 1, "Chyba pri zapise out.bmp\n"},
      {{"tovarin", {"pic.scr", "t.bmp"}, ""}, 101, "I/O error 101: Disk write error: t.bmp\n"},
      {{"zefford", {"pic.scr", "z.bmp"}, ""}, 101, "I/O error 101: Disk write error: z.bmp\n"},
      {{"ulmsted", {"pic.tmx", "u.bmp"}, ""}, 101, "I/O error 101: Disk write error: u.bmp\n"},
      {{"rendal", {}, "n\nmono\nn\n"}, 101, "I/O error 101: Disk write error: mono.scr\n"},
      {{"pelmora", {"colour.bmp", "p.scr"}, ""}, 101, "I/O error 101: Disk write error: p.scr\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    make_inputs(dir);
    RunOptions options;
    options.stdin_text = c.run.input;
    options.file_size_limit = 100;
    ProgramRun run = run_program_in(dir, c.run.program, c.run.args, options);
    EXPECT_EQ(run.status, c.status) << label(c.run) << "\n" << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << label(c.run) << "\n" << run.out;
  }
}

TEST(FileSizeLimit, NothingHalfMadeIsLeftWhereAProgramPromisesAWholeFile) {
  struct Case {
    ProgramCase run;
    const char* output;
  };
  const Case cases[] = {
      // balsen writes nothing before its picture is complete.
      {{"balsen", {"pic.scr"}, ""}, "out.bmp"},
      // A half-made FDI image would be taken for a finished one by the next run.
      {{"haskon", {"new.fdi"}, ""}, "new.fdi"},
      {{"corvane", {"c.fdi", "game.bin"}, ""}, "c.fdi"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    make_inputs(dir);
    RunOptions options;
    options.file_size_limit = 100;
    ProgramRun run = run_program_in(dir, c.run.program, c.run.args, options);
    EXPECT_NE(run.status, 0) << label(c.run);
    EXPECT_FALSE(dir.exists(c.output)) << label(c.run);
    if (std::string(c.run.program) == "haskon") {
      ProgramRun again = run_program_in(dir, "haskon", {"new.fdi"});
      EXPECT_EQ(again.out.find("File exist!"), std::string::npos) << again.out;
      EXPECT_EQ(again.status, 0);
    }
  }
}

// ---- streams as inputs ----

// A pipe has no size to ask for: a program that needs its whole input reads it to the
// end, so a pipe gives the same result as the file (never an empty input).
TEST(StreamInput, APipeGivesWhatTheFileGives) {
  struct Case {
    const char* program;
    std::vector<std::string> file_args;  // @ stands for the input's name
    const char* input;
  };
  const Case cases[] = {
      {"gimbrel", {"@", "o.tzx"}, "game.tap"},
      {"ormelt", {"@", "o.tap"}, "game.tzx"},
      {"vessik", {"@", "v.tap", "game", "32768"}, "game.bin"},
      {"kelvar", {"-t", "@"}, "journey.$Z"},
      {"balsen", {"@"}, "pic.scr"},
      {"tovarin", {"@", "t.bmp"}, "pic.scr"},
      {"zefford", {"@", "z.bmp"}, "pic.scr"},
      {"ulmsted", {"@", "u.bmp"}, "pic.tmx"},
      {"pelmora", {"@", "p.scr"}, "colour.bmp"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    make_inputs(dir);
    auto args_for = [&](const std::string& name) {
      std::vector<std::string> args = c.file_args;
      for (auto& a : args)
        if (a == "@") a = name;
      return args;
    };
    ProgramRun from_file = run_program_in(dir, c.program, args_for(c.input));
    ASSERT_EQ(from_file.status, 0) << c.program << "\n" << from_file.out;
    // Through a link named as the program expects, to standard input, which is a pipe.
    const std::string link = std::string("piped.") + (std::string(c.input).substr(std::string(c.input).find('.') + 1));
    TempDir again;
    make_inputs(again);
    ASSERT_EQ(::symlink("/dev/stdin", again.file(link).c_str()), 0);
    RunOptions piped;
    piped.stdin_text = text_of(again.read(c.input));
    ProgramRun from_pipe = run_program_in(again, c.program, args_for(link), piped);
    EXPECT_EQ(from_pipe.status, 0) << c.program << "\n" << from_pipe.out;
    EXPECT_EQ(from_pipe.files, from_file.files) << c.program;
  }
}

// ---- FIFOs as outputs ----

// An output is opened for writing only, as cp opens it: a FIFO with a reader gets the
// same bytes a file gets, and a program never reads its own output FIFO back (a large
// tape into a FIFO used to block for ever).
TEST(FifoOutput, AReaderOnTheOtherEndGetsTheBytesAFileGets) {
  struct Case {
    ProgramCase run;  // its output is named out.fifo
    std::string input;
  };
  const Case cases[] = {
      {{"gimbrel", {"big.tap", "out.fifo"}, ""}, ""},
      {{"ormelt", {"game.tzx", "out.fifo"}, ""}, ""},
      {{"vessik", {"game.bin", "out.fifo", "game", "32768"}, ""}, ""},
      {{"quorra", {"game.trd", "out.fifo"}, ""}, ""},
      {{"dornick", {"game.fdi", "out.fifo"}, ""}, ""},
      {{"tovarin", {"pic.scr", "out.fifo"}, ""}, ""},
      {{"zefford", {"pic.scr", "out.fifo"}, ""}, ""},
      {{"ulmsted", {"pic.tmx", "out.fifo"}, ""}, ""},
      {{"pelmora", {"colour.bmp", "out.fifo"}, ""}, ""},
  };
  for (const Case& c : cases) {
    TempDir file_dir;
    make_inputs(file_dir);
    ByteVector big;
    for (int i = 0; i < 40; ++i) append_bytes(big, file_dir.read("game.tap"));
    file_dir.write("big.tap", big);
    std::vector<std::string> file_args = c.run.args;
    for (auto& a : file_args)
      if (a == "out.fifo") a = "out.file";
    ProgramRun to_file = run_program_in(file_dir, c.run.program, file_args);
    ASSERT_EQ(to_file.status, 0) << label(c.run) << "\n" << to_file.out;

    TempDir dir;
    make_inputs(dir);
    dir.write("big.tap", big);
    FifoReader reader(dir, "out.fifo");
    RunOptions options;
    options.timeout = std::chrono::seconds(20);
    ProgramRun run = run_program_in(dir, c.run.program, c.run.args, options);
    ByteVector through = reader.finish();
    EXPECT_FALSE(run.timed_out) << label(c.run);
    EXPECT_EQ(run.status, 0) << label(c.run) << "\n" << run.out;
    EXPECT_EQ(through, to_file.files["out.file"]) << label(c.run);
  }
}

// ---- links between destinations and sources ----

TEST(SameFile, NoDestinationIsASourceUnderAnotherName) {
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> hard_links;  // existing, new
    std::vector<std::pair<std::string, std::string>> symlinks;    // target, new
    int status;
    std::string message;
    std::vector<std::string> unchanged;  // inputs whose bytes must stay
  };
  const Case cases[] = {
      {"mirrick: a destination that is a hard link to another text",
       "mirrick", {"*.TXT"}, {{"B.TXT", "A.is"}}, {}, 1,
       "Converting file A.TXT:\nError create file A.is: it is the text B.TXT\n", {"B.TXT"}},
      {"mirrick: a destination that is a symbolic link to its own source",
       "mirrick", {"A.TXT"}, {}, {{"A.TXT", "A.is"}}, 1,
       "Converting file A.TXT:\nError create file A.is: it is the text A.TXT\n", {"A.TXT"}},
      {"mirrick: an IS text converted in place that is a hard link to a text",
       "mirrick", {"*"}, {{"B.TXT", "N.IS"}}, {}, 1,
       "Error create file N.IS: it is the text B.TXT\n", {"B.TXT"}},
      {"quorra: a TAP file that is a link to the image",
       "quorra", {"game.trd", "q.tap"}, {}, {{"game.trd", "q.tap"}}, 2,
       "\tTAP file q.tap is the disk image file itself!\n", {"game.trd"}},
      {"quorra: a TAP file that is a hard link to the image",
       "quorra", {"game.trd", "q.tap"}, {{"game.trd", "q.tap"}}, {}, 2,
       "\tTAP file q.tap is the disk image file itself!\n", {"game.trd"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    make_inputs(dir);
    dir.write("A.TXT", std::string_view("a\r\n"));
    dir.write("B.TXT", std::string_view("keep\r\n"));
    for (const auto& [existing, name] : c.hard_links) ASSERT_EQ(::link(dir.file(existing).c_str(), dir.file(name).c_str()), 0);
    for (const auto& [target, name] : c.symlinks) ASSERT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0);
    testing::Files before = dir.files();
    ProgramRun run = run_program_in(dir, c.program, c.args);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.what << "\n" << run.out;
    for (const std::string& name : c.unchanged) EXPECT_EQ(dir.read(name), before[name]) << c.what << ": " << name;
  }
}

// ---- names that no file can have ----

// A NUL byte typed into a name would cut it: "pic\0ture" would name "pic". Such an
// answer is a name that cannot be used; nothing is created under the cut name.
TEST(TypedName, ANulByteMakesANameThatCannotBeUsed) {
  const std::string typed("pic\0ture", 8);
  struct Case {
    const char* program;
    std::string input;
    int status;
    std::string report;
  };
  const Case cases[] = {
      {"tovarin", typed + "\n", 5, "I/O error 5: File access denied: " + typed + ".bmp\n"},
      {"zefford", typed + "\n", 5, "I/O error 5: File access denied: " + typed + ".bmp\n"},
      {"ulmsted", typed + "\n", 5, "I/O error 5: File access denied: " + typed + ".bmp\n"},
      {"rendal", "n\n" + typed + "\n", 5, "I/O error 5: File access denied: " + typed + ".bmp\n"},
      {"joskin", "tapes\n" + std::string("hob\0x", 5) + "\n", 5,
       "I/O error 5: File access denied: " + std::string("hob\0x", 5) + "/trdos_00.$C\n"},
      {"joskin", std::string("tap\0es", 6) + "\nhob\n", 0, "============== End of directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    make_inputs(dir);
    // The cut names exist, so that a cut would be seen: a screen and a picture "pic".
    dir.write("pic.scr", dir.read("pic.scr"));
    dir.write("pic.tmx", dir.read("pic.tmx"));
    dir.write("pic.bmp", dir.read("mono.bmp"));
    testing::Files before = dir.files();
    RunOptions options;
    options.stdin_text = c.input;
    ProgramRun run = run_program_in(dir, c.program, {}, options);
    EXPECT_EQ(run.status, c.status) << c.program << "\n" << run.out;
    EXPECT_NE(run.out.find(c.report), std::string::npos) << c.program << "\n" << run.out;
    EXPECT_EQ(run.files, before) << c.program << ": nothing is created or changed";
  }
}

}  // namespace
}  // namespace zx::e2e
