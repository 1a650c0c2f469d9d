// zxferry info through the library: what an unreadable file says, how a listing reaches
// the report (in pieces as it is described, in input order whatever the threads), and
// that describing an FDI image stays linear in its tracks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tape/tests/tape_builder.h"
#include "tape/tzx.h"
#include "testing/program_runner.h"
#include "zxferry/commands.h"
#include "zxferry/info.h"
#include "zxferry/tests/system_files_but.h"

namespace zx::ferry {
namespace {

using ::testing::HasSubstr;
using tape::testing::counting_bytes;
using tape::testing::TapBuilder;
using tape::testing::TzxBuilder;
using zx::testing::TempDir;

// The system's files, but an input named in errors fails to be read with its message.
class UnreadableFiles final : public SystemFilesBut {
 public:
  std::map<std::string, std::string> errors;

  Result<InputFile, std::string> open_input(const std::string& path) override {
    if (auto e = errors.find(path); e != errors.end()) return fail(e->second);
    return system_files().open_input(path);
  }
};

InfoArgs info_of(std::vector<std::string> files, bool json, unsigned jobs = 1) {
  InfoArgs args;
  args.files = std::move(files);
  args.json = json;
  args.common.jobs = jobs;
  return args;
}

// Every reason a file cannot be read says "cannot read" once, on standard output and
// standard error alike, and in the JSON document's "error".
TEST(InfoUnreadable, SaysCannotReadOnceWhateverTheReason) {
  TempDir dir;
  dir.make_directory("folder");
  struct Row {
    const char* what;
    std::string path;
    std::string forced_error;  // given by the file system instead of reading, when not empty
    std::string said;
  };
  const std::vector<Row> rows{
      {"a file that does not exist", dir.file("missing.tap"), "", "cannot read: No such file or directory"},
      {"a directory", dir.file("folder"), "", "cannot read: is a directory"},
      {"a read that fails part way", dir.file("broken.tap"), "cannot read: Input/output error",
       "cannot read: Input/output error"},
      {"an input over the largest size read", dir.file("huge.tap"),
       "cannot read: more than 8 bytes, the largest input read", "cannot read: more than 8 bytes, the largest input read"},
  };
  for (const Row& row : rows) {
    UnreadableFiles files;
    if (!row.forced_error.empty()) files.errors[row.path] = row.forced_error;
    RecordingReport text;
    EXPECT_EQ(run_info(info_of({row.path}, false), files, text), 1) << row.what;
    EXPECT_EQ(text.out, row.path + ": " + row.said + "\n") << row.what;
    EXPECT_EQ(text.err, row.path + ": " + row.said + "\n") << row.what;

    RecordingReport json;
    EXPECT_EQ(run_info(info_of({row.path}, true), files, json), 1) << row.what;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["files"][0]["error"], row.said) << row.what;
    EXPECT_EQ(doc["files"][0]["recognised"], false) << row.what;
    EXPECT_EQ(json.err, row.path + ": " + row.said + "\n") << row.what;
  }
}

// A report that keeps what it is given, and the largest piece it was given at once.
class PieceReport final : public Report {
 public:
  void data(std::string_view text) override {
    out.append(text);
    largest = std::max(largest, text.size());
  }
  void message(std::string_view line) override { err.append(line).append("\n"); }
  std::string out;
  std::string err;
  std::size_t largest = 0;
};

ByteVector tzx_of_group_ends(std::size_t blocks) {
  ByteVector tzx = TzxBuilder().bytes();
  tzx.insert(tzx.end(), blocks, tape::kTzxGroupEnd);
  return tzx;
}

// The listing of a long tape reaches the report in pieces far smaller than the listing,
// so that it is never held whole, as text and as JSON.
TEST(InfoListing, ALongListingReachesTheReportInPieces) {
  TempDir dir;
  dir.write("long.tzx", tzx_of_group_ends(100'000));
  for (bool json : {false, true}) {
    PieceReport report;
    EXPECT_EQ(run_info(info_of({dir.file("long.tzx")}, json), system_files(), report), 0) << report.err;
    EXPECT_GT(report.out.size(), std::size_t{1} << 20) << json;
    EXPECT_LT(report.largest, report.out.size() / 8) << json;
  }
}

// Files of every size and kind, some failing, give the same output byte for byte
// whether they are described one after another or on several threads.
TEST(InfoListing, ThreadsKeepTheOutputOfOneThread) {
  TempDir dir;
  std::vector<std::string> paths;
  for (std::size_t blocks : {40'000u, 3u, 70'000u, 0u, 1u, 25'000u}) {
    const std::string name = "t" + std::to_string(paths.size()) + ".tzx";
    dir.write(name, tzx_of_group_ends(blocks));
    paths.push_back(dir.file(name));
  }
  dir.write("game.tap", TapBuilder().code("game", 32768, counting_bytes(300)).bytes());
  paths.push_back(dir.file("game.tap"));
  paths.push_back(dir.file("missing.tap"));
  dir.write("odd.bin", ByteVector(5, 1));
  paths.push_back(dir.file("odd.bin"));
  for (bool json : {false, true}) {
    RecordingReport alone;
    EXPECT_EQ(run_info(info_of(paths, json, 1), system_files(), alone), 1);
    for (unsigned jobs : {2u, 4u, 9u}) {
      RecordingReport pooled;
      EXPECT_EQ(run_info(info_of(paths, json, jobs), system_files(), pooled), 1);
      EXPECT_EQ(pooled.out, alone.out) << "json " << json << ", jobs " << jobs;
      EXPECT_EQ(pooled.err, alone.err) << "json " << json << ", jobs " << jobs;
    }
    if (json) {
      EXPECT_FALSE(nlohmann::json::parse(alone.out, nullptr, false).is_discarded());
    }
  }
}

// An FDI image whose tracks hold sectors of the size codes given, every sector's data at
// the start of the file (nothing in the format keeps records and data apart) and an empty
// description (the text offset points at the zero write-protect byte).
ByteVector fdi_of_layouts(std::uint16_t cylinders, std::uint16_t heads, const std::vector<std::vector<Byte>>& tracks) {
  ByteVector fdi{'F', 'D', 'I', 0};
  append_le16(fdi, cylinders);
  append_le16(fdi, heads);
  append_le16(fdi, 3);  // text offset
  append_le16(fdi, 0);  // data offset
  append_le16(fdi, 0);  // extra length
  for (const std::vector<Byte>& codes : tracks) {
    append_le32(fdi, 0);
    append_le16(fdi, 0);
    fdi.push_back(static_cast<Byte>(codes.size()));
    for (std::size_t s = 0; s < codes.size(); ++s) {
      fdi.insert(fdi.end(), {0, 0, static_cast<Byte>(s + 1), codes[s], 0});
      append_le16(fdi, 0);
    }
  }
  return fdi;
}

TEST(InfoFdi, TracksOfOneLayoutAreCountedTogether) {
  const std::vector<Byte> a{1, 1}, b{3}, c{1, 3};
  auto file = describe_file("d.fdi", fdi_of_layouts(5, 1, {a, b, a, b, c}));
  ASSERT_EQ(file["format"], "fdi");
  const auto& layouts = file["fdi"]["layouts"];
  ASSERT_EQ(layouts.size(), 3u);
  EXPECT_EQ(layouts[0], (nlohmann::json{{"tracks", 2}, {"first_track", 0}, {"sectors", 2}, {"sizes", {256, 256}}}));
  EXPECT_EQ(layouts[1], (nlohmann::json{{"tracks", 2}, {"first_track", 1}, {"sectors", 1}, {"sizes", {1024}}}));
  EXPECT_EQ(layouts[2], (nlohmann::json{{"tracks", 1}, {"first_track", 4}, {"sectors", 2}, {"sizes", {256, 1024}}}));
}

// An image of 133,120 tracks, each of its own layout (eight sectors whose size codes
// spell the track's number in base 7), 8 MiB: looking each layout up among those seen
// must not grow with their number. A lookup through the list of layouts seen took about
// 87 seconds on this image; the bound leaves room for a slow or sanitized build.
TEST(InfoFdi, ManyDifferentLayoutsAreDescribedInLinearTime) {
  constexpr std::uint16_t kCylinders = 1040;
  constexpr std::uint16_t kHeads = 128;
  std::vector<std::vector<Byte>> tracks(std::size_t{kCylinders} * kHeads);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    std::size_t digits = t;
    for (int s = 0; s < 8; ++s, digits /= 7) tracks[t].push_back(static_cast<Byte>(digits % 7));
  }
  const ByteVector image = fdi_of_layouts(kCylinders, kHeads, tracks);
  const auto started = std::chrono::steady_clock::now();
  auto file = describe_file("big.fdi", image);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(file["format"], "fdi");
  const auto& layouts = file["fdi"]["layouts"];
  ASSERT_EQ(layouts.size(), tracks.size());
  EXPECT_EQ(layouts.back()["first_track"], tracks.size() - 1);
  EXPECT_EQ(layouts.back()["tracks"], 1);
  EXPECT_LT(seconds, 15.0);
}

}  // namespace
}  // namespace zx::ferry
