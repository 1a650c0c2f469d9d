#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "archive/implode.h"
#include "archive/krattle.h"
#include "archive/tests/krattle_builder.h"
#include "archive/tests/sample_data.h"
#include "hobeta/hobeta.h"
#include "testing/program_runner.h"

namespace zx::archive {
namespace {

using testkit::MemberSpec;
using zx::testing::Files;
using zx::testing::ProgramRun;
using zx::testing::RunOptions;
using zx::testing::TempDir;
using zx::testing::run_program;
using zx::testing::run_program_in;

const std::string kBanner = "kelvar - Krattle archive extractor (zxferry)\n";
const std::string kUsage =
    "\nUsage:  kelvar [options] filename[.$z]\n\n Valid options are:\n-v       View archive contents\n"
    "-t       Test archive integrity\n";

std::string archive_line(const std::string& name) { return "\nKrattle archive: " + name + "\n\n"; }

// The Hobeta file kelvar must write for a member holding data.
ByteVector expected_file(const MemberSpec& spec, const ByteVector& data) {
  return hobeta::make_hobeta_file(spec.header.fname, spec.header.type, spec.header.start, spec.header.length, data);
}

struct Sample {
  std::string name;
  Byte type;
  ByteVector data;
  bool implode;
  bool text;
};

// Members of every kind: stored, the three configurations, BASIC, a small member
// after large ones (so a stale buffer would show).
std::vector<Sample> samples() {
  return {
      {"GAME", 'C', testkit::sample_binary(6913, 1), false, false},
      {"prog", 'B', testkit::sample_binary(1004, 2), true, false},
      {"notes", 'C', testkit::sample_text(8000, 3), true, true},
      {"my game", 'C', testkit::sample_text(3000, 4), true, true},
      {"TINY", 'C', testkit::sample_text(10, 5), true, true},
      {"stub", 'C', ByteVector{1, 2, 3}, false, false},
  };
}

MemberSpec member_of(const Sample& s) {
  return s.implode ? testkit::imploded_member(s.name, s.type, s.data, s.text)
                   : testkit::stored_member(s.name, s.type, s.data, s.text);
}

std::vector<MemberSpec> members_of(const std::vector<Sample>& list) {
  std::vector<MemberSpec> members;
  for (const Sample& s : list) members.push_back(member_of(s));
  return members;
}

Files single(const std::string& file, const std::vector<MemberSpec>& members, const std::string& title = "ARCHIVE") {
  return {{file, testkit::single_volume_archive(title, testkit::archive_stream(members))}};
}

TEST(KelvarUsage, WrongArgumentsShowTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-x", "game"}, {"game", "other"}, {"-"}, {"-v"}, {"-t", "-T"}, {"game", "-q"},
  };
  for (const auto& args : cases) {
    ProgramRun run = run_program("kelvar", args);
    EXPECT_EQ(run.status, 255) << ::testing::PrintToString(args);
    EXPECT_EQ(run.out, kBanner + kUsage) << ::testing::PrintToString(args);
  }
}

TEST(KelvarExtract, WritesEveryMemberAsAHobetaFile) {
  std::vector<Sample> list = samples();
  std::vector<MemberSpec> members = members_of(list);
  ProgramRun run = run_program("kelvar", {"game"}, single("game.$Z", members));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, kBanner + archive_line("ARCHIVE ") +
                         "Extracting: GAME     C  ->  GAME.$C\n"
                         " Exploding: prog     B  ->  prog.$B\n"
                         " Exploding: notes    C  ->  notes.$C\n"
                         " Exploding: my game  C  ->  my_game.$C\n"
                         " Exploding: TINY     C  ->  TINY.$C\n"
                         "Extracting: stub     C  ->  stub.$C\n");
  const char* files[] = {"GAME.$C", "prog.$B", "notes.$C", "my_game.$C", "TINY.$C", "stub.$C"};
  ASSERT_EQ(run.files.size(), 7u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    ASSERT_TRUE(run.files.count(files[i])) << files[i];
    EXPECT_EQ(run.files[files[i]], expected_file(members[i], list[i].data)) << files[i];
  }
}

TEST(KelvarExtract, MultiVolumeArchiveFromItsBareName) {
  ByteVector big = testkit::sample_noise(60000, 8);
  ByteVector text = testkit::sample_text(20000, 9);
  std::vector<MemberSpec> members = {testkit::stored_member("BIG", 'C', big),
                                     testkit::imploded_member("TEXT", 'C', text, true)};
  std::vector<ByteVector> chain = testkit::multi_volume_archive("CHAIN", testkit::archive_stream(members));
  ASSERT_EQ(chain.size(), 2u);
  ProgramRun run = run_program("kelvar", {"game"}, {{"game.$Z0", chain[0]}, {"game.$Z1", chain[1]}});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, kBanner + archive_line("CHAIN   ") + "Extracting: BIG      C  ->  BIG.$C\n" +
                         " Exploding: TEXT     C  ->  TEXT.$C\n");
  EXPECT_EQ(run.files["BIG.$C"], expected_file(members[0], big));
  EXPECT_EQ(run.files["TEXT.$C"], expected_file(members[1], text));
}

TEST(KelvarExtract, ShortMemberAfterALongOneGetsNoneOfItsBytes) {
  // The long member's bytes fill both buffers far past the short member's data; the
  // short member's file must hold its five bytes and zeros to the end of its sector.
  const ByteVector long_data = testkit::sample_noise(9000, 6);
  const ByteVector short_data = {'s', 'h', 'o', 'r', 't'};
  const struct {
    const char* what;
    bool long_imploded;
    bool short_imploded;
    bool text;
  } cases[] = {
      {"stored after stored", false, false, false},
      {"imploded after imploded, binary", true, true, false},
      {"imploded after imploded, text", true, true, true},
      {"stored after imploded", true, false, false},
      {"imploded after stored", false, true, true},
  };
  for (const auto& c : cases) {
    std::vector<MemberSpec> members = {
        c.long_imploded ? testkit::imploded_member("LONG", 'C', long_data, c.text)
                        : testkit::stored_member("LONG", 'C', long_data, c.text),
        c.short_imploded ? testkit::imploded_member("SHORT", 'C', short_data, c.text)
                         : testkit::stored_member("SHORT", 'C', short_data, c.text)};
    ProgramRun run = run_program("kelvar", {"a"}, single("a.$Z", members));
    ASSERT_EQ(run.status, 0) << c.what << "\n" << run.out;
    EXPECT_EQ(run.files["LONG.$C"], expected_file(members[0], long_data)) << c.what;
    const ByteVector& file = run.files["SHORT.$C"];
    ASSERT_EQ(file.size(), hobeta::kHeaderSize + 256) << c.what;
    EXPECT_TRUE(std::equal(short_data.begin(), short_data.end(), file.begin() + hobeta::kHeaderSize)) << c.what;
    EXPECT_TRUE(std::all_of(file.begin() + hobeta::kHeaderSize + 5, file.end(), [](Byte b) { return b == 0; }))
        << c.what;
  }
}

TEST(KelvarExtract, TakenNamesGetASuffix) {
  TempDir dir;
  std::vector<MemberSpec> members = {testkit::stored_member("GAME", 'C', as_bytes("abc")),
                                     testkit::stored_member("PIC", 'C', as_bytes("def"))};
  for (const auto& [name, bytes] : single("a.$Z", members)) dir.write(name, bytes);
  dir.make_directory("PIC.$C");  // anything of the name counts as taken

  ProgramRun first = run_program_in(dir, "kelvar", {"a.$Z"});
  EXPECT_EQ(first.out, kBanner + archive_line("ARCHIVE ") + "Extracting: GAME     C  ->  GAME.$C\n" +
                           "Extracting: PIC      C  ->  PIC.$C0\n");
  ProgramRun second = run_program_in(dir, "kelvar", {"a.$Z"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, kBanner + archive_line("ARCHIVE ") + "Extracting: GAME     C  ->  GAME.$C0\n" +
                            "Extracting: PIC      C  ->  PIC.$C1\n");
  EXPECT_EQ(dir.read("GAME.$C"), dir.read("GAME.$C0"));
}

TEST(KelvarExtract, LinkThatLeadsNowhereIsATakenName) {
  TempDir dir;
  for (const auto& [name, bytes] : single("a.$Z", {testkit::stored_member("PIC", 'C', as_bytes("def"))})) {
    dir.write(name, bytes);
  }
  ASSERT_EQ(::symlink("nowhere", dir.file("PIC.$C").c_str()), 0);
  ProgramRun run = run_program_in(dir, "kelvar", {"a.$Z"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + archive_line("ARCHIVE ") + "Extracting: PIC      C  ->  PIC.$C0\n");
  EXPECT_FALSE(dir.exists("nowhere"));  // nothing was written through the link
  EXPECT_EQ(dir.read("PIC.$C0").size(), hobeta::kHeaderSize + 256);
}

TEST(KelvarExtract, NoFreeNameSkipsTheMemberWithoutFailing) {
  TempDir dir;
  std::vector<MemberSpec> members = {testkit::stored_member("GAME", 'C', as_bytes("abc")),
                                     testkit::stored_member("OTHER", 'C', as_bytes("def"))};
  for (const auto& [name, bytes] : single("a.$Z", members)) dir.write(name, bytes);
  dir.write("GAME.$C", "old");
  for (char c : std::string("0123456789abcdefghijklmnopqrstuvwxyz")) dir.write(std::string("GAME.$C") + c, "old");
  ProgramRun run = run_program_in(dir, "kelvar", {"a.$Z"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + archive_line("ARCHIVE ") +
                         "Extracting: GAME     C   Can't save: too popular file name... ;)\n"
                         "Extracting: OTHER    C  ->  OTHER.$C\n");
  EXPECT_EQ(dir.read("GAME.$C"), zx::testing::bytes_of("old"));
}

TEST(KelvarExtract, OddNamesBecomeSafeFileNames) {
  std::vector<MemberSpec> members = {testkit::stored_member("        ", 'C', as_bytes("a")),
                                     testkit::stored_member("a/b:c", '*', as_bytes("b")),
                                     testkit::stored_member("x\x01y", 'C', as_bytes("c"))};
  ProgramRun run = run_program("kelvar", {"a"}, single("a.$Z", members));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + archive_line("ARCHIVE ") + "Extracting:          C  ->  _.$C\n" +
                         "Extracting: a/b:c    *  ->  a_b_c.$_\n" + "Extracting: x?y      C  ->  x_y.$C\n");
  EXPECT_TRUE(run.files.count("_.$C"));
  EXPECT_TRUE(run.files.count("a_b_c.$_"));
  EXPECT_TRUE(run.files.count("x_y.$C"));
}

TEST(KelvarTest, ChecksEveryMemberAndWritesNothing) {
  std::vector<Sample> list = samples();
  for (const char* option : {"-t", "-T", "-test"}) {
    ProgramRun run = run_program("kelvar", {option, "game.$Z"}, single("game.$Z", members_of(list)));
    EXPECT_EQ(run.status, 0) << option;
    EXPECT_EQ(run.out, kBanner + archive_line("ARCHIVE ") +
                           "Testing: GAME     C   OK\nTesting: prog     B   OK\nTesting: notes    C   OK\n"
                           "Testing: my game  C   OK\nTesting: TINY     C   OK\nTesting: stub     C   OK\n")
        << option;
    EXPECT_EQ(run.files.size(), 1u) << option;
  }
}

std::string hex8(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%8x", v);
  return text;
}

std::string right(long value, int width) {
  std::string text = std::to_string(value);
  return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ') + text;
}

TEST(KelvarView, ListsMembersAndTotals) {
  ByteVector screen = testkit::sample_binary(6912, 1);
  ByteVector notes = testkit::sample_text(8000, 2);
  ByteVector noise = testkit::sample_noise(300, 3);
  std::vector<MemberSpec> members = {testkit::stored_member("SCREEN", 'C', screen),
                                     testkit::imploded_member("NOTES", 'C', notes, true),
                                     testkit::imploded_member("NOISE", 'C', noise, false),
                                     testkit::stored_member("ODD", 'C', as_bytes("odd"))};
  members[3].header.method = 7;
  const std::uint32_t p1 = members[1].header.packed_size;
  const std::uint32_t p2 = members[2].header.packed_size;
  ASSERT_GT(p2, 300u);  // noise grows
  const int r1 = 1000 - static_cast<int>(p1 * 1000 / 8000);
  const int r2 = 1000 - static_cast<int>(p2 * 1000 / 300);
  const long total_u = 6912 + 8000 + 300 + 3;
  const long total_p = 6912 + p1 + p2 + 3;
  const int rt = 1000 - static_cast<int>(total_p * 1000 / total_u);
  auto ratio = [](int r) { return right(r / 10, 3) + "." + std::to_string(r % 10) + "%"; };
  std::string expected = kBanner + archive_line("LISTED  ") +
                         " Length   Method    Size    Ratio   CRC-32    Type      Name\n"
                         "-------  --------  ------  ------  --------  ------  ----------\n" +
                         "   6912   Stored     6912    0.0%  " + hex8(members[0].header.crc) + "  binary  SCREEN   C\n" +
                         "   8000   Implode  " + right(p1, 6) + "  " + ratio(r1) + "  " + hex8(members[1].header.crc) +
                         "   text   NOTES    C\n" + "    300   Implode  " + right(p2, 6) + "  " + ratio(r2) + "  " +
                         hex8(members[2].header.crc) + "  binary  NOISE    C\n" + "      3   Unknown       3    0.0%  " +
                         hex8(members[3].header.crc) + "  binary  ODD      C\n" +
                         "-------            ------  ------                    ----------\n" + " " +
                         right(total_u, 6) + "            " + right(total_p, 6) + "  " + ratio(rt) +
                         "                             4\n";
  ASSERT_LT(r2, 0);
  for (std::vector<std::string> args : {std::vector<std::string>{"-v", "list"}, {"-t", "list.$Z", "-V"}, {"-view", "list"}}) {
    ProgramRun run = run_program("kelvar", args, single("list.$Z", members, "LISTED"));
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_EQ(run.out, expected) << args[0];
    EXPECT_EQ(run.files.size(), 1u) << args[0];
  }
}

TEST(KelvarView, ArchiveTooShortForAMemberListsNothing) {
  ProgramRun run = run_program("kelvar", {"-v", "a"}, {{"a.$Z", testkit::krattle_volume("A", ByteVector(21, 0))}});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, kBanner + "\nError: unexpected archive end\n");
}

TEST(KelvarMemberFailures, RunGoesOnAndEndsWithStatusNine) {
  std::vector<Sample> list = samples();
  std::vector<MemberSpec> members = members_of(list);
  members[2].header.crc ^= 1;          // notes: wrong CRC
  members[1].packed[10] ^= 0x5A;       // prog: corrupted stream
  members[4].header.method = 5;        // TINY: unknown method, skipped without failing
  ProgramRun run = run_program("kelvar", {"game"}, single("game.$Z", members));
  EXPECT_EQ(run.status, 9);
  EXPECT_EQ(run.out, kBanner + archive_line("ARCHIVE ") +
                         "Extracting: GAME     C  ->  GAME.$C\n"
                         " Exploding: prog     B  error: file fails CRC check\n"
                         " Exploding: notes    C  error: file fails CRC check\n"
                         " Exploding: my game  C  ->  my_game.$C\n"
                         "Warning: unknown compression method for TINY     C (skipping)\n"
                         "Extracting: stub     C  ->  stub.$C\n");
  EXPECT_FALSE(run.files.count("prog.$B"));
  EXPECT_FALSE(run.files.count("notes.$C"));
  EXPECT_FALSE(run.files.count("TINY.$C"));
  EXPECT_EQ(run.files["my_game.$C"], expected_file(members[3], list[3].data));
}

TEST(KelvarMemberFailures, UnknownMethodAloneKeepsStatusZero) {
  std::vector<MemberSpec> members = {testkit::stored_member("A", 'C', as_bytes("a")),
                                     testkit::stored_member("B", 'C', as_bytes("b"))};
  members[0].header.method = 1;
  ProgramRun run = run_program("kelvar", {"-t", "x"}, single("x.$Z", members));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + archive_line("ARCHIVE ") +
                         "Warning: unknown compression method for A        C (skipping)\nTesting: B        C   OK\n");
}

TEST(KelvarMemberFailures, TooLittleMemoryForTheTables) {
  RunOptions options;
  options.environment = {{"ZXFERRY_MEMORY_BUDGET", std::to_string(2 * kBufferSize)}};
  std::vector<Sample> list = samples();
  ProgramRun run = run_program("kelvar", {"game"}, single("game.$Z", members_of(list)), options);
  EXPECT_EQ(run.status, 9);
  EXPECT_EQ(run.out, kBanner + archive_line("ARCHIVE ") +
                         "Extracting: GAME     C  ->  GAME.$C\n"
                         " Exploding: prog     B  error: no memory to process\n"
                         " Exploding: notes    C  error: no memory to process\n"
                         " Exploding: my game  C  error: no memory to process\n"
                         " Exploding: TINY     C  error: no memory to process\n"
                         "Extracting: stub     C  ->  stub.$C\n");
  EXPECT_EQ(run.files.size(), 3u);
}

TEST(KelvarErrors, ArchiveLevelErrorsStopWithTheirCode) {
  ByteVector good = testkit::single_volume_archive("A", testkit::archive_stream({testkit::stored_member("A", 'C', as_bytes("a"))}));
  ByteVector bad_sum = good;
  bad_sum[15] ^= 1;
  ByteVector not_krattle = good;
  testkit::set_volume_field(not_krattle, 8, 'C');
  RunOptions tiny_memory;
  tiny_memory.environment = {{"ZXFERRY_MEMORY_BUDGET", std::to_string(2 * kBufferSize - 1)}};
  const struct {
    const char* what;
    std::vector<std::string> args;
    Files files;
    RunOptions options;
    int status;
    std::string out;
  } cases[] = {
      {"no archive of the bare name: the lower-case name is named", {"game"}, {}, {}, 1,
       "\nError: can't open archive game.$z\n"},
      {"typed extension is not searched further", {"game.$z"}, {{"game.$z0", good}}, {}, 1,
       "\nError: can't open archive game.$z\n"},
      {"other extension gets .$Z appended", {"game.zip"}, {{"game.zip", good}}, {}, 1,
       "\nError: can't open archive game.zip.$Z\n"},
      {"missing chain names its first volume", {"game.$Z5"}, {}, {}, 1, "\nError: can't open archive game.$Z0\n"},
      {"a directory is no archive", {"game"}, {{"game.$Z/x", good}}, {}, 1, "\nError: can't open archive game.$z\n"},
      {"checksum wrong", {"game"}, {{"game.$Z", bad_sum}}, {}, 2, "\nError: invalid Hobeta file game.$Z\n"},
      {"not a Krattle volume", {"-t", "game"}, {{"game.$Z", not_krattle}}, {}, 6,
       "\nError: game.$Z isn't a Krattle archive!\n"},
      {"buffers do not fit the memory", {"game"}, {{"game.$Z", good}}, tiny_memory, 7, "\nError: insufficient memory\n"},
  };
  for (const auto& c : cases) {
    ProgramRun run = run_program("kelvar", c.args, c.files, c.options);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, kBanner + c.out) << c.what;
  }
}

TEST(KelvarErrors, ArchiveBreakingOffInsideTheFourthMember) {
  std::vector<Sample> list = samples();
  std::vector<MemberSpec> members = members_of(list);
  ByteVector stream = testkit::archive_stream(members);
  std::size_t fourth_end = 0;
  for (int i = 0; i < 4; ++i) fourth_end += 22 + members[static_cast<std::size_t>(i)].packed.size();
  stream.resize(fourth_end - 5);
  ProgramRun run = run_program("kelvar", {"game"}, {{"game.$Z", testkit::single_volume_archive("ARCHIVE", stream)}});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, kBanner + archive_line("ARCHIVE ") +
                         "Extracting: GAME     C  ->  GAME.$C\n"
                         " Exploding: prog     B  ->  prog.$B\n"
                         " Exploding: notes    C  ->  notes.$C\n"
                         "\nError: unexpected archive end\n");
  EXPECT_EQ(run.files.size(), 4u);
  EXPECT_EQ(run.files["notes.$C"], expected_file(members[2], list[2].data));
}

TEST(KelvarErrors, MissingVolumeInsideAMember) {
  std::vector<MemberSpec> members = {testkit::stored_member("ONE", 'C', testkit::sample_noise(40000, 1)),
                                     testkit::stored_member("TWO", 'C', testkit::sample_noise(40000, 2))};
  std::vector<ByteVector> chain = testkit::multi_volume_archive("CHAIN", testkit::archive_stream(members));
  ProgramRun run = run_program("kelvar", {"game.$Z0"}, {{"game.$Z0", chain[0]}});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, kBanner + archive_line("CHAIN   ") + "Extracting: ONE      C  ->  ONE.$C\n" +
                         "\nError: probably missing volume game.$Z1\n");
}

TEST(KelvarErrors, ElevenVolumesAreTooMany) {
  std::vector<MemberSpec> members;
  for (int i = 0; i < 11; ++i) {
    members.push_back(testkit::stored_member("M" + std::to_string(i), 'C', testkit::sample_noise(65000, static_cast<std::uint32_t>(i))));
  }
  std::vector<ByteVector> chain = testkit::multi_volume_archive("LONG", testkit::archive_stream(members));
  Files files;
  for (std::size_t i = 0; i < 10; ++i) files["long.$z" + std::to_string(i)] = chain[i];
  ProgramRun run = run_program("kelvar", {"-t", "long.$z7"}, files);
  EXPECT_EQ(run.status, 5);
  std::string expected = kBanner + archive_line("LONG    ");
  for (int i = 0; i < 10; ++i) expected += "Testing: M" + std::to_string(i) + "       C   OK\n";
  EXPECT_EQ(run.out, expected + "\nError: too long archive (10 volumes max!)\n");
}

TEST(KelvarErrors, OutputThatCannotBeWrittenStopsTheRunAndIsRemoved) {
  ByteVector big = testkit::sample_binary(4000, 1);
  std::vector<MemberSpec> members = {testkit::stored_member("SMALL", 'C', as_bytes("tiny")),
                                     testkit::stored_member("BIG", 'C', big),
                                     testkit::stored_member("LATER", 'C', as_bytes("never"))};
  TempDir dir;
  for (const auto& [name, bytes] : single("a.$Z", members)) dir.write(name, bytes);
  const std::string kelvar = zx::testing::program_path("kelvar");
  const std::string expected_start = kBanner + archive_line("ARCHIVE ") + "Extracting: SMALL    C  ->  SMALL.$C\n";

  // Writes past 1024 bytes fail as on a full disk.
  ProgramRun full = zx::testing::run_command_in(
      dir, {"sh", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" 'a.$Z'", kelvar});
  EXPECT_EQ(full.status, 8);
  EXPECT_EQ(full.out, expected_start + "Extracting: BIG      C  ->  BIG.$C\nError: can't create BIG.$C (disk is fool?)\n");
  EXPECT_TRUE(dir.exists("SMALL.$C"));
  EXPECT_FALSE(dir.exists("BIG.$C"));
  EXPECT_FALSE(dir.exists("LATER.$C"));

  // A directory where no file can be created, even by the superuser.
  ProgramRun refused = zx::testing::run_command_in(dir, {"sh", "-c", "cd /proc && exec \"$0\" \"$1\"", kelvar, dir.file("a.$Z")});
  EXPECT_EQ(refused.status, 8);
  EXPECT_EQ(refused.out, kBanner + archive_line("ARCHIVE ") +
                             "Extracting: SMALL    C  ->  SMALL.$C\nError: can't create SMALL.$C (disk is fool?)\n");
}


// An archive large enough that kelvar decodes the members after the one it writes on
// other threads. Whatever happens on the way (failing members, taken names, a file that
// cannot be written), the run must print and write exactly what a run with memory for
// one member at a time does.
TEST(KelvarLargeArchive, ReadAheadRunMatchesOneMemberAtATime) {
  std::vector<MemberSpec> members;
  std::vector<ByteVector> data;
  auto add = [&](MemberSpec spec, ByteVector bytes) {
    members.push_back(std::move(spec));
    data.push_back(std::move(bytes));
  };
  std::uint32_t seed = 1;
  for (int i = 0; i <= 30; ++i) {
    if (i == 25) {
      // The largest member, near the end, for the run whose files may not pass 24 KiB.
      ByteVector largest = testkit::sample_binary(40000, seed++);
      add(testkit::imploded_member("LARGEST", 'C', largest, false), largest);
      continue;
    }
    const std::string name = i % 7 == 3 ? "SAME" : "M" + std::to_string(i);
    // In turn: binary, large text, small text, stored noise.
    const auto n = static_cast<std::size_t>(i);
    const int kind = i % 4;
    ByteVector bytes = kind == 0   ? testkit::sample_binary(9000 + 400 * n, seed)
                       : kind == 1 ? testkit::sample_text(11000 + 300 * n, seed)
                       : kind == 2 ? testkit::sample_text(700 + 50 * n, seed)
                                   : testkit::sample_noise(2000 + 100 * n, seed);
    ++seed;
    MemberSpec spec = kind == 3 ? testkit::stored_member(name, 'C', bytes)
                                : testkit::imploded_member(name, 'C', bytes, kind != 0);
    add(std::move(spec), std::move(bytes));
  }
  members[9].header.crc ^= 1;
  members[13].packed[20] ^= 0x5A;
  members[17].header.method = 4;

  std::vector<ByteVector> chain = testkit::multi_volume_archive("LARGE", testkit::archive_stream(members));
  Files files;
  for (std::size_t i = 0; i < chain.size(); ++i) files["big.$Z" + std::to_string(i)] = chain[i];

  // kelvar's own two buffers, and just too little beside them for a second slot.
  const std::string one_slot = std::to_string(2 * kBufferSize + 2 * kBufferSize + Exploder::kAllTablesMemory - 1);
  Files last_volume_missing = files;
  last_volume_missing.erase("big.$Z" + std::to_string(chain.size() - 1));
  const struct {
    const char* what;
    std::vector<std::string> args;
    const Files& files;
    std::optional<std::uint64_t> file_size_limit;
    int status;
  } cases[] = {
      {"extract", {"big.$Z0"}, files, std::nullopt, 9},
      {"test", {"-t", "big"}, files, std::nullopt, 9},
      {"a file that cannot be written stops the run", {"big"}, files, 24 * 1024, 8},
      {"the missing volume is reported after the members before it", {"big"}, last_volume_missing, std::nullopt, 4},
  };
  for (const auto& c : cases) {
    RunOptions ahead;
    ahead.file_size_limit = c.file_size_limit;
    RunOptions alone = ahead;
    alone.environment = {{"ZXFERRY_MEMORY_BUDGET", one_slot}};
    ProgramRun fast = run_program("kelvar", c.args, c.files, ahead);
    ProgramRun slow = run_program("kelvar", c.args, c.files, alone);
    EXPECT_EQ(fast.status, c.status) << c.what << "\n" << fast.out;
    EXPECT_EQ(fast.status, slow.status) << c.what;
    EXPECT_EQ(fast.out, slow.out) << c.what;
    EXPECT_TRUE(fast.files == slow.files) << c.what;
  }

  ProgramRun run = run_program("kelvar", {"big"}, files);
  EXPECT_NE(run.out.find("Exploding: SAME     C  ->  SAME.$C1\n"), std::string::npos) << run.out;
  for (std::size_t i : {0u, 1u, 2u, 29u, 30u}) {
    const std::string name = "M" + std::to_string(i) + ".$C";
    EXPECT_EQ(run.files[name], expected_file(members[i], data[i])) << name;
  }
  EXPECT_EQ(run.files["LARGEST.$C"], expected_file(members[25], data[25]));
}

}  // namespace
}  // namespace zx::archive
