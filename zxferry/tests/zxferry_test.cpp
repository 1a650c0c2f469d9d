// The zxferry command run as a user runs it: the same bytes as the classic converters,
// round trips, the peer tools as oracles, and the rules at the edges (no overwrite
// without --force, whole outputs only, safe names, output in input order).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/tests/krattle_builder.h"
#include "hobeta/hobeta.h"
#include "platform/file.h"
#include "tape/tap.h"
#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"
#include "trdos/disk_files.h"
#include "zxferry/version.h"

namespace zx::ferry {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tape::testing::counting_bytes;
using tape::testing::tap_data;
using tape::testing::TapBuilder;
using tape::testing::TzxBuilder;
using zx::testing::Files;
using zx::testing::program_path;
using zx::testing::run_command_in;
using zx::testing::run_program;
using zx::testing::run_program_in;
using zx::testing::RunOptions;
using zx::testing::TempDir;
using zx::testing::text_of;

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

// A tape of every file type, a headerless block and custom flags.
ByteVector mixed_tap() {
  TapBuilder tap;
  tap.header(tape::kProgram, "loader", 20, 10, 15).block(tape::kFlagData, counting_bytes(20));
  tap.header(tape::kNumberArray, "numbers", 16, 0x8100, 0).block(tape::kFlagData, counting_bytes(16));
  tap.header(tape::kCharacterArray, "chars", 8, 0xC100, 0).block(tape::kFlagData, counting_bytes(8));
  tap.code("screen", 16384, counting_bytes(6912));
  tap.block(tape::kFlagData, counting_bytes(1234, 9));
  tap.block(0x42, counting_bytes(77, 1));
  return tap.bytes();
}

// TZX files that the classic converter takes whole, each with what it shows.
struct TzxRow {
  const char* what;
  std::function<void(TzxBuilder&)> build;
};
std::vector<TzxRow> tzx_rows() {
  const ByteVector header = tap_data(0x00, counting_bytes(17));
  const ByteVector data = tap_data(0xFF, counting_bytes(300, 7));
  return {
      {"standard blocks only", [=](TzxBuilder& t) { t.standard(header).standard(data); }},
      {"turbo and pure data blocks", [=](TzxBuilder& t) { t.turbo(header).pure_data(data); }},
      {"descriptive blocks around data",
       [=](TzxBuilder& t) { t.archive_info("Game").text("side A").group_start("g").standard(data).group_end().glue(); }},
      {"signal blocks between data", [=](TzxBuilder& t) { t.pure_tone().pulses(2).standard(data).direct_recording(9); }},
      {"loop written once", [=](TzxBuilder& t) { t.loop_start(3).standard(header).loop_end().standard(data); }},
      {"calls, select, signal level",
       [=](TzxBuilder& t) { t.call({1}).standard(data).return_from_call().select({"a"}).signal_level(1).stop_if_48k(); }},
      {"an over-long turbo block", [=](TzxBuilder& t) { t.turbo(counting_bytes(70000)).standard(data); }},
      {"a header only", [](TzxBuilder&) {}},
  };
}

TEST(ZxferryProgram, VersionHelpAndUsage) {
  auto version = run_program("zxferry", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("zxferry ") + ZXFERRY_VERSION + "\n");
  for (const char* sub : {"info", "convert", "extract", "add", "remove"}) {
    auto help = run_program("zxferry", {sub, "--help"});
    EXPECT_EQ(help.status, 0) << sub;
    EXPECT_THAT(help.out, HasSubstr("Usage")) << sub;
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* says;  // what standard error holds
  } usage[] = {
      {"no subcommand", {}, "zxferry: A subcommand is required\n"},
      {"unknown subcommand named with the real ones", {"frobnicate"},
       "zxferry: frobnicate: no such subcommand (the subcommands are info, convert, extract, add, remove, view, play)\n"},
      {"info without a file", {"info"}, "zxferry: info: needs a file to describe ('-' for standard input)\n"},
      {"info without a file but with an option", {"info", "--json"}, "zxferry: info: needs a file to describe"},
      {"unknown option", {"info", "--bogus", "x"}, "--bogus"},
      {"convert without a target", {"convert", "a.tap"}, "zxferry: convert: give -o OUTPUT or --to FORMAT\n"},
      {"convert with -o and -d", {"convert", "a.tap", "-o", "b.tzx", "--to", "tzx", "-d", "x"}, "zxferry: "},
      {"unknown revision", {"convert", "a.tap", "-o", "b.tzx", "--tzx-revision", "1.13"},
       "zxferry: convert: --tzx-revision is 1.01 or 1.20\n"},
      {"unknown target format", {"convert", "a.tap", "--to", "mp4"},
       "zxferry: mp4: cannot tell or cannot write the target format (give --to tap, tzx, trd, scl, fdi, hobeta, wav, csw or pzx)\n"},
      {"a picture target for a screen", {"convert", "s.scr", "--to", "jpg"},
       "zxferry: jpg: cannot tell or cannot write the target format (give --to scr, hobeta, tap, png, bmp or gif)\n"},
  };
  for (const auto& c : usage) {
    auto run = run_program("zxferry", c.args, {{"a.tap", mixed_tap()}, {"s.scr", ByteVector(6912, 0x38)}});
    EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.what;
  }
}

// One table of inputs through both programs: the same TAP bytes.
TEST(ZxferryProgram, TzxToTapEqualsTheClassicConverter) {
  for (const TzxRow& row : tzx_rows()) {
    TzxBuilder tzx;
    row.build(tzx);
    TempDir dir;
    dir.write("in.tzx", tzx.bytes());
    auto classic = run_program_in(dir, "ormelt", {"in.tzx", "classic.tap"});
    ASSERT_EQ(classic.status, 0) << row.what << classic.out;
    ASSERT_THAT(classic.out, HasSubstr("Succesfully converted")) << row.what;
    auto ours = run_program_in(dir, "zxferry", {"convert", "in.tzx", "-o", "ours.tap"});
    EXPECT_EQ(ours.status, 0) << row.what << ": " << ours.err;
    EXPECT_TRUE(dir.read("ours.tap") == dir.read("classic.tap")) << row.what;
  }
}

TEST(ZxferryProgram, TapToTzxEqualsTheClassicConverterAndComesBack) {
  const ByteVector tap = mixed_tap();
  TempDir dir;
  dir.write("in.tap", tap);
  ASSERT_EQ(run_program_in(dir, "gimbrel", {"in.tap", "classic.tzx"}).status, 0);
  auto ours = run_program_in(dir, "zxferry", {"convert", "in.tap", "-o", "ours.tzx"});
  ASSERT_EQ(ours.status, 0) << ours.err;
  EXPECT_TRUE(dir.read("ours.tzx") == dir.read("classic.tzx"));
  auto back = run_program_in(dir, "zxferry", {"convert", "ours.tzx", "-o", "back.tap"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(dir.read("back.tap") == tap);
  // Revision 1.20 on request: only the header's minor number differs.
  ASSERT_EQ(run_program_in(dir, "zxferry", {"convert", "in.tap", "-o", "new.tzx", "--tzx-revision", "1.20"}).status, 0);
  ByteVector expected = dir.read("classic.tzx");
  expected[9] = 20;
  EXPECT_TRUE(dir.read("new.tzx") == expected);
}

TEST(ZxferryProgram, TzxlistReadsEveryTzxWeWriteWithPassingChecksums) {
  TempDir dir;
  ASSERT_EQ(run_command_in(dir, {"sh", "-c", "command -v tzxlist"}).status, 0) << "install fuse-emulator-utils";
  dir.write("in.tap", mixed_tap());
  for (const char* revision : {"1.01", "1.20"}) {
    auto made = run_program_in(dir, "zxferry", {"convert", "in.tap", "-o", "out.tzx", "--force", "--tzx-revision", revision});
    ASSERT_EQ(made.status, 0) << made.err;
    auto listing = run_command_in(dir, {"tzxlist", "out.tzx"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(count_of(listing.out, "--= Block #"), 10u) << listing.out;
    EXPECT_EQ(count_of(listing.out, "(PASS)"), 10u) << listing.out;
    EXPECT_THAT(listing.out, Not(HasSubstr("FAIL")));
  }
}

// One test-built tape per block ID of revision 1.20, the block between two data blocks:
// on every tape tapeconv reads, each block it writes is one of ours, in the same order.
// (The Debian build of tapeconv refuses some IDs outright; those tapes compare nothing.)
TEST(ZxferryProgram, TapeconvAgreesOnEveryBlockBothConvert) {
  TempDir dir;
  ASSERT_EQ(run_command_in(dir, {"sh", "-c", "command -v tapeconv"}).status, 0) << "install fuse-emulator-utils";
  const ByteVector h = tap_data(0x00, counting_bytes(17));
  const ByteVector d = tap_data(0xFF, counting_bytes(40, 3));
  const std::vector<std::pair<int, std::function<void(TzxBuilder&)>>> rows{
      {0x10, [&](TzxBuilder& t) { t.standard(h); }},
      {0x11, [&](TzxBuilder& t) { t.turbo(d); }},
      {0x12, [](TzxBuilder& t) { t.pure_tone(); }},
      {0x13, [](TzxBuilder& t) { t.pulses(3); }},
      {0x14, [&](TzxBuilder& t) { t.pure_data(d); }},
      {0x15, [](TzxBuilder& t) { t.direct_recording(16); }},
      {0x18, [](TzxBuilder& t) { t.csw(8); }},
      {0x19, [&](TzxBuilder& t) { t.generalized(d); }},
      {0x20, [](TzxBuilder& t) { t.pause(100); }},
      {0x21, [](TzxBuilder& t) { t.group_start("g"); }},
      {0x22, [](TzxBuilder& t) { t.group_end(); }},
      {0x23, [](TzxBuilder& t) { t.jump(1); }},
      {0x24, [&](TzxBuilder& t) { t.loop_start(2).standard(d).loop_end(); }},
      {0x26, [](TzxBuilder& t) { t.call({1}); }},
      {0x27, [](TzxBuilder& t) { t.return_from_call(); }},
      {0x28, [](TzxBuilder& t) { t.select({"x"}); }},
      {0x2A, [](TzxBuilder& t) { t.stop_if_48k(); }},
      {0x2B, [](TzxBuilder& t) { t.signal_level(0); }},
      {0x30, [](TzxBuilder& t) { t.text("t"); }},
      {0x31, [](TzxBuilder& t) { t.message(1, "m"); }},
      {0x32, [](TzxBuilder& t) { t.archive_info("a"); }},
      {0x33, [](TzxBuilder& t) { t.hardware(1); }},
      {0x35, [](TzxBuilder& t) { t.custom_info("c", 2); }},
      {0x5A, [](TzxBuilder& t) { t.glue(); }},
  };
  auto blocks = [](const ByteVector& tap) {
    std::vector<ByteVector> out;
    tape::TapWalker walker(tap);
    while (auto b = walker.next()) out.emplace_back(b->data.begin(), b->data.end());
    return out;
  };
  std::size_t compared = 0;
  for (const auto& [id, add] : rows) {
    TzxBuilder tzx(1, 20);
    tzx.standard(h);
    add(tzx);
    tzx.standard(d);
    dir.write("in.tzx", tzx.bytes());
    auto ours = run_program_in(dir, "zxferry", {"convert", "in.tzx", "-o", "ours.tap", "--force"});
    ASSERT_EQ(ours.status, 0) << "ID " << id << ": " << ours.err;
    auto peer = run_command_in(dir, {"tapeconv", "in.tzx", "peer.tap"});
    if (peer.status != 0) continue;
    ++compared;
    const auto theirs = blocks(dir.read("peer.tap"));
    const auto mine = blocks(dir.read("ours.tap"));
    ASSERT_GE(theirs.size(), 2u) << "ID " << id;
    std::size_t at = 0;
    for (const ByteVector& block : theirs) {
      while (at < mine.size() && mine[at] != block) ++at;
      ASSERT_LT(at, mine.size()) << "ID " << id << ": a block of tapeconv's is not among ours";
      ++at;
    }
    // Where tapeconv takes a block's data, so do we: the same count of blocks.
    if (id == 0x11 || id == 0x14 || id == 0x10) {
      EXPECT_EQ(theirs.size(), mine.size()) << "ID " << id;
    }
  }
  EXPECT_GE(compared, 20u);
}

TEST(ZxferryProgram, InfoDescribesEveryKindAndFailsTheUnrecognised) {
  trdos::Disk disk = trdos::new_disk(trdos::kDiskType80x2, "DISK");
  ASSERT_TRUE(trdos::add_file(disk, trdos::make_code_file("game", 32768, counting_bytes(300))));
  auto trd = trdos::write_trd(disk);
  ASSERT_TRUE(trd);
  const ByteVector whole = TzxBuilder().standard(tap_data(0xFF, counting_bytes(30))).bytes();
  const ByteVector cut(whole.begin(), whole.end() - 4);
  Files inputs{{"t.tap", mixed_tap()},
               {"t.tzx", TzxBuilder().standard(tap_data(0xFF, counting_bytes(3))).bytes()},
               {"d.trd", *trd},
               {"h.$C", hobeta::make_hobeta_file(trdos::make_name("code"), 'C', 40000, 10, counting_bytes(10))},
               {"cut.tzx", cut},
               {"junk", ByteVector{1, 2, 3}}};
  auto run = run_program("zxferry", {"info", "t.tap", "t.tzx", "d.trd", "h.$C", "cut.tzx", "junk"}, inputs);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("t.tap: tap (certain)"));
  EXPECT_THAT(run.out, HasSubstr("header program \"loader    \" length 20 autostart line 10"));
  EXPECT_THAT(run.out, HasSubstr("t.tzx: tzx (certain)"));
  EXPECT_THAT(run.out, HasSubstr("d.trd: trd (certain)"));
  EXPECT_THAT(run.out, HasSubstr("game     C start 32768 length   300"));
  EXPECT_THAT(run.out, HasSubstr("h.$C: hobeta (certain)"));
  EXPECT_THAT(run.err, HasSubstr("zxferry: cut.tzx: not recognised: TZX signature but block 1 (ID 0x10) at offset 10 "
                                 "runs past the end: its body needs 36 bytes, 32 remain"));
  EXPECT_THAT(run.err, HasSubstr("zxferry: junk: not recognised"));

  auto json_run = run_program("zxferry", {"info", "--json", "t.tap", "d.trd", "junk"}, inputs);
  EXPECT_EQ(json_run.status, 1);
  auto doc = nlohmann::json::parse(json_run.out);
  EXPECT_EQ(doc["zxferry"], ZXFERRY_VERSION);
  ASSERT_EQ(doc["files"].size(), 3u);
  EXPECT_EQ(doc["files"][0]["format"], "tap");
  EXPECT_EQ(doc["files"][0]["blocks"].size(), 10u);
  EXPECT_EQ(doc["files"][1]["files"][0]["name"], "game");
  EXPECT_EQ(doc["files"][2]["recognised"], false);
  EXPECT_TRUE(doc["files"][2].contains("why"));
}

// An FDI image of a copy-protected or foreign disk, as such images are found: track 0
// holds one 1024-byte sector numbered 9, track 1 the sixteen sectors of TR-DOS, the others
// five 1024-byte sectors numbered 192 to 196, one of them flagged bad. Three cylinders,
// two heads, the text before the data.
ByteVector foreign_fdi() {
  struct Sector {
    Byte number, size_code, flags;
  };
  std::vector<std::vector<Sector>> tracks;
  tracks.push_back({{9, 3, 0x08}});
  tracks.emplace_back();
  for (Byte n = 1; n <= 16; ++n) tracks.back().push_back({n, 1, 0x02});
  for (int t = 2; t < 6; ++t) {
    tracks.emplace_back();
    for (Byte n = 192; n <= 196; ++n) tracks.back().push_back({n, 3, t == 4 && n == 194 ? Byte{0} : Byte{0x08}});
  }
  const std::string text = "made by another tool";
  std::size_t records = 0;
  for (const auto& track : tracks) records += 7 + 7 * track.size();
  const std::size_t text_offset = 14 + records;
  const std::size_t data_offset = text_offset + text.size() + 1;
  ByteVector out;
  append_text(out, "FDI");
  out.push_back(0);
  append_le16(out, 3);
  append_le16(out, 2);
  append_le16(out, static_cast<std::uint32_t>(text_offset));
  append_le16(out, static_cast<std::uint32_t>(data_offset));
  append_le16(out, 0);
  ByteVector data;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    append_le32(out, static_cast<std::uint32_t>(data.size()));
    append_le16(out, 0);
    out.push_back(static_cast<Byte>(tracks[t].size()));
    std::size_t in_track = 0;
    for (const Sector& sector : tracks[t]) {
      out.push_back(static_cast<Byte>(t / 2));
      out.push_back(static_cast<Byte>(t % 2));
      out.push_back(sector.number);
      out.push_back(sector.size_code);
      out.push_back(sector.flags);
      append_le16(out, static_cast<std::uint32_t>(in_track));
      in_track += std::size_t{128} << sector.size_code;
    }
    append_bytes(data, counting_bytes(in_track, static_cast<Byte>(t)));
  }
  append_text(out, text);
  out.push_back(0);
  append_bytes(out, data);
  return out;
}

// An FDI image without a TR-DOS volume is still described as an image (geometry, the
// layouts of its tracks, the reader's warnings about its sectors), with the reason no
// volume can be taken; a conversion fails with that reason.
TEST(ZxferryProgram, InfoDescribesAnFdiImageThatHoldsNoTrdosVolume) {
  const Files inputs{{"raven.fdi", foreign_fdi()}};
  const std::string reason =
      "track 0 holds one 1024-byte sector numbered 9 and none of the 256-byte sectors 1 to 16 in which TR-DOS keeps "
      "its catalogue (sectors 1 to 8) and the disk's description (sector 9); no file can be read from it (a "
      "copy-protected disk, or one of another system)";
  auto text = run_program("zxferry", {"info", "raven.fdi"}, inputs);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("raven.fdi: fdi (certain)"));
  EXPECT_THAT(text.out, HasSubstr("FDI image: 3 cylinders, 2 heads, 6 tracks, \"made by another tool\"\n"
                                  "    1 track (from track 0) of 1 sector of 1024 bytes\n"
                                  "    1 track (from track 1) of 16 sectors of 256 bytes\n"
                                  "    4 tracks (from track 2) of 5 sectors of 1024 bytes\n"));
  EXPECT_THAT(text.out, HasSubstr("cannot be read: no TR-DOS volume: " + reason));
  EXPECT_THAT(text.out, HasSubstr("warning: track 0 (cylinder 0 head 0): sectors 9 are not 256 bytes"));
  EXPECT_THAT(text.out, HasSubstr("warning: track 2 (cylinder 1 head 0): no TR-DOS sectors (it holds sectors numbered "
                                  "192, 193, 194, 195, 196)"));

  auto json_run = run_program("zxferry", {"info", "--json", "raven.fdi"}, inputs);
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  const auto file = nlohmann::json::parse(json_run.out)["files"][0];
  EXPECT_EQ(file["error"], "no TR-DOS volume: " + reason);
  EXPECT_FALSE(file.contains("geometry"));
  const auto& fdi = file["fdi"];
  EXPECT_EQ(fdi["cylinders"], 3);
  EXPECT_EQ(fdi["heads"], 2);
  EXPECT_EQ(fdi["tracks"], 6);
  EXPECT_EQ(fdi["write_protected"], false);
  ASSERT_EQ(fdi["layouts"].size(), 3u);
  EXPECT_EQ(fdi["layouts"][0], nlohmann::json::parse(R"({"tracks":1,"first_track":0,"sectors":1,"sizes":[1024]})"));
  EXPECT_EQ(fdi["layouts"][1]["sizes"], nlohmann::json(std::vector<int>(16, 256)));
  EXPECT_EQ(fdi["layouts"][2]["tracks"], 4);
  EXPECT_THAT(file["warnings"].dump(), HasSubstr("track 4 (cylinder 2 head 0): no TR-DOS sectors"));

  auto convert = run_program("zxferry", {"convert", "raven.fdi", "-o", "raven.trd"}, inputs);
  EXPECT_EQ(convert.status, 1);
  EXPECT_EQ(convert.err, "zxferry: raven.fdi: fdi: " + reason + "\nzxferry: raven.trd: not written: raven.fdi cannot be read\n");
  EXPECT_EQ(convert.files.count("raven.trd"), 0u);
  for (const char* target : {"tap", "tzx", "scl", "hobeta"}) {
    auto each = run_program("zxferry", {"convert", "raven.fdi", "--to", target, "-d", "out"}, inputs);
    EXPECT_EQ(each.status, 1) << target;
    EXPECT_EQ(each.err, "zxferry: raven.fdi: fdi: " + reason + "\n") << target;
  }

  // An image that holds a volume is described as an image too, before its catalogue.
  TempDir dir;
  dir.write("in.tap", mixed_tap());
  ASSERT_EQ(run_program_in(dir, "zxferry", {"convert", "in.tap", "-o", "disk.fdi"}).status, 0);
  auto good = run_program_in(dir, "zxferry", {"info", "disk.fdi"});
  EXPECT_THAT(good.out, HasSubstr("FDI image: 80 cylinders, 2 heads, 160 tracks"));
  EXPECT_THAT(good.out, HasSubstr("    160 tracks (from track 0) of 16 sectors of 256 bytes\n"));
  EXPECT_THAT(good.out, HasSubstr("80 cylinders, 2 sides, label"));
  EXPECT_THAT(good.out, Not(HasSubstr("cannot be read")));
}

// A listing streams: a tape of half a million one-byte blocks (group ends) is listed, as
// text and as JSON, within an address-space limit far below what holding every block's
// description would take (about a kilobyte each). Under the address sanitizer, whose
// shadow memory takes terabytes of address space, no such limit can be set.
TEST(ZxferryProgram, InfoOfATapeOfManyTinyBlocksStaysWithinAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit cannot be set under the address or thread sanitizer";
#else
  constexpr std::size_t kBlocks = 512 * 1024;
  // Well above what the program needs for these listings (the input, the text of one
  // file's listing and the libraries), well below the half gigabyte the descriptions
  // of all the blocks would take at once.
  constexpr std::uint64_t kAddressSpaceLimit = 400ull << 20;
  ByteVector tzx = TzxBuilder().bytes();
  tzx.insert(tzx.end(), kBlocks, tape::kTzxGroupEnd);
  TempDir dir;
  dir.write("many.tzx", tzx);
  const std::string limit = "--as=" + std::to_string(kAddressSpaceLimit);
  auto text = run_command_in(dir, {"prlimit", limit, program_path("zxferry"), "info", "-j", "1", "many.tzx"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr(", " + std::to_string(kBlocks) + " blocks\n"));
  EXPECT_EQ(count_of(text.out, " 0x22 group end"), kBlocks);

  auto json_run = run_command_in(dir, {"prlimit", limit, program_path("zxferry"), "info", "--json", "-j", "1", "many.tzx"});
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  const auto doc = nlohmann::json::parse(json_run.out);
  ASSERT_EQ(doc["files"][0]["blocks"].size(), kBlocks);
  EXPECT_EQ(doc["files"][0]["blocks"][kBlocks - 1]["number"], kBlocks);
  EXPECT_EQ(doc["files"][0]["blocks"][kBlocks - 1]["offset"], tzx.size() - 1);
#endif
}

// A file name that is not UTF-8, with a control byte in it: the JSON keeps it exactly in
// hex beside a valid string, the text and the messages show its odd bytes escaped.
TEST(ZxferryProgram, InfoOfAFileNameThatIsNotUtf8) {
  TempDir dir;
  const std::string name = "odd\xFF\x1B.scr";
  dir.write(name, ByteVector(6912, 0));
  dir.write("bad\x07.bin", ByteVector(5, 1));
  auto json_run = run_program_in(dir, "zxferry", {"info", "--json", name, "bad\x07.bin"});
  EXPECT_EQ(json_run.status, 1) << json_run.err;
  const auto doc = nlohmann::json::parse(json_run.out);
  EXPECT_EQ(doc["files"][0]["path"], "odd\xEF\xBF\xBD\x1B.scr");
  EXPECT_EQ(doc["files"][0]["path_bytes"], "6f6464ff1b2e736372");
  EXPECT_EQ(doc["files"][1]["path"], "bad\x07.bin");
  EXPECT_FALSE(doc["files"][1].contains("path_bytes"));
  EXPECT_THAT(json_run.err, HasSubstr("zxferry: bad\\x07.bin: not recognised"));

  auto text = run_program_in(dir, "zxferry", {"info", name});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, StartsWith("odd\\xFF\\x1B.scr: scr"));
}

TEST(ZxferryProgram, StandardInputAndOutputAreStreams) {
  RunOptions options;
  options.stdin_text = text_of(mixed_tap());
  auto run = run_program("zxferry", {"convert", "-", "-o", "-", "--to", "tzx"}, {}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 10), std::string("ZXTape!\x1a\x01\x01", 10));
  auto no_format = run_program("zxferry", {"convert", "-", "-o", "-"}, {}, options);
  EXPECT_EQ(no_format.status, 2);
  auto tzx = run_program("zxferry", {"convert", "-", "-o", "out.tzx"}, {}, options);
  ASSERT_EQ(tzx.status, 0) << tzx.err;
  auto info = run_program("zxferry", {"info", "-"}, {}, options);
  EXPECT_EQ(info.status, 0);
  EXPECT_THAT(info.out, HasSubstr("-: tap (certain)"));
}

TEST(ZxferryProgram, ExistingOutputsNeedForce) {
  TempDir dir;
  dir.write("in.tap", mixed_tap());
  dir.write("in.tzx", as_bytes("precious"));
  auto refused = run_program_in(dir, "zxferry", {"convert", "in.tap", "--to", "tzx"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("zxferry: in.tzx: exists; give --force to replace it"));
  EXPECT_EQ(text_of(dir.read("in.tzx")), "precious");
  auto forced = run_program_in(dir, "zxferry", {"convert", "in.tap", "--to", "tzx", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(text_of(dir.read("in.tzx")), "precious");
  // Output and input the same file: refused even with --force.
  auto same = run_program_in(dir, "zxferry", {"convert", "in.tzx", "-o", "in.tzx", "--force"});
  EXPECT_EQ(same.status, 1);
  EXPECT_THAT(same.err, HasSubstr("is one of the inputs"));
  // Nothing but the inputs and outputs is left: no temporary file.
  EXPECT_EQ(dir.files().size(), 2u);
}

// A write that fails part-way (here the file-size limit) leaves the old file as it was
// and no temporary file beside it.
TEST(ZxferryProgram, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  dir.write("in.tap", mixed_tap());
  dir.write("out.tzx", as_bytes("precious"));
  auto run = run_command_in(dir, {"prlimit", "--fsize=4096", program_path("zxferry"), "convert", "in.tap", "-o",
                                  "out.tzx", "--force"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("zxferry: out.tzx: cannot write: File too large"));
  EXPECT_EQ(text_of(dir.read("out.tzx")), "precious");
  EXPECT_EQ(dir.files().size(), 2u);
}

// Standard output is an output too: when it cannot be written (a full device, closed),
// the run says so once and ends with status 1, whichever subcommand wrote to it.
TEST(ZxferryProgram, FailedStandardOutputIsReportedOnceWithStatusOne) {
  using zx::testing::StandardOutput;
  struct Row {
    const char* what;
    std::vector<std::string> args;
    StandardOutput kind;
    const char* reason;
  };
  const std::vector<Row> rows{
      {"JSON listing into a full device", {"info", "--json", "in.tap"}, StandardOutput::file, "No space left on device"},
      {"text listing into a full device", {"info", "in.tap", "in.tzx"}, StandardOutput::file, "No space left on device"},
      {"tape into a full device", {"convert", "--to", "tap", "-o", "-", "in.tzx"}, StandardOutput::file,
       "No space left on device"},
      {"listing with standard output closed", {"info", "--json", "in.tap"}, StandardOutput::closed, "Bad file descriptor"},
      {"tape with standard output closed", {"convert", "--to", "tap", "-o", "-", "in.tzx"}, StandardOutput::closed,
       "Bad file descriptor"},
      {"names of extracted files into a full device", {"extract", "in.tap", "-d", "out"}, StandardOutput::file,
       "No space left on device"},
      {"screen into a full device", {"convert", "in.scr", "--to", "scr", "-o", "-"}, StandardOutput::file,
       "No space left on device"},
  };
  const std::string message = "zxferry: write error on standard output: ";
  for (const Row& row : rows) {
    TempDir dir;
    dir.write("in.tap", mixed_tap());
    dir.write("in.tzx", TzxBuilder().standard(tap_data(0xFF, counting_bytes(300))).bytes());
    dir.write("in.scr", ByteVector(6912, 0x38));
    dir.make_directory("out");
    RunOptions options;
    options.stdout_kind = row.kind;
    options.stdout_file = "/dev/full";
    auto run = run_program_in(dir, "zxferry", row.args, options);
    EXPECT_EQ(run.status, 1) << row.what << "\n" << run.err;
    EXPECT_EQ(count_of(run.err, message), 1u) << row.what << "\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr(message + row.reason)) << row.what;
  }
  // A usage error keeps its own status.
  RunOptions full;
  full.stdout_kind = zx::testing::StandardOutput::file;
  full.stdout_file = "/dev/full";
  EXPECT_EQ(run_program("zxferry", {"convert", "nothing.tap"}, {}, full).status, 2);
}

// Past the file-size limit a write fails like any other (the command ignores SIGXFSZ):
// the output fails with its reason, an old file stays as it was, and no temporary file
// is left, for a single output and for files written into a directory alike.
TEST(ZxferryProgram, FileSizeLimitFailsTheOutputNotTheProgram) {
  TempDir dir;
  dir.write("in.tap", mixed_tap());
  dir.write("out.trd", as_bytes("precious"));
  dir.make_directory("out");
  RunOptions limited;
  limited.file_size_limit = 4096;
  auto disk = run_program_in(dir, "zxferry", {"convert", "in.tap", "-o", "out.trd", "--force"}, limited);
  EXPECT_EQ(disk.status, 1) << disk.err;
  EXPECT_THAT(disk.err, HasSubstr("zxferry: out.trd: cannot write: File too large"));
  EXPECT_EQ(text_of(dir.read("out.trd")), "precious");
  auto extracted = run_program_in(dir, "zxferry", {"extract", "in.tap", "-d", "out"}, limited);
  EXPECT_EQ(extracted.status, 1) << extracted.err;
  EXPECT_THAT(extracted.err, HasSubstr("screen.$C: cannot write: File too large"));
  // The small files are written; the screen is not, and nothing half-written is left.
  EXPECT_TRUE(dir.exists("out/loader.$B"));
  EXPECT_FALSE(dir.exists("out/screen.$C"));
  for (const auto& [name, bytes] : dir.files()) EXPECT_THAT(name, Not(HasSubstr(".zxferry-"))) << name;
}

// A batch that a signal ends while it waits for an input (a FIFO that nobody writes)
// ends by that signal, keeps the files already finished and leaves no temporary file.
// (SIGINT is left out here: a shell starts its background jobs with it ignored.)
TEST(ZxferryProgram, SignalDuringABatchLeavesFinishedFilesAndNoTemporary) {
  for (const char* signal_name : {"TERM", "HUP"}) {
    TempDir dir;
    dir.write("in.tap", mixed_tap());
    dir.make_directory("out");
    ASSERT_EQ(::mkfifo(dir.file("waiting.tap").c_str(), 0600), 0);
    const std::string script = std::string(
                                   "\"$0\" convert --to hobeta -d out -j 1 in.tap waiting.tap & pid=$!\n"
                                   "until [ -e 'out/screen.$C' ]; do sleep 0.01; done\n"
                                   "sleep 0.1; kill -") +
                               signal_name + " $pid; wait $pid; echo \"status $?\"";
    RunOptions options;
    options.timeout = std::chrono::seconds(20);
    auto run = run_command_in(dir, {"sh", "-c", script, program_path("zxferry")}, options);
    ASSERT_FALSE(run.timed_out) << signal_name;
    const int number = std::string(signal_name) == "TERM" ? SIGTERM : SIGHUP;
    EXPECT_EQ(run.out, "status " + std::to_string(128 + number) + "\n") << signal_name << run.err;
    EXPECT_TRUE(dir.exists("out/loader.$B")) << signal_name;
    EXPECT_TRUE(dir.exists("out/screen.$C")) << signal_name;
    for (const auto& [name, bytes] : dir.files()) EXPECT_THAT(name, Not(HasSubstr(".zxferry-"))) << name;
  }
}

TEST(ZxferryProgram, StrictTurnsWarningsIntoFailures) {
  Files inputs{{"t.tzx", TzxBuilder().pure_tone().standard(tap_data(0xFF, counting_bytes(3))).bytes()}};
  auto lenient = run_program("zxferry", {"convert", "t.tzx", "-o", "t.tap"}, inputs);
  EXPECT_EQ(lenient.status, 0);
  EXPECT_THAT(lenient.err, HasSubstr("zxferry: t.tzx: warning: block 1: pure tone block (ID 0x12) holds a signal"));
  auto strict = run_program("zxferry", {"convert", "t.tzx", "-o", "t.tap", "--strict"}, inputs);
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.files.count("t.tap"), 0u);
}

TEST(ZxferryProgram, ManyInputsComeOutInInputOrder) {
  Files inputs;
  std::vector<std::string> args{"info", "-j", "8"};
  for (int i = 0; i < 60; ++i) {
    std::string name = "f" + std::to_string(i) + ".tap";
    inputs[name] = TapBuilder().code("n" + std::to_string(i), 1, counting_bytes(static_cast<std::size_t>(100 + 997 * (60 - i)))).bytes();
    args.push_back(name);
  }
  auto run = run_program("zxferry", args, inputs);
  ASSERT_EQ(run.status, 0) << run.err;
  std::size_t at = 0;
  for (int i = 0; i < 60; ++i) {
    std::size_t found = run.out.find("f" + std::to_string(i) + ".tap: tap", at);
    ASSERT_NE(found, std::string::npos) << i;
    at = found;
  }
  // --to with many inputs: every output written, beside nothing else.
  args[0] = "convert";
  args.push_back("--to");
  args.push_back("tzx");
  args.push_back("-d");
  args.push_back("out");
  TempDir dir;
  for (const auto& [name, bytes] : inputs) dir.write(name, bytes);
  dir.make_directory("out");
  auto converted = run_program_in(dir, "zxferry", args);
  ASSERT_EQ(converted.status, 0) << converted.err;
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(dir.exists("out/f" + std::to_string(i) + ".tzx")) << i;
}

// Runs zxferry in dir with standard input and standard error on a pseudo-terminal and
// standard output to /dev/null, and gives back its status and what the terminal showed.
struct TerminalRun {
  int status = -1;
  std::string terminal;
};
TerminalRun run_on_terminal(const TempDir& dir, const std::vector<std::string>& args,
                            const std::vector<std::pair<std::string, std::string>>& environment) {
  const std::string program = program_path("zxferry");
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  TerminalRun run;
  int terminal = -1;
  pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // Read until the terminal's last writer is gone (EIO on Linux), or a minute has passed.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      break;
    }
    if (::poll(&ready, 1, 200) <= 0) continue;
    char buffer[4096];
    ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;
    run.terminal.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(terminal);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// The progress bar shows on a terminal once a run has gone on for the delay (a test sets
// it to nothing), is cleared at the end, and never goes into a file or a pipe.
TEST(ZxferryProgram, ProgressBarShowsOnATerminalOnly) {
  TempDir dir;
  std::vector<std::string> args{"info", "-j", "2"};
  for (int i = 0; i < 6; ++i) {
    std::string name = "f" + std::to_string(i) + ".tap";
    dir.write(name, TapBuilder().code("n" + std::to_string(i), 1, counting_bytes(100)).bytes());
    args.push_back(name);
  }
  const std::vector<std::pair<std::string, std::string>> at_once{{"ZXFERRY_PROGRESS_AFTER_MS", "0"}};
  auto shown = run_on_terminal(dir, args, at_once);
  EXPECT_EQ(shown.status, 0) << shown.terminal;
  EXPECT_THAT(shown.terminal, HasSubstr("\r[########################################] 6/6"));
  EXPECT_TRUE(shown.terminal.ends_with("\r\033[K")) << shown.terminal;

  // A short run with the ordinary delay shows nothing, nor does a value that is no number.
  auto quick = run_on_terminal(dir, args, {});
  EXPECT_EQ(quick.status, 0);
  EXPECT_EQ(quick.terminal, "");
  auto wrong = run_on_terminal(dir, args, {{"ZXFERRY_PROGRESS_AFTER_MS", "-5"}});
  EXPECT_EQ(wrong.terminal, "");

  // Standard error a pipe or a file: no bar even at once.
  RunOptions options;
  options.environment = at_once;
  auto piped = run_program_in(dir, "zxferry", args, options);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  std::vector<std::string> into_file{"sh", "-c", "exec \"$0\" \"$@\" 2> err.txt", program_path("zxferry")};
  into_file.insert(into_file.end(), args.begin(), args.end());
  auto filed = run_command_in(dir, into_file, options);
  EXPECT_EQ(filed.status, 0) << filed.err;
  EXPECT_EQ(text_of(dir.read("err.txt")), "");
}

// Decoding a recording is the long part of reading it: its bar shows on a terminal, and
// its summary line is said wherever standard error goes.
TEST(ZxferryProgram, DecodingARecordingShowsItsBarOnATerminalOnlyAndItsSummaryAlways) {
  TempDir dir;
  dir.write("game.tap", TapBuilder().code("game", 32768, counting_bytes(300)).bytes());
  ASSERT_EQ(run_program_in(dir, "zxferry", {"convert", "game.tap", "-o", "take.wav"}).status, 0);
  const std::string summary = "zxferry: take.wav: 2 blocks found: 2 good, 0 repaired, 0 bad; 0 stretches kept as pulses\n";
  const std::vector<std::pair<std::string, std::string>> at_once{{"ZXFERRY_PROGRESS_AFTER_MS", "0"}};
  for (const std::vector<std::string>& args : {std::vector<std::string>{"convert", "take.wav", "-o", "back.tap", "-f"},
                                               std::vector<std::string>{"convert", "take.wav", "--to", "tzx", "-f"}}) {
    SCOPED_TRACE(args[2]);
    auto shown = run_on_terminal(dir, args, at_once);
    EXPECT_EQ(shown.status, 0) << shown.terminal;
    EXPECT_THAT(shown.terminal, HasSubstr("\r\033[K\r[#"));
    EXPECT_THAT(shown.terminal, HasSubstr("] take.wav 0:0"));
    // The bar is taken away before the summary is said.
    EXPECT_THAT(shown.terminal, HasSubstr("\r\033[K" + summary.substr(0, summary.size() - 1)));

    RunOptions options;
    options.environment = at_once;
    auto piped = run_program_in(dir, "zxferry", args, options);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, summary);
  }
  EXPECT_EQ(dir.read("back.tap"), TapBuilder().code("game", 32768, counting_bytes(300)).bytes());
}

TEST(ZxferryProgram, ExtractedNamesAreSafeAndNeverOverwrite) {
  TapBuilder tap;
  tap.code("../evil", 32768, counting_bytes(5)).code("-rf", 1, counting_bytes(6)).code("same", 2, counting_bytes(7));
  tap.code("same", 3, counting_bytes(8));
  TempDir dir;
  dir.write("t.tap", tap.bytes());
  dir.make_directory("out");
  dir.write("out/same.$C", as_bytes("keep"));
  auto run = run_program_in(dir, "zxferry", {"extract", "t.tap", "-d", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(dir.exists("out/_.._evil.$C"));
  EXPECT_TRUE(dir.exists("out/_-rf.$C"));
  EXPECT_EQ(text_of(dir.read("out/same.$C")), "keep");
  EXPECT_TRUE(dir.exists("out/same-1.$C"));
  EXPECT_TRUE(dir.exists("out/same-2.$C"));
  EXPECT_FALSE(dir.exists("evil.$C"));
  // The Hobeta file holds the tape file's header fields and data.
  ByteVector evil = dir.read("out/_.._evil.$C");
  ASSERT_EQ(evil.size(), 17u + 256u);
  EXPECT_EQ(evil[8], 'C');
  EXPECT_EQ(get_le16(evil, 9), 32768);
  EXPECT_EQ(get_le16(evil, 11), 5);
}

TEST(ZxferryProgram, AddAndRemoveEditADisk) {
  TempDir dir;
  dir.write("t.tap", mixed_tap());
  dir.write("raw.bin", counting_bytes(1000));
  auto made = run_program_in(dir, "zxferry", {"add", "new.trd", "t.tap", "--new"});
  ASSERT_EQ(made.status, 0) << made.err;
  auto raw = run_program_in(dir, "zxferry", {"add", "new.trd", "raw.bin", "--name", "rawfile", "--start", "30000"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  auto listed = run_program_in(dir, "zxferry", {"info", "--json", "new.trd"});
  auto doc = nlohmann::json::parse(listed.out);
  const auto files = doc["files"][0]["files"];
  ASSERT_GE(files.size(), 2u);
  EXPECT_EQ(files.back()["name"], "rawfile");
  EXPECT_EQ(files.back()["start"], 30000);
  EXPECT_EQ(files[0]["name"], "loader");
  EXPECT_EQ(files[0]["type"], "B");
  EXPECT_EQ(files[0]["autostart"], 10);

  auto removed = run_program_in(dir, "zxferry", {"remove", "new.trd", "loader"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  doc = nlohmann::json::parse(run_program_in(dir, "zxferry", {"info", "--json", "new.trd"}).out);
  EXPECT_EQ(doc["files"][0]["deleted_files"], 1);
  auto compacted = run_program_in(dir, "zxferry", {"remove", "new.trd", "rawfile", "--compact"});
  ASSERT_EQ(compacted.status, 0) << compacted.err;
  doc = nlohmann::json::parse(run_program_in(dir, "zxferry", {"info", "--json", "new.trd"}).out);
  EXPECT_EQ(doc["files"][0]["deleted_files"], 0);
  EXPECT_EQ(doc["files"][0]["files"].size(), files.size() - 2);

  auto missing = run_program_in(dir, "zxferry", {"remove", "new.trd", "nothere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("nothere: no such file"));
  auto again = run_program_in(dir, "zxferry", {"add", "new.trd", "t.tap", "--new"});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("exists; give --force to replace it"));
}

// Tape to disk and back, and disk to disk through every form.
TEST(ZxferryProgram, RoundTripsThroughTheDiskForms) {
  TempDir dir;
  // What a TR-DOS file can hold: a code header's second parameter is its length.
  TapBuilder tap;
  tap.header(tape::kProgram, "loader", 20, 10, 15).block(tape::kFlagData, counting_bytes(20));
  tap.header(tape::kCode, "screen", 6912, 16384, 6912).block(tape::kFlagData, counting_bytes(6912));
  dir.write("t.tap", tap.bytes());
  struct Road {
    const char* what;
    std::vector<std::vector<std::string>> steps;
    std::string last;
  } roads[] = {
      {"TAP to TRD to TAP", {{"t.tap", "-o", "a.trd"}, {"a.trd", "-o", "back.tap"}}, "back.tap"},
      {"TAP to SCL to TAP", {{"t.tap", "-o", "a.scl"}, {"a.scl", "-o", "back.tap"}}, "back.tap"},
      {"TAP to FDI to TRD to TAP", {{"t.tap", "-o", "a.fdi"}, {"a.fdi", "-o", "b.trd"}, {"b.trd", "-o", "back.tap"}},
       "back.tap"},
      {"TAP to Hobeta files to TRD to TAP", {{"t.tap", "-o", "hob", "--to", "hobeta"}}, ""},
  };
  for (const Road& road : roads) {
    if (road.last.empty()) continue;
    for (const auto& step : road.steps) {
      std::vector<std::string> args{"convert"};
      args.insert(args.end(), step.begin(), step.end());
      args.push_back("--force");
      auto run = run_program_in(dir, "zxferry", args);
      ASSERT_EQ(run.status, 0) << road.what << ": " << run.err;
    }
    EXPECT_TRUE(dir.read(road.last) == tap.bytes()) << road.what;
  }
  // Disk to disk: the image comes back byte for byte.
  ASSERT_EQ(run_program_in(dir, "zxferry", {"convert", "t.tap", "-o", "d.trd"}).status, 0);
  for (const char* form : {"scl", "fdi"}) {
    std::string middle = std::string("d.") + form;
    ASSERT_EQ(run_program_in(dir, "zxferry", {"convert", "d.trd", "-o", middle, "--force"}).status, 0) << form;
    auto back_trd = run_program_in(dir, "zxferry", {"convert", middle, "-o", "back.trd", "--force"});
    ASSERT_EQ(back_trd.status, 0) << form << ": " << back_trd.err;
    EXPECT_TRUE(dir.read("back.trd") == dir.read("d.trd")) << form;
  }
  // A directory of Hobeta files as target and as source.
  auto out = run_program_in(dir, "zxferry", {"convert", "t.tap", "--to", "hobeta", "-d", "hob"});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_TRUE(dir.exists("hob/loader.$B"));
  EXPECT_TRUE(dir.exists("hob/screen.$C"));
  auto back = run_program_in(dir, "zxferry", {"convert", "hob", "-o", "h.tap"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(dir.read("h.tap") == tap.bytes());
  ASSERT_EQ(run_program_in(dir, "zxferry", {"convert", "hob", "-o", "h.trd"}).status, 0);
  ASSERT_EQ(run_program_in(dir, "zxferry", {"convert", "h.trd", "--to", "hobeta", "-d", "hob2"}).status, 0);
  for (const char* name : {"loader.$B", "screen.$C"})
    EXPECT_TRUE(dir.read(std::string("hob/") + name) == dir.read(std::string("hob2/") + name)) << name;
}

// Where a classic program defines a conversion, zxferry writes its bytes: a TR-DOS
// image to one tape as quorra's single mode, the suite's FDI image to TRD as dornick,
// tape files to Hobeta files as joskin (the names differ by design).
TEST(ZxferryProgram, DiskConversionsEqualTheClassicPrograms) {
  TempDir dir;
  TapBuilder tap;
  tap.header(tape::kProgram, "loader", 20, 10, 15).block(tape::kFlagData, counting_bytes(20));
  tap.header(tape::kCode, "screen", 6912, 16384, 6912).block(tape::kFlagData, counting_bytes(6912));
  tap.header(tape::kNumberArray, "numbers", 16, 0x8100, 16).block(tape::kFlagData, counting_bytes(16));
  dir.write("t.tap", tap.bytes());
  ASSERT_EQ(run_program_in(dir, "zxferry", {"convert", "t.tap", "-o", "t.trd"}).status, 0);
  auto quorra = run_program_in(dir, "quorra", {"t.trd", "classic.tap"});
  ASSERT_EQ(quorra.status, 0) << quorra.out;
  auto ours = run_program_in(dir, "zxferry", {"convert", "t.trd", "-o", "ours.tap"});
  ASSERT_EQ(ours.status, 0) << ours.err;
  EXPECT_TRUE(dir.read("ours.tap") == dir.read("classic.tap"));

  dir.write("GAME.BIN", counting_bytes(1000, 3));
  for (const char* name : {"haskon.hdr", "corvane.hdr"}) {
    auto bytes = platform::read_whole_file(std::string(ZX_DATA_DIR) + "/" + name);
    ASSERT_TRUE(bytes) << name;
    dir.write(name, *bytes);
  }
  ASSERT_EQ(run_program_in(dir, "haskon", {"disk.fdi"}).status, 0);
  ASSERT_EQ(run_program_in(dir, "corvane", {"disk.fdi", "GAME.BIN"}).status, 0);
  ASSERT_EQ(run_program_in(dir, "dornick", {"disk.fdi", "classic.trd"}).status, 0);
  auto fdi = run_program_in(dir, "zxferry", {"convert", "disk.fdi", "-o", "ours.trd"});
  ASSERT_EQ(fdi.status, 0) << fdi.err;
  EXPECT_TRUE(dir.read("ours.trd") == dir.read("classic.trd"));

  dir.make_directory("tapes");
  dir.make_directory("hobeta");
  // joskin takes programs and code only.
  TapBuilder files;
  files.header(tape::kProgram, "loader", 20, 10, 15).block(tape::kFlagData, counting_bytes(20));
  files.code("screen", 16384, counting_bytes(6912));
  dir.write("tapes/t.tap", files.bytes());
  dir.write("files.tap", files.bytes());
  RunOptions answers;
  answers.stdin_text = "tapes\nhobeta\n";
  ASSERT_EQ(run_program_in(dir, "joskin", {}, answers).status, 0);
  ASSERT_EQ(run_program_in(dir, "zxferry", {"extract", "files.tap", "-d", "ferry"}).status, 0);
  std::vector<ByteVector> classic_files, our_files;
  for (const auto& [name, bytes] : dir.files()) {
    if (name.rfind("hobeta/", 0) == 0) classic_files.push_back(bytes);
    if (name.rfind("ferry/", 0) == 0) our_files.push_back(bytes);
  }
  ASSERT_EQ(classic_files.size(), 2u);
  // Bodies equal, and headers but for the name field.
  // (the name and the checksum over it left out), each classic file matching one of ours.
  auto without_name = [](ByteVector f) {
    std::fill_n(f.begin(), 8, Byte{0});
    f[15] = 0;
    f[16] = 0;
    return f;
  };
  ASSERT_EQ(our_files.size(), classic_files.size());
  for (const ByteVector& classic_file : classic_files) {
    bool matched = false;
    for (ByteVector& ours_file : our_files) {
      if (!ours_file.empty() && without_name(ours_file) == without_name(classic_file)) {
        ours_file.clear();
        matched = true;
        break;
      }
    }
    EXPECT_TRUE(matched) << "a Hobeta file of joskin's has no equal among ours (type " << classic_file[8] << ")";
  }
}

// scl2trd makes of our SCL a TRD with our files; listbasic lists our BASIC program after
// it went through a disk and back.
TEST(ZxferryProgram, PeersReadOurScl) {
  TempDir dir;
  ASSERT_EQ(run_command_in(dir, {"sh", "-c", "command -v scl2trd && command -v listbasic"}).status, 0)
      << "install fuse-emulator-utils";
  // 10 PRINT "HI"
  const ByteVector program{0x00, 0x0A, 0x06, 0x00, 0xF5, 0x22, 0x48, 0x49, 0x22, 0x0D};
  TapBuilder tap;
  tap.header(tape::kProgram, "hello", static_cast<std::uint16_t>(program.size()), 10,
             static_cast<std::uint16_t>(program.size()))
      .block(tape::kFlagData, program);
  tap.header(tape::kCode, "screen", 6912, 16384, 6912).block(tape::kFlagData, counting_bytes(6912));
  dir.write("t.tap", tap.bytes());
  ASSERT_EQ(run_program_in(dir, "zxferry", {"convert", "t.tap", "-o", "a.scl"}).status, 0);
  auto peer = run_command_in(dir, {"scl2trd", "a.scl", "peer.trd"});
  ASSERT_EQ(peer.status, 0) << peer.err;
  ASSERT_EQ(run_program_in(dir, "zxferry", {"convert", "a.scl", "-o", "ours.trd"}).status, 0);
  auto files_of = [&](const char* image) {
    auto doc = nlohmann::json::parse(run_program_in(dir, "zxferry", {"info", "--json", image}).out);
    return doc["files"][0]["files"];
  };
  EXPECT_EQ(files_of("peer.trd"), files_of("ours.trd"));
  ASSERT_EQ(run_program_in(dir, "zxferry", {"convert", "peer.trd", "-o", "back.tap"}).status, 0);
  auto listing = run_command_in(dir, {"listbasic", "back.tap"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_THAT(listing.out, HasSubstr("10 PRINT \"HI\""));
}

// Archive members come out as the classic extractor writes them, byte for byte.
TEST(ZxferryProgram, ArchiveMembersEqualTheClassicExtractorsFiles) {
  using namespace zx::archive::testkit;
  ByteVector basic = counting_bytes(300, 5);
  append_bytes(basic, ByteVector{0x80, 0xAA, 10, 0});
  std::vector<MemberSpec> members{stored_member("GAME", 'C', counting_bytes(700)),
                                  imploded_member("prog", 'B', basic, false),
                                  imploded_member("notes", 'C', as_bytes(std::string(3000, 'a') + "text"), true)};
  TempDir dir;
  dir.write("game.$Z", single_volume_archive("ARCHIVE", archive_stream(members)));
  auto classic = run_program_in(dir, "kelvar", {"game"});
  ASSERT_EQ(classic.status, 0) << classic.out;
  auto ours = run_program_in(dir, "zxferry", {"extract", "game.$Z", "-d", "out"});
  ASSERT_EQ(ours.status, 0) << ours.err;
  for (const char* name : {"GAME.$C", "prog.$B", "notes.$C"}) {
    ASSERT_TRUE(dir.exists(name)) << name;
    ASSERT_TRUE(dir.exists(std::string("out/") + name)) << name << ": " << ours.out;
    EXPECT_TRUE(dir.read(name) == dir.read(std::string("out/") + name)) << name;
  }
  auto info = run_program_in(dir, "zxferry", {"info", "game.$Z"});
  EXPECT_THAT(info.out, HasSubstr("game.$Z: archive (certain)"));
  EXPECT_THAT(info.out, HasSubstr("prog     B length 300"));

  // A member that cannot be unpacked is left out of a conversion with its own reason.
  std::vector<MemberSpec> wrong = members;
  wrong[1].header.crc ^= 1;
  dir.write("wrong.$Z", single_volume_archive("ARCHIVE", archive_stream(wrong)));
  auto crc = run_program_in(dir, "zxferry", {"convert", "wrong.$Z", "--to", "trd", "-o", "wrong.trd"});
  EXPECT_EQ(crc.status, 0) << crc.err;
  EXPECT_THAT(crc.err, HasSubstr("wrong.$Z: warning: prog     B: fails its CRC check; left out"));
  RunOptions no_memory;
  no_memory.environment = {{"ZXFERRY_MEMORY_BUDGET", "1"}};
  auto memory = run_program_in(dir, "zxferry", {"convert", "game.$Z", "--to", "trd", "-o", "memory.trd"}, no_memory);
  EXPECT_THAT(memory.err, HasSubstr("game.$Z: warning: prog     B: no memory to unpack it; left out"));
  EXPECT_THAT(memory.err, Not(HasSubstr("corrupted")));

  // A chain of volumes, read from its first.
  std::vector<MemberSpec> big{stored_member("one", 'C', counting_bytes(60000)),
                              stored_member("two", 'C', counting_bytes(50000, 7))};
  TempDir chain_dir;
  auto chain = multi_volume_archive("CHAIN", archive_stream(big));
  ASSERT_GE(chain.size(), 2u);
  for (std::size_t i = 0; i < chain.size(); ++i) chain_dir.write("big.$Z" + std::to_string(i), chain[i]);
  ASSERT_EQ(run_program_in(chain_dir, "kelvar", {"big"}).status, 0);
  auto from_chain = run_program_in(chain_dir, "zxferry", {"extract", "big.$Z0", "-d", "out"});
  ASSERT_EQ(from_chain.status, 0) << from_chain.err;
  for (const char* name : {"one.$C", "two.$C"})
    EXPECT_TRUE(chain_dir.read(name) == chain_dir.read(std::string("out/") + name)) << name;
}

}  // namespace
}  // namespace zx::ferry
