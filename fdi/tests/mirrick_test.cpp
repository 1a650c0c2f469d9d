// mirrick as a user runs it: DOS texts in a directory become NAME.is beside them.
#include <gtest/gtest.h>

#include "fdi/isdos.h"
#include "testing/program_runner.h"

namespace {

using namespace zx;
using zx::testing::bytes_of;
using zx::testing::run_program;
using zx::testing::run_program_in;
using zx::testing::TempDir;

const std::string kBanner = "\nmirrick, 1996, zxferry\n\n";

ByteVector plain(std::string_view text) { return fdi::txt_to_isdos(as_bytes(text), fdi::IsdosVariant::plain); }

TEST(Mirrick, ConvertsEveryMatchInNameOrder) {
  auto run = run_program("mirrick", {"*.txt"},
                         {{"b.txt", bytes_of("second\r\n")},
                          {"A.TXT", bytes_of("first\r\nline  two\r\n")},
                          {"C.DOC", bytes_of("not matched\r\n")}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "Converting file A.TXT:\nConverting file b.txt:\n\nOK.\n");
  EXPECT_EQ(run.files["A.is"], plain("first\r\nline  two\r\n"));
  EXPECT_EQ(run.files["b.is"], plain("second\r\n"));
  EXPECT_EQ(run.files.count("C.is"), 0u);
  EXPECT_EQ(run.files["A.TXT"], bytes_of("first\r\nline  two\r\n")) << "the source is not changed";
}

TEST(Mirrick, WritesBesideASourceInAnotherDirectory) {
  TempDir dir;
  dir.write("texts/READ.ME", std::string_view("hello\r\n"));
  auto run = run_program_in(dir, "mirrick", {"texts/READ.ME"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "Converting file READ.ME:\n\nOK.\n");
  EXPECT_EQ(run.files["texts/READ.is"], plain("hello\r\n"));
}

TEST(Mirrick, ConvertsATextWhoseExtensionIsIsInPlace) {
  auto run = run_program("mirrick", {"NOTES.IS"}, {{"NOTES.IS", bytes_of("a\r\nb\r\n")}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "Converting file NOTES.IS:\n\nOK.\n");
  ASSERT_EQ(run.files.size(), 1u) << "no second file next to it";
  EXPECT_EQ(run.files["NOTES.IS"], bytes_of("a\rb\r\x03"));
}

TEST(Mirrick, CutsALongerExistingDestinationToTheResult) {
  auto run = run_program("mirrick", {"A.TXT"}, {{"A.TXT", bytes_of("x\r\n")}, {"A.is", ByteVector(5000, 'z')}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.files["A.is"], bytes_of("x\r\x03"));
}

TEST(Mirrick, AWildcardNeverConvertsAFileThisRunWrote) {
  // README.is exists before the run and matches *, but README.TXT is converted into it
  // first; converting it again would add a second end byte.
  auto run = run_program("mirrick", {"*"},
                         {{"README.TXT", bytes_of("text\r\n")}, {"README.is", bytes_of("old\r\n")}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "Converting file README.TXT:\n\nOK.\n");
  EXPECT_EQ(run.files["README.is"], plain("text\r\n"));
}

TEST(Mirrick, AnEmptyTextBecomesTheEndByteAlone) {
  auto run = run_program("mirrick", {"E.TXT"}, {{"E.TXT", {}}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.files["E.is"], ByteVector{0x03});
}

TEST(Mirrick, RefusalsAndEmptyMatches) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    zx::testing::Files inputs;
    std::string directory;  // made before the run, when not empty
    int status;
    std::string out;
    zx::testing::Files expected_files;
  } cases[] = {
      {"no argument shows the usage", {}, {}, "", 1, kBanner + "Usage:  mirrick <txt_file>\n\n", {}},
      {"nothing matches", {"*.txt"}, {{"a.doc", bytes_of("x")}}, "", 0, kBanner + "\nOK.\n", {{"a.doc", bytes_of("x")}}},
      {"a missing directory matches nothing", {"none/*.txt"}, {}, "", 0, kBanner + "\nOK.\n", {}},
      {"a destination that cannot be created stops the run; earlier files stay converted",
       {"*.TXT"},
       {{"A.TXT", bytes_of("a\r\n")}, {"B.TXT", bytes_of("b\r\n")}, {"C.TXT", bytes_of("c\r\n")}},
       "B.is",
       1,
       kBanner + "Converting file A.TXT:\nConverting file B.TXT:\nError create file B.is\n",
       {{"A.TXT", bytes_of("a\r\n")}, {"B.TXT", bytes_of("b\r\n")}, {"C.TXT", bytes_of("c\r\n")},
        {"A.is", bytes_of("a\r\x03")}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& [name, bytes] : c.inputs) dir.write(name, bytes);
    if (!c.directory.empty()) dir.make_directory(c.directory);
    auto run = run_program_in(dir, "mirrick", c.args);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.files, c.expected_files) << c.what;
  }
}

}  // namespace
