// Unit tests of the zxferry library: recognition, tape reading with loops and
// generalized data, names, safe outputs and ordered batches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hobeta/hobeta.h"
#include "platform/program.h"
#include "tape/tape_blocks.h"
#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"
#include "trdos/disk_files.h"
#include "trdos/volume.h"
#include "zxferry/batch.h"
#include "zxferry/info.h"
#include "zxferry/names.h"
#include "zxferry/file_system.h"
#include "zxferry/recognise.h"
#include "zxferry/report.h"

namespace zx::ferry {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using tape::testing::counting_bytes;
using tape::testing::tap_data;
using tape::testing::TapBuilder;
using tape::testing::TzxBuilder;
using zx::testing::TempDir;

// A blank screen: an empty bitmap and black ink on white paper.
ByteVector blank_screen() {
  ByteVector bytes(6912, 0x38);
  std::fill_n(bytes.begin(), 6144, Byte{0});
  return bytes;
}

ByteVector screen_with_header() {
  ByteVector bytes{3, 0x00, 0x1B, 0x00, 0x40};
  append_bytes(bytes, blank_screen());
  return bytes;
}

ByteVector bmp_file() {
  ByteVector b{'B', 'M'};
  append_le32(b, 62 + 8);
  append_le32(b, 0);
  append_le32(b, 62);
  append_le32(b, 40);
  append_le32(b, 8);
  append_le32(b, 8);
  append_le16(b, 1);
  append_le16(b, 1);
  b.resize(62 + 8, 0);
  return b;
}

ByteVector pcx_file() {
  ByteVector b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  put_le16(b, 8, 15);
  put_le16(b, 10, 9);
  b[65] = 1;
  append_bytes(b, counting_bytes(16));
  return b;
}

ByteVector trd_image() {
  trdos::Disk disk = trdos::new_disk(trdos::kDiskType80x2, "LABEL");
  EXPECT_TRUE(trdos::add_file(disk, trdos::make_code_file("game", 32768, counting_bytes(700))));
  auto bytes = trdos::write_trd(disk);
  return bytes ? *bytes : ByteVector{};
}

ByteVector scl_image() {
  trdos::Disk disk = trdos::new_disk(trdos::kDiskType80x2);
  EXPECT_TRUE(trdos::add_file(disk, trdos::make_code_file("game", 32768, counting_bytes(300))));
  auto written = trdos::write_scl(disk);
  return written ? written->bytes : ByteVector{};
}

ByteVector tzx_cut_in_block_seven() {
  TzxBuilder tzx;
  for (int i = 0; i < 6; ++i) tzx.standard(tap_data(0xFF, counting_bytes(5)));
  tzx.standard(tap_data(0xFF, counting_bytes(50)));
  const ByteVector& bytes = tzx.bytes();
  return ByteVector(bytes.begin(), bytes.end() - 20);
}

TEST(Recognition, EveryKindIsRecognisedByItsContent) {
  const ByteVector hobeta = hobeta::make_hobeta_file(trdos::make_name("game"), 'C', 32768, 300, counting_bytes(300));
  ByteVector archive = hobeta::make_hobeta_file(trdos::make_name("pack"), 'Z', 0x5049, 22, ByteVector(22, 0));
  ByteVector png(40, 0);
  const Byte signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::copy(std::begin(signature), std::end(signature), png.begin());
  struct Case {
    const char* what;
    ByteVector bytes;
    const char* name;  // the extensions are wrong on purpose: content decides
    Format format;
    Sureness sureness;
  } cases[] = {
      {"TZX", TzxBuilder().standard(tap_data(0, counting_bytes(17))).loop_start(2).loop_end().bytes(), "a.bin",
       Format::tzx, Sureness::certain},
      {"TAP with good checksums", TapBuilder().code("x", 1, counting_bytes(10)).bytes(), "a.bin", Format::tap,
       Sureness::certain},
      {"TAP with a bad checksum", TapBuilder().code("x", 1, counting_bytes(10)).raw(ByteVector{3, 0, 0xFF, 1, 7}).bytes(),
       "a.bin", Format::tap, Sureness::likely},
      {"TRD", trd_image(), "a.bin", Format::trd, Sureness::certain},
      {"SCL", scl_image(), "a.bin", Format::scl, Sureness::certain},
      {"Hobeta", hobeta, "a.bin", Format::hobeta, Sureness::certain},
      {"archive volume", archive, "a.bin", Format::archive, Sureness::certain},
      {"screen behind a code header", screen_with_header(), "a.bin", Format::scr, Sureness::likely},
      {"screen by its size", blank_screen(), "a.bin", Format::scr, Sureness::weak},
      {"BMP", bmp_file(), "a.bin", Format::bmp, Sureness::certain},
      {"PCX", pcx_file(), "a.bin", Format::pcx, Sureness::likely},
      {"PNG", png, "a.bin", Format::png, Sureness::certain},
  };
  for (const auto& c : cases) {
    Identification id = identify(c.bytes, c.name);
    EXPECT_TRUE(id.recognised) << c.what << ": " << id.best.reason;
    EXPECT_EQ(id.best.format, c.format) << c.what << ": " << format_name(id.best.format);
    EXPECT_EQ(id.best.sureness, c.sureness) << c.what << ": " << id.best.reason;
  }
}

TEST(Recognition, NearMissesAreNotRecognisedAndSayWhy) {
  ByteVector bad_bmp{'B', 'M', 1, 2};
  struct Case {
    const char* what;
    ByteVector bytes;
    std::string guess;
    std::string reason;
  } cases[] = {
      {"TZX cut in its seventh block", tzx_cut_in_block_seven(), "tzx",
       "TZX signature but block 7 (ID 0x10) at offset 82 runs past the end: its body needs 56 bytes, 36 remain"},
      {"BMP signature only", bad_bmp, "bmp", "BMP signature but its headers are cut short"},
      {"nothing at all", ByteVector{1, 2}, "", "no format of the suite fits its bytes"},
  };
  for (const auto& c : cases) {
    Identification id = identify(c.bytes, "x");
    EXPECT_FALSE(id.recognised) << c.what;
    if (!c.guess.empty()) {
      EXPECT_EQ(format_name(id.best.format), c.guess) << c.what;
    }
    EXPECT_EQ(id.best.reason, c.reason) << c.what;
  }
}

// A 6144-byte file is a bitmap by size; a SCR name keeps it so, and it is still only weak.
TEST(Recognition, ExtensionOnlyBreaksTies) {
  ByteVector tap = TapBuilder().code("x", 1, counting_bytes(6144 - 21 - 2 - 2)).bytes();
  ASSERT_EQ(tap.size(), 6144u);
  // Content that is a certain TAP wins over the screen's size whatever the name says.
  EXPECT_EQ(identify(tap, "pic.scr").best.format, Format::tap);
  EXPECT_FALSE(identify(tap, "pic.scr").by_extension);
}

TEST(TapeBlocks, LoopsAreWrittenOnceUnlessExpanded) {
  const ByteVector a = tap_data(0xFF, counting_bytes(3));
  const ByteVector b = tap_data(0xFF, counting_bytes(4, 9));
  ByteVector tzx = TzxBuilder().standard(a).loop_start(3).standard(b).loop_end().bytes();
  auto once = tape::read_tzx_blocks(tzx);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->blocks.size(), 2u);
  ASSERT_EQ(once->warnings.size(), 1u);
  EXPECT_EQ(once->warnings[0].block, 2u);
  EXPECT_EQ(once->warnings[0].text, "loop of 3 repetitions written once (--expand-loops repeats it)");

  tape::TzxReadOptions expand;
  expand.expand_loops = true;
  auto three = tape::read_tzx_blocks(tzx, expand);
  ASSERT_TRUE(three);
  std::vector<std::size_t> numbers;
  for (const auto& block : three->blocks) numbers.push_back(block.number);
  EXPECT_THAT(numbers, ElementsAre(1u, 3u, 3u, 3u));
  EXPECT_TRUE(three->warnings.empty());

  expand.expansion_limit = 10;
  auto limited = tape::read_tzx_blocks(tzx, expand);
  ASSERT_FALSE(limited);
  EXPECT_THAT(limited.error(), HasSubstr("the loop at block 2 expands beyond 10 bytes"));
}

TEST(TapeBlocks, GeneralizedDataBecomesATapeBlockOrAWarning) {
  const ByteVector data = tap_data(0xFF, counting_bytes(30));
  TzxBuilder tzx;
  tzx.generalized(data, 600, 1200).generalized_with(data, {{0, {855}}, {0, {1710}}}, 1, data.size() * 8, false);
  auto read = tape::read_tzx_blocks(tzx.bytes());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->blocks.size(), 1u);
  EXPECT_THAT(read->blocks[0].data, ElementsAreArray(data));
  ASSERT_EQ(read->warnings.size(), 1u);
  EXPECT_EQ(read->warnings[0].block, 2u);
  EXPECT_EQ(read->warnings[0].text,
            "generalized data block (ID 0x19) not converted: its data symbols are not two pulses each");
}

TEST(TapeBlocks, WhatTapCannotHoldIsNamedWithItsPlace) {
  TzxBuilder tzx;
  tzx.text("hi").pure_tone().turbo(tap_data(0xFF, counting_bytes(2))).call({1}).csw(4).unknown(0x7E, 1);
  auto read = tape::read_tzx_blocks(tzx.bytes());
  ASSERT_TRUE(read);
  std::vector<std::pair<std::size_t, std::string>> got;
  for (const auto& w : read->warnings) got.emplace_back(w.block, w.text);
  EXPECT_THAT(got, ElementsAre(
                       std::pair<std::size_t, std::string>{2, "pure tone block (ID 0x12) holds a signal, not data: not converted"},
                       std::pair<std::size_t, std::string>{3, "turbo speed data block (ID 0x11) converted; its timing is lost"},
                       std::pair<std::size_t, std::string>{4, "call sequence block (ID 0x26) changes the order of play; the blocks are taken in file order"},
                       std::pair<std::size_t, std::string>{5, "CSW recording block (ID 0x18) holds a signal, not data: not converted"},
                       std::pair<std::size_t, std::string>{6, "unknown block (ID 0x7E) of unknown kind: passed over by its length"}));
}

TEST(Names, NamesFromInsideFilesAreMadeSafe) {
  struct Case {
    std::string raw;
    std::string safe;
  } cases[] = {
      {"game    ", "game"},
      {"../etc/x", "_.._etc_x"},
      {"a\\b", "a_b"},
      {std::string("a\0b", 3), "a_b"},
      {"\x01\x7F\xC8z", "___z"},
      {"-rf", "_-rf"},
      {".hidden", "_.hidden"},
      {"        ", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_name(c.raw), c.safe) << c.raw;
}

TEST(Output, ExistingFilesNeedForceAndLinksAreFollowed) {
  TempDir dir;
  FileSystem& files = system_files();
  const ByteVector one{1}, two{2, 2};
  OutputOptions keep{false, nullptr};
  OutputOptions force{true, nullptr};
  ASSERT_TRUE(files.write_output(dir.file("out"), {one}, keep));
  auto again = files.write_output(dir.file("out"), {two}, keep);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "exists; give --force to replace it");
  EXPECT_EQ(dir.read("out"), one);
  ASSERT_TRUE(files.write_output(dir.file("out"), {two}, force));
  EXPECT_EQ(dir.read("out"), two);

  // Through a link: the real file changes, the link stays a link.
  ASSERT_EQ(::symlink("out", dir.file("link").c_str()), 0);
  ASSERT_TRUE(files.write_output(dir.file("link"), {one}, force));
  struct stat st {};
  ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.read("out"), one);

  // Never a temporary file left behind.
  EXPECT_EQ(dir.files().size(), 1u);  // out (the link is not a regular file)
}

// The content a writer puts into the output's file itself: a header left blank, the body,
// then the header filled in, as a sound library does.
Status<std::string> header_after_body(int fd) {
  const Byte blank[2] = {0, 0};
  const Byte body[3] = {7, 8, 9};
  const Byte header[2] = {3, 0};
  if (::write(fd, blank, 2) != 2 || ::write(fd, body, 3) != 3) return fail(std::string("cannot write"));
  if (::lseek(fd, 0, SEEK_SET) != 0 || ::write(fd, header, 2) != 2) return fail(std::string("cannot seek back"));
  return {};
}

TEST(Output, AWriterFillsTheReplacementFileWhichAppearsOnlyWhenItSucceeds) {
  TempDir dir;
  FileSystem& files = system_files();
  const OutputOptions keep{false, nullptr};
  const OutputOptions force{true, nullptr};
  ASSERT_TRUE(files.write_output_with(dir.file("out"), header_after_body, keep));
  EXPECT_EQ(dir.read("out"), (ByteVector{3, 0, 7, 8, 9}));

  // An existing target without --force is refused before the writer runs.
  bool ran = false;
  auto refused = files.write_output_with(
      dir.file("out"), [&](int) -> Status<std::string> { ran = true; return {}; }, keep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "exists; give --force to replace it");
  EXPECT_FALSE(ran);

  // A writer that fails halfway leaves the old file as it was, and no temporary file;
  // so does one that fails on a new name.
  auto halfway = [](int fd) -> Status<std::string> {
    const Byte some[4] = {1, 1, 1, 1};
    if (::write(fd, some, 4) != 4) return fail(std::string("cannot write"));
    return fail(std::string("the tape ends too soon"));
  };
  for (const char* target : {"out", "new"}) {
    auto failed = files.write_output_with(dir.file(target), halfway, force);
    ASSERT_FALSE(failed) << target;
    EXPECT_EQ(failed.error(), "the tape ends too soon") << target;
  }
  EXPECT_EQ(dir.read("out"), (ByteVector{3, 0, 7, 8, 9}));
  const zx::testing::Files left = dir.files();
  EXPECT_EQ(left.size(), 1u);
  EXPECT_EQ(left.count("out"), 1u);
}

TEST(Output, NonRegularTargetsAndInputsAreRefused) {
  TempDir dir;
  FileSystem& files = system_files();
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  dir.make_directory("sub");
  dir.write("input", ByteVector{9});
  const Identities sources = identities_of(files, {dir.file("input"), dir.file("missing"), "-"});
  ASSERT_EQ(sources.size(), 1u);
  OutputOptions force{true, &sources};
  const ByteVector one{1};
  for (const char* target : {"fifo", "sub"}) {
    auto r = files.write_output(dir.file(target), {one}, force);
    ASSERT_FALSE(r) << target;
    EXPECT_EQ(r.error(), "exists and is not a regular file; not replaced") << target;
  }
  ASSERT_EQ(::symlink("input", dir.file("alias").c_str()), 0);
  auto r = files.write_output(dir.file("alias"), {one}, force);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "is one of the inputs; not replaced");
  EXPECT_EQ(dir.read("input"), ByteVector{9});
}

TEST(Output, NewFilesInADirectoryNeverReplaceAnythingNorFollowLinks) {
  TempDir dir;
  TempDir outside;
  dir.write("game.$C", ByteVector{1});
  ASSERT_EQ(::symlink((outside.path() + "/target").c_str(), dir.file("link.$C").c_str()), 0);
  auto written = system_files().write_new_files(
      dir.path(), {{"game.$C", ByteVector{2}}, {"game.$C", ByteVector{3}}, {"link.$C", ByteVector{4}}});
  ASSERT_TRUE(written);
  ASSERT_EQ(written->size(), 3u);
  const auto& first = (*written)[0];
  const auto& second = (*written)[1];
  const auto& linked = (*written)[2];
  ASSERT_TRUE(first && second && linked);
  EXPECT_EQ(*first, "game-1.$C");
  EXPECT_EQ(*second, "game-2.$C");
  EXPECT_EQ(*linked, "link-1.$C");
  EXPECT_EQ(dir.read("game.$C"), ByteVector{1});
  EXPECT_EQ(dir.read("game-2.$C"), ByteVector{3});
  EXPECT_FALSE(outside.exists("target"));
}

// A signal that ends the program while a file is being written into a directory leaves
// no temporary file there. The child writes large files one after another, so that one
// is nearly always half written; the signal is sent once a temporary file is seen.
TEST(SafeOutput, SignalLeavesNoTemporaryInTheDirectory) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir dir;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::prepare_removal_on_signal();
      const std::vector<NamedFile> big{{"big.$C", ByteVector(std::size_t{32} << 20, 0x5A)}};
      for (int i = 0; i < 1000; ++i) {
        auto written = system_files().write_new_files(dir.path(), big);
        if (!written || !written->front()) break;
        // Keep the directory small: only the file being written counts.
        std::filesystem::remove(dir.file("big.$C"));
      }
      ::_exit(3);
    }
    auto temporaries = [&] {
      std::size_t count = 0;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with(".zxferry-")) ++count;
      return count;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (temporaries() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_EQ(::kill(child, signal_number), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number << " came too late: the child ended itself";
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(temporaries(), 0u) << "signal " << signal_number;
  }
}

TEST(Batch, ResultsComeInInputOrderWhateverTheFinishingOrder) {
  const std::size_t count = 40;
  std::vector<std::size_t> delivered;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  run_in_order(
      count, 4,
      [&](std::size_t i) {
        int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds((count - i) % 7));
        --running;
      },
      [&](std::size_t i) { delivered.push_back(i); }, [](std::size_t, std::size_t) {});
  std::vector<std::size_t> expected(count);
  for (std::size_t i = 0; i < count; ++i) expected[i] = i;
  EXPECT_EQ(delivered, expected);
  EXPECT_GT(most.load(), 1);  // the jobs did run side by side
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // a sanitizer's shadow memory does not fit an address-space limit
#else
constexpr bool kSanitized = false;
#endif

// Under a memory limit the system starts only some of the threads asked for: the run goes
// on with those, every job done and delivered in order.
// Under an address-space limit with room for a few threads' stacks: every job done and
// delivered in order (exit 0), or the run ended by an uncaught exception.
[[noreturn]] void run_many_threads_under_a_memory_limit() {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
  struct rlimit limit {};
  limit.rlim_cur = room;
  limit.rlim_max = room;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  constexpr std::size_t kCount = 3000;
  std::size_t expected = 0;
  bool in_order = true;
  run_in_order(
      kCount, 1000, [](std::size_t) {}, [&](std::size_t i) { in_order = in_order && i == expected++; },
      [](std::size_t, std::size_t) {});
  std::_Exit(in_order && expected == kCount ? 0 : 4);
}

// Under a memory limit the system starts only some of the threads asked for: the run goes
// on with those.
TEST(Batch, RunsWithTheThreadsThatCouldBeStarted) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit cannot hold a sanitizer's shadow memory";
  EXPECT_EXIT(run_many_threads_under_a_memory_limit(), ::testing::ExitedWithCode(0), "");
}

TEST(Info, TapeDescriptionHasTheDocumentedFields) {
  TapBuilder tap;
  tap.header(tape::kProgram, "loader", 20, 10, 15).block(0xFF, counting_bytes(20));
  TzxBuilder tzx;
  tzx.standard(ByteSpan(tap.bytes()).subspan(2, 19), 500).loop_start(4).generalized(tap_data(0xFF, counting_bytes(3)));
  auto file = describe_file("t.tzx", tzx.bytes());
  EXPECT_EQ(file["format"], "tzx");
  EXPECT_EQ(file["sureness"], "certain");
  EXPECT_EQ(file["revision"], "1.01");
  ASSERT_EQ(file["blocks"].size(), 3u);
  const auto& header = file["blocks"][0];
  EXPECT_EQ(header["number"], 1);
  EXPECT_EQ(header["offset"], 10);
  EXPECT_EQ(header["id"], 0x10);
  EXPECT_EQ(header["kind"], "standard speed data");
  EXPECT_EQ(header["pause"], 500);
  EXPECT_EQ(header["flag"], 0);
  EXPECT_EQ(header["checksum"], "good");
  EXPECT_EQ(header["data_length"], 19);
  EXPECT_EQ(header["header"]["type"], "program");
  EXPECT_EQ(header["header"]["name"], "loader    ");
  EXPECT_EQ(header["header"]["autostart"], 10);
  EXPECT_EQ(header["header"]["program_length"], 15);
  EXPECT_EQ(file["blocks"][1]["repetitions"], 4);
  EXPECT_EQ(file["blocks"][2]["decoded"], true);
  EXPECT_EQ(file["blocks"][2]["data_length"], 5);
  EXPECT_THAT(render_text(file), HasSubstr("header program \"loader    \" length 20 autostart line 10"));
}

TEST(Info, DiskDescriptionListsTheCatalogue) {
  auto file = describe_file("d.trd", trd_image());
  EXPECT_EQ(file["format"], "trd");
  EXPECT_EQ(file["cylinders"], 80);
  EXPECT_EQ(file["sides"], 2);
  EXPECT_EQ(file["label"], "LABEL   ");
  EXPECT_EQ(file["deleted_files"], 0);
  EXPECT_EQ(file["free_sectors"], 2544 - 3);
  ASSERT_EQ(file["files"].size(), 1u);
  EXPECT_EQ(file["files"][0]["name"], "game");
  EXPECT_EQ(file["files"][0]["type"], "C");
  EXPECT_EQ(file["files"][0]["start"], 32768);
  EXPECT_EQ(file["files"][0]["length"], 700);
  EXPECT_EQ(file["files"][0]["sectors"], 3);
  EXPECT_EQ(file["files"][0]["track"], 1);
  EXPECT_EQ(file["files"][0]["sector"], 0);
}

// Fields inside a TZX block that contradict each other lower the sureness, and the
// reason names the block and what disagrees.
TEST(Recognise, TzxBlocksAtOddsWithThemselvesAreNotCertain) {
  using Builder = tape::testing::TzxBuilder;
  const ByteVector data = counting_bytes(4);
  ByteVector long_archive_info;  // length field 10, one text of 3 bytes (6 in all), 4 spare bytes
  for (Byte b : {Byte{10}, Byte{0}, Byte{1}, Byte{0}, Byte{3}, Byte{'a'}, Byte{'b'}, Byte{'c'}, Byte{0}, Byte{0},
                 Byte{0}, Byte{0}})
    long_archive_info.push_back(b);
  ByteVector short_archive_info;  // length field 4: count 1, a text of 9 bytes that is cut
  for (Byte b : {Byte{4}, Byte{0}, Byte{1}, Byte{0}, Byte{9}, Byte{'a'}}) short_archive_info.push_back(b);
  const std::vector<Builder::GeneralizedSymbol> symbols{{0, {855, 855}}, {0, {1710, 1710}}};
  struct Row {
    const char* what;
    ByteVector tzx;
    Sureness sureness;
    std::string reason;  // part of it
  };
  const std::vector<Row> rows{
      {"archive info whose texts fill its length", Builder(1, 20).archive_info("Game").standard(data).bytes(),
       Sureness::certain, ""},
      {"archive info longer than its texts",
       Builder(1, 20).id(tape::kTzxArchiveInfo).raw(long_archive_info).standard(data).bytes(), Sureness::likely,
       "block 1 (archive info): its length field says 10 bytes but its 1 texts take 6"},
      {"archive info whose texts run past its length",
       Builder(1, 20).id(tape::kTzxArchiveInfo).raw(short_archive_info).standard(data).bytes(), Sureness::likely,
       "its length field says 4 bytes but its 1 texts take 12"},
      {"generalized data whose symbols fill it", Builder(1, 20).generalized(data).bytes(), Sureness::certain, ""},
      {"generalized data that claims more symbols than it holds",
       Builder(1, 20).generalized_with(data, symbols, 2, data.size() * 8 + 64, true).bytes(), Sureness::likely,
       "block 1 (generali"},
  };
  for (const Row& row : rows) {
    Identification id = identify(row.tzx, "t.tzx");
    ASSERT_TRUE(id.recognised) << row.what;
    EXPECT_EQ(id.best.format, Format::tzx) << row.what;
    EXPECT_EQ(id.best.sureness, row.sureness) << row.what << ": " << id.best.reason;
    EXPECT_THAT(id.best.reason, HasSubstr(row.reason)) << row.what;
  }
}

// A system sector at odds with its catalogue: the stored fields say what is stored, the
// counted ones what the catalogue gives, and the geometry follows the type zxferry takes.
TEST(Info, DiskStoredFieldsAreKeptApartFromCountedOnes) {
  ByteVector image = trd_image();
  const std::size_t info = trdos::kSysInfoOffset;
  image[info + trdos::kSysSidesOffset] = 0x42;  // no TR-DOS disk type
  image[info + trdos::kSysFilesOffset] = 7;
  image[info + trdos::kSysSpaceOffset] = 0x34;  // free sectors, little-endian
  image[info + trdos::kSysSpaceOffset + 1] = 0x12;
  image[info + trdos::kSysDelfilesOffset] = 5;
  auto file = describe_file("d.trd", image);
  EXPECT_EQ(file["disk_type"], 0x42);
  EXPECT_EQ(file["disk_type_used"], trdos::kDiskType80x2);
  EXPECT_EQ(file["files_stored"], 7);
  EXPECT_EQ(file["free_sectors"], 0x1234);
  EXPECT_EQ(file["free_sectors_counted"], 2544 - 3);
  EXPECT_EQ(file["deleted_files"], 5);
  EXPECT_EQ(file["deleted_files_counted"], 0);

  // An SCL image has no system sector: only the counted values.
  auto from_scl = describe_file("d.scl", scl_image());
  EXPECT_FALSE(from_scl.contains("free_sectors"));
  EXPECT_EQ(from_scl["free_sectors_counted"], 2544 - 2);
}

}  // namespace
}  // namespace zx::ferry

namespace zx {

// ---- Names and paths shown on a terminal ----

TEST(ShownText, ControlBytesAndInvalidUtf8AreEscapedValidTextIsKept) {
  struct Case {
    const char* what;
    std::string raw;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain name", "GAME.tap", "GAME.tap"},
      {"cursor move from a tape name", std::string("\x11\x05Hi", 4), "\\x11\\x05Hi"},
      {"NUL, newline, escape and DEL", std::string("a\0b\n\x1B[2J\x7F", 9), "a\\x00b\\x0A\\x1B[2J\\x7F"},
      {"backslash kept", "dir\\name", "dir\\name"},
      {"two- and three-byte UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"four-byte UTF-8 kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"C1 control escaped byte by byte", "a\xC2\x9B" "b", "a\\xC2\\x9Bb"},
      {"first character past C1 kept", "\xC2\xA0", "\xC2\xA0"},
      {"Latin-1 byte alone", "caf\xE9", "caf\\xE9"},
      {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"encoded surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"truncated sequence at the end", "ab\xE2\x82", "ab\\xE2\\x82"},
      {"stray continuation byte", "\x80x", "\\x80x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ferry::shown_text(c.raw), c.shown) << c.what;
}

TEST(ShownText, MessagesEscapeTheNameAndTheMessage) {
  ferry::Outcome o;
  o.fail(std::string("bad\x1B]0;x\x07.tap"), "cannot be read: \x9B");
  o.warn("a\rb", "name \"\x11\x05\" changed");
  ASSERT_EQ(o.messages().size(), 2u);
  EXPECT_EQ(o.messages()[0], "bad\\x1B]0;x\\x07.tap: cannot be read: \\x9B");
  EXPECT_EQ(o.messages()[1], "a\\x0Db: warning: name \"\\x11\\x05\" changed");
  EXPECT_TRUE(o.failed());
}

TEST(ShownText, InfoTextEscapesThePath) {
  const std::string path = std::string("\x1B[31mred\xFF.scr");
  const std::string text = ferry::render_text(ferry::describe_file(path, ByteVector(6912, 0)));
  EXPECT_EQ(text.rfind("\\x1B[31mred\\xFF.scr: ", 0), 0u) << text;
  EXPECT_EQ(text.find('\x1B'), std::string::npos);
}

TEST(JsonNames, AnInvalidUtf8PathIsReplacedAndKeptExactlyInHex) {
  nlohmann::json doc;
  doc["files"] = nlohmann::json::array();
  doc["files"].push_back(ferry::describe_file(std::string("a\xFF\xC3\xA9.scr"), ByteVector(6912, 0)));
  doc["files"].push_back(ferry::describe_unreadable("ok.tap", "No such file"));
  doc["list"] = {std::string("x\x80"), "fine"};
  ferry::make_json_safe(doc);
  std::string dumped;
  ASSERT_NO_THROW(dumped = doc.dump(2));
  const nlohmann::json back = nlohmann::json::parse(dumped);
  EXPECT_EQ(back["files"][0]["path"], "a\xEF\xBF\xBD\xC3\xA9.scr");
  EXPECT_EQ(back["files"][0]["path_bytes"], "61ffc3a92e736372");
  EXPECT_EQ(back["files"][1]["path"], "ok.tap");
  EXPECT_FALSE(back["files"][1].contains("path_bytes"));
  EXPECT_EQ(back["list"][0], "x\xEF\xBF\xBD");
  EXPECT_EQ(back["list"][1], "fine");
}

}  // namespace zx
