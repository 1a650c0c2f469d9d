// The subcommands called through the library, on a temporary directory, with a file
// system that fails where a test wants it to and a report that keeps what it is told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"
#include "trdos/disk_files.h"
#include "zxferry/batch.h"
#include "zxferry/commands.h"
#include "zxferry/plan.h"
#include "zxferry/tests/system_files_but.h"

namespace zx::ferry {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tape::testing::counting_bytes;
using tape::testing::TapBuilder;
using zx::testing::TempDir;

// The system's files, but writing to a path in fail_writes fails as a full disk does,
// and every input opened is counted.
class FailingFiles final : public SystemFilesBut {
 public:
  std::set<std::string> fail_writes;
  std::vector<std::string> opened;

  Result<InputFile, std::string> open_input(const std::string& path) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      opened.push_back(path);
    }
    return system_files().open_input(path);
  }
  Status<std::string> write_output(const std::string& path, const std::vector<ByteSpan>& pieces,
                                   const OutputOptions& options) override {
    if (fail_writes.count(path) != 0) return fail(std::string("cannot write: No space left on device"));
    return system_files().write_output(path, pieces, options);
  }
  Status<std::string> write_output_with(const std::string& path, const OutputFill& fill,
                                        const OutputOptions& options) override {
    if (fail_writes.count(path) != 0) return fail(std::string("cannot write: No space left on device"));
    return system_files().write_output_with(path, fill, options);
  }

 private:
  std::mutex mutex_;  // inputs are opened on several threads
};

ByteVector code_tap(const std::string& name, std::size_t length) {
  return TapBuilder().code(name, 32768, counting_bytes(length)).bytes();
}

ConvertArgs to_format(const std::string& to, const std::string& directory, std::vector<std::string> inputs) {
  ConvertArgs args;
  args.to = to;
  args.directory = directory;
  args.inputs = std::move(inputs);
  args.common.jobs = 1;
  return args;
}

TEST(OutputPlan, NamesComeFromTheInputsAndAnEarlierInputKeepsAName) {
  const auto planned = plan_outputs({"a/game.tap", "b/game.tzx", "-", "dir/", ".hidden", "x.y.tap", "c/game.tap"},
                                    "out", "trd");
  struct Row {
    const char* what;
    std::string path;
    std::optional<std::size_t> taken_by;
  };
  const std::vector<Row> rows{
      {"the stem of the last component", "out/game.trd", std::nullopt},
      {"the same stem from another directory is taken", "out/game.trd", 0},
      {"standard input is named stdin", "out/stdin.trd", std::nullopt},
      {"a directory given with a slash", "out/dir.trd", std::nullopt},
      {"a name whose only dot leads it is kept", "out/.hidden.trd", std::nullopt},
      {"only the last extension goes", "out/x.y.trd", std::nullopt},
      {"a third of one stem is taken by the first", "out/game.trd", 0},
  };
  ASSERT_EQ(planned.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(planned[i].path, rows[i].path) << rows[i].what;
    EXPECT_EQ(planned[i].taken_by, rows[i].taken_by) << rows[i].what;
  }
  EXPECT_EQ(plan_outputs({"game.tap"}, "", "tzx").front().path, "game.tzx");
}

TEST(ConvertCommand, TwoInputsOfOneStemWriteOneOutputAndRefuseTheOther) {
  TempDir dir;
  dir.write("a/game.tap", code_tap("first", 100));
  dir.write("b/game.tap", code_tap("second", 200));
  dir.make_directory("out");
  FailingFiles files;
  RecordingReport report;
  const int status =
      run_convert(to_format("tzx", dir.file("out"), {dir.file("a/game.tap"), dir.file("b/game.tap")}), files, report);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report.err, dir.file("b/game.tap") + ": " + dir.file("out") +
                            "/game.tzx is the output of an earlier input too; not written\n");
  EXPECT_EQ(dir.files().size(), 3u);  // the two inputs and one output
  // The output is the first input's tape.
  InfoArgs info;
  info.files = {dir.file("out/game.tzx")};
  info.common.jobs = 1;
  RecordingReport listing;
  EXPECT_EQ(run_info(info, files, listing), 0);
  EXPECT_THAT(listing.out, HasSubstr("\"first"));
  EXPECT_THAT(listing.out, ::testing::Not(HasSubstr("\"second")));
}

TEST(ConvertCommand, AnExistingOutputIsReplacedOnlyWithForce) {
  TempDir dir;
  dir.write("game.tap", code_tap("game", 100));
  dir.write("out/game.tzx", std::string_view("old"));
  for (bool force : {false, true}) {
    ConvertArgs args = to_format("tzx", dir.file("out"), {dir.file("game.tap")});
    args.common.force = force;
    RecordingReport report;
    const int status = run_convert(args, system_files(), report);
    if (!force) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(report.err, dir.file("out/game.tzx") + ": exists; give --force to replace it\n");
      EXPECT_EQ(dir.read("out/game.tzx"), (ByteVector{'o', 'l', 'd'}));
    } else {
      EXPECT_EQ(status, 0) << report.err;
      EXPECT_EQ(report.err, "");
      EXPECT_EQ(dir.read("out/game.tzx").size() > 10 && dir.read("out/game.tzx")[0] == 'Z', true);
    }
  }
}

// One input fails (not recognised, or its output cannot be written): it is named in
// input order, every other input is still done, and the run ends with status 1.
TEST(ConvertCommand, AFailurePartWayLeavesTheOtherInputsDone) {
  struct Row {
    const char* what;
    bool bad_input;        // the middle input is no tape
    bool failing_output;   // the middle output cannot be written
    std::string message;   // after the middle input's or output's path
  };
  const std::vector<Row> rows{
      {"an input that is not recognised", true, false, ": not recognised: no format of the suite fits its bytes\n"},
      {"an output that cannot be written", false, true, ": cannot write: No space left on device\n"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    dir.write("one.tap", code_tap("one", 10));
    if (row.bad_input) dir.write("two.tap", std::string_view("no tape at all"));
    else dir.write("two.tap", code_tap("two", 20));
    dir.write("three.tap", code_tap("three", 30));
    dir.make_directory("out");
    FailingFiles files;
    if (row.failing_output) files.fail_writes.insert(dir.file("out") + "/two.tzx");
    RecordingReport report;
    ConvertArgs args =
        to_format("tzx", dir.file("out"), {dir.file("one.tap"), dir.file("two.tap"), dir.file("three.tap")});
    args.common.jobs = 3;
    EXPECT_EQ(run_convert(args, files, report), 1) << row.what;
    const std::string failed = row.bad_input ? dir.file("two.tap") : dir.file("out") + "/two.tzx";
    EXPECT_EQ(report.err, failed + row.message) << row.what;
    EXPECT_TRUE(dir.exists("out/one.tzx")) << row.what;
    EXPECT_TRUE(dir.exists("out/three.tzx")) << row.what;
    EXPECT_FALSE(dir.exists("out/two.tzx")) << row.what;
    // Each input is read once.
    EXPECT_EQ(files.opened.size(), 3u) << row.what;
  }
}

TEST(ConvertCommand, IntoOneOutputNothingIsWrittenWhenAnInputFails) {
  TempDir dir;
  dir.write("one.tap", code_tap("one", 10));
  dir.write("bad.tap", std::string_view("no tape at all"));
  ConvertArgs args;
  args.inputs = {dir.file("one.tap"), dir.file("bad.tap")};
  args.output = dir.file("all.tzx");
  RecordingReport report;
  EXPECT_EQ(run_convert(args, system_files(), report), 1);
  EXPECT_EQ(report.err, dir.file("bad.tap") + ": not recognised: no format of the suite fits its bytes\n" +
                            dir.file("all.tzx") + ": not written: " + dir.file("bad.tap") + " cannot be read\n");
  EXPECT_FALSE(dir.exists("all.tzx"));
}

// Bytes that only happen to fit a format (a recording that starts like a tape, every
// block's checksum bad) are refused with the nearest guess, unless --from names it.
ByteVector tap_with_bad_checksums() {
  ByteVector bytes = TapBuilder().code("take", 32768, counting_bytes(40)).bytes();
  // Each block ends in its checksum: both blocks' last bytes are turned wrong.
  bytes[2 + 19 - 1] ^= 0x55;
  bytes.back() ^= 0x55;
  return bytes;
}

TEST(ConvertCommand, AWeaklyRecognisedInputIsConvertedOnlyWhenItsFormatIsGiven) {
  for (bool forced : {false, true}) {
    TempDir dir;
    dir.write("take.wav", tap_with_bad_checksums());
    ConvertArgs args;
    args.inputs = {dir.file("take.wav")};
    args.output = dir.file("take.tzx");
    if (forced) args.options.from = Format::tap;
    RecordingReport report;
    EXPECT_EQ(run_convert(args, system_files(), report), forced ? 0 : 1) << report.err;
    EXPECT_EQ(dir.exists("take.tzx"), forced);
    if (!forced) {
      EXPECT_THAT(report.err, HasSubstr(dir.file("take.wav") +
                                        ": recognised only weakly as tap (every block's checksum is bad); "
                                        "give --from tap to convert it anyway"));
    }
  }
}

TEST(ExtractCommand, AWeaklyRecognisedContainerIsReadOnlyWhenItsFormatIsGiven) {
  for (bool forced : {false, true}) {
    TempDir dir;
    dir.write("take.wav", tap_with_bad_checksums());
    dir.make_directory("out");
    ExtractArgs args;
    args.container = dir.file("take.wav");
    args.directory = dir.file("out");
    if (forced) args.options.from = Format::tap;
    RecordingReport report;
    const int status = run_extract(args, system_files(), report);
    if (forced) {
      EXPECT_THAT(report.err, Not(HasSubstr("weakly")));
    } else {
      EXPECT_THAT(report.err, HasSubstr("recognised only weakly as tap"));
      EXPECT_EQ(status, 1);
      EXPECT_FALSE(dir.exists("out/take.$C"));
    }
  }
}

// A tone block has no place on a TAP: a warning names it, and --strict fails the file
// before anything is written.
TEST(ConvertCommand, StrictFailsAFileWhoseTargetCannotHoldEverything) {
  for (bool strict : {false, true}) {
    TempDir dir;
    dir.write("game.tzx", tape::testing::TzxBuilder().pure_tone().standard(tape::testing::tap_data(0xFF, counting_bytes(9))).bytes());
    ConvertArgs args = to_format("tap", dir.file("out"), {dir.file("game.tzx")});
    args.common.strict = strict;
    dir.make_directory("out");
    RecordingReport report;
    EXPECT_EQ(run_convert(args, system_files(), report), strict ? 1 : 0) << report.err;
    EXPECT_THAT(report.err, HasSubstr(dir.file("game.tzx") + ": warning: block 1"));
    EXPECT_EQ(report.err.find("--strict: failed") != std::string::npos, strict) << report.err;
    EXPECT_EQ(dir.exists("out/game.tap"), !strict);
  }
}

// Files written one by one (Hobeta files of a batch, the files extract takes out) are
// decided first too: under --strict a warning leaves the directory as it was.
TEST(ConvertCommand, StrictWritesNoFileOfAFailedInputIntoADirectory) {
  for (bool extract : {false, true}) {
    for (bool strict : {false, true}) {
      TempDir dir;
      dir.write("game.tzx", tape::testing::TzxBuilder().pure_tone().standard(tape::testing::tap_data(0xFF, counting_bytes(9))).bytes());
      dir.make_directory("out");
      RecordingReport report;
      int status = 0;
      if (extract) {
        ExtractArgs args;
        args.container = dir.file("game.tzx");
        args.directory = dir.file("out");
        args.common.strict = strict;
        status = run_extract(args, system_files(), report);
      } else {
        ConvertArgs args = to_format("hobeta", dir.file("out"), {dir.file("game.tzx")});
        args.common.strict = strict;
        status = run_convert(args, system_files(), report);
      }
      const auto what = std::string(extract ? "extract" : "convert") + (strict ? " --strict" : "");
      EXPECT_EQ(status, strict ? 1 : 0) << what << ": " << report.err;
      EXPECT_THAT(report.err, HasSubstr(dir.file("game.tzx") + ": warning: ")) << what;
      const bool empty = std::filesystem::is_empty(dir.file("out"));
      EXPECT_EQ(empty, strict) << what << ": " << report.err;
    }
  }
}

// A picture option that an input cannot use is refused by name, never dropped, and a
// preview never takes the output's place.
TEST(ConvertCommand, PictureOptionsThatWouldChangeNothingAreRefused) {
  struct Row {
    const char* what;
    std::string input;
    std::string output;
    std::vector<std::string> options;
    std::string preview;
    int status;
    std::string message;
  };
  const std::vector<Row> rows{
      {"dithering a screen file", "pic.scr", "pic.png", {"--dither"}, "", 1, "pic.scr: --dither has no effect on a screen input"},
      {"a preview of a screen file", "pic.scr", "pic.tap", {"--preview"}, "view.png", 1,
       "pic.scr: --preview has no effect on a screen input"},
      {"fitting a tape", "game.tap", "out.tap", {"--fit"}, "", 1, "game.tap: --fit has no effect on a tape or disk input"},
      {"a mono tape into Hobeta files", "game.tap", "hob", {"--mono"}, "", 1,
       "game.tap: --mono has no effect on a tape or disk input"},
      {"a preview that names the output", "pic.scr", "out.png", {"--preview"}, "out.png", 2,
       "--preview names the output"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    dir.write("pic.scr", ByteVector(6912, 0x38));
    dir.write("game.tap", code_tap("game", 10));
    dir.make_directory("hob");
    ConvertArgs args;
    args.inputs = {dir.file(row.input)};
    args.output = dir.file(row.output);
    if (row.output == "hob") args.to = "hobeta";
    args.picture_option = row.options.front();
    args.picture_options = row.options;
    if (!row.preview.empty()) args.pictures.preview = dir.file(row.preview);
    RecordingReport report;
    EXPECT_EQ(run_convert(args, system_files(), report), row.status) << row.what << ": " << report.err;
    EXPECT_THAT(report.err, HasSubstr(row.message)) << row.what;
    EXPECT_FALSE(dir.exists(row.output == "hob" ? "hob/game.$C" : row.output)) << row.what;
    if (!row.preview.empty()) {
      EXPECT_FALSE(dir.exists(row.preview)) << row.what;
    }
  }
}

// Each picture is tens of milliseconds of computing however small its file: a batch of
// small pictures is spread over the cores, not held to the one thread that a few small
// tapes get. The file system counts how many inputs are open at once.
TEST(ConvertCommand, ABatchOfSmallPicturesRunsOnSeveralThreads) {
  if (default_threads() < 2) GTEST_SKIP() << "one core";
  // Each open waits, up to a bound, until some other input has been open at the same
  // time; with one thread that never happens and every open waits out the bound.
  class CountingFiles : public SystemFilesBut {
   public:
    Result<InputFile, std::string> open_input(const std::string& path) override {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        most_ = std::max(most_, ++open_);
        together_.notify_all();
        together_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return most_ >= 2; });
      }
      auto input = SystemFilesBut::open_input(path);
      std::lock_guard<std::mutex> lock(mutex_);
      --open_;
      return input;
    }
    int most() {
      std::lock_guard<std::mutex> lock(mutex_);
      return most_;
    }
    int wait_ms = 10000;

   private:
    std::mutex mutex_;
    std::condition_variable together_;
    int open_ = 0, most_ = 0;
  };
  TempDir dir;
  ConvertArgs args;
  for (const char* name : {"a.scr", "b.scr", "c.scr", "d.scr"}) {
    dir.write(name, ByteVector(6912, 0x38));
    args.inputs.push_back(dir.file(name));
  }
  args.to = "png";
  args.directory = dir.file("out");
  CountingFiles files;
  RecordingReport report;
  ASSERT_EQ(run_convert(args, files, report), 0) << report.err;
  EXPECT_GE(files.most(), 2);
  EXPECT_TRUE(dir.exists("out/d.png"));
  {
    SCOPED_TRACE("-j 1 keeps to one");
    CountingFiles one;
    one.wait_ms = 50;
    args.common.jobs = 1;
    args.common.force = true;
    RecordingReport again;
    ASSERT_EQ(run_convert(args, one, again), 0) << again.err;
    EXPECT_EQ(one.most(), 1);
  }
}

TEST(ConvertCommand, PictureOptionsThatAScreenUsesAreKept) {
  TempDir dir;
  dir.write("pic.scr", ByteVector(6912, 0x38));
  ConvertArgs args;
  args.inputs = {dir.file("pic.scr")};
  args.output = dir.file("pic.png");
  args.picture_option = "--scale";
  args.picture_options = {"--scale"};
  args.pictures.scale = 2;
  RecordingReport report;
  EXPECT_EQ(run_convert(args, system_files(), report), 0) << report.err;
  EXPECT_TRUE(dir.exists("pic.png"));
}

TEST(ConvertCommand, ATargetThatCannotBeWrittenListsTheTargetsOfTheInput) {
  TempDir dir;
  ByteVector screen(6912, 0x38);
  dir.write("pic.scr", screen);
  dir.write("game.tap", code_tap("game", 10));
  struct Row {
    const char* what;
    std::string input;
    std::string targets;
  };
  const std::vector<Row> rows{
      {"a screen goes to screens, pictures and screen files", "pic.scr", "scr, hobeta, tap, png, bmp or gif"},
      {"a tape goes to the tape, disk and sound forms", "game.tap", "tap, tzx, trd, scl, fdi, hobeta, wav, csw or pzx"},
  };
  for (const Row& row : rows) {
    RecordingReport report;
    EXPECT_EQ(run_convert(to_format("jpg", "", {dir.file(row.input)}), system_files(), report), 2) << row.what;
    EXPECT_EQ(report.err, "jpg: cannot tell or cannot write the target format (give --to " + row.targets + ")\n")
        << row.what;
  }
}

TEST(InfoCommand, EachFileIsDescribedAndAnUnreadableOneFailsTheRun) {
  TempDir dir;
  dir.write("game.tap", code_tap("game", 10));
  InfoArgs args;
  args.files = {dir.file("game.tap"), dir.file("missing.tap")};
  RecordingReport report;
  EXPECT_EQ(run_info(args, system_files(), report), 1);
  EXPECT_THAT(report.out, HasSubstr(dir.file("game.tap") + ": tap (certain)"));
  EXPECT_THAT(report.out, HasSubstr(dir.file("missing.tap") + ": cannot read: No such file or directory\n"));
  EXPECT_EQ(report.err, dir.file("missing.tap") + ": cannot read: No such file or directory\n");
}

TEST(ExtractCommand, FilesGoIntoTheDirectoryUnderFreeNames) {
  TempDir dir;
  // Code headers whose second parameter is the length, which a TR-DOS file keeps.
  dir.write("game.tap", TapBuilder()
                            .header(tape::kCode, "game", 10, 32768, 10)
                            .block(tape::kFlagData, counting_bytes(10))
                            .header(tape::kCode, "other", 20, 32768, 20)
                            .block(tape::kFlagData, counting_bytes(20))
                            .bytes());
  dir.write("out/game.$C", std::string_view("kept"));
  ExtractArgs args;
  args.container = dir.file("game.tap");
  args.directory = dir.file("out");
  RecordingReport report;
  EXPECT_EQ(run_extract(args, system_files(), report), 0) << report.err;
  EXPECT_EQ(report.out, dir.file("out") + "/game-1.$C\n" + dir.file("out") + "/other.$C\n");
  EXPECT_EQ(report.err, "");
  EXPECT_EQ(dir.read("out/game.$C"), (ByteVector{'k', 'e', 'p', 't'}));

  // A name that matches nothing fails the run; the others are still taken.
  args.names = {"game", "nothing"};
  RecordingReport again;
  EXPECT_EQ(run_extract(args, system_files(), again), 1);
  EXPECT_EQ(again.err, dir.file("game.tap") + ": nothing: no such file\n");
  EXPECT_EQ(again.out, dir.file("out") + "/game-2.$C\n");
  EXPECT_FALSE(dir.exists("out/other-1.$C"));
}

ByteVector trd_image(const trdos::Disk& disk) {
  auto image = trdos::write_trd(disk);
  return image ? *image : ByteVector{};
}

// Each thing a target cannot hold is named in a warning, and --strict fails that file:
// nothing is written for it.
TEST(ConvertCommand, EveryLossIsWarnedAndFailsUnderStrict) {
  trdos::Disk with_deleted = trdos::new_disk(trdos::kDiskType80x2);
  ASSERT_TRUE(trdos::add_file(with_deleted, trdos::make_code_file("gone", 32768, counting_bytes(300))));
  trdos::remove_file(with_deleted, 0);
  trdos::Disk labelled = trdos::new_disk(trdos::kDiskType80x2, "MYLABEL ");
  ASSERT_TRUE(trdos::add_file(labelled, trdos::make_code_file("kept", 32768, counting_bytes(30))));
  const ByteVector basic = counting_bytes(20);
  struct Row {
    const char* what;
    std::string input;  // file name in the directory
    ByteVector bytes;
    std::string target;
    std::string warning;  // part of the warning
  };
  const std::vector<Row> rows{
      {"a turbo block in a TAP file loses its timing", "in.tzx",
       tape::testing::TzxBuilder().turbo(counting_bytes(30)).bytes(), "tap", "its timing is lost"},
      {"a direct recording is not carried to a TAP file", "in.tzx",
       tape::testing::TzxBuilder().direct_recording(16).standard(counting_bytes(20)).bytes(), "tap",
       "not converted"},
      {"a ten-character tape name is cut on a disk", "in.tap", code_tap("longername", 10), "trd",
       "is cut to 8 characters"},
      {"a header without its data block becomes a headerless file", "in.tap",
       TapBuilder().header(3, "lone", 10, 32768, 0x8000).bytes(), "trd", "a header without its data block"},
      {"an autostart at line 0 cannot be said on a disk", "in.tap",
       TapBuilder().header(0, "prog", 20, 0, 20).block(0xFF, basic).bytes(), "trd", "autostart at line 0"},
      {"a deleted file is left out of an SCL image", "in.trd", trd_image(with_deleted), "scl", "deleted file"},
      {"a disk label is left out of an SCL image", "in.trd", trd_image(labelled), "scl", "disk label is left out"},
  };
  for (const Row& row : rows) {
    for (bool strict : {false, true}) {
      TempDir dir;
      ASSERT_FALSE(row.bytes.empty()) << row.what;
      dir.write(row.input, row.bytes);
      dir.make_directory("out");
      ConvertArgs args = to_format(row.target, dir.file("out"), {dir.file(row.input)});
      args.common.strict = strict;
      RecordingReport report;
      EXPECT_EQ(run_convert(args, system_files(), report), strict ? 1 : 0) << row.what << report.err;
      EXPECT_THAT(report.err, HasSubstr(row.warning)) << row.what;
      EXPECT_EQ(dir.exists("out/in." + row.target), !strict) << row.what;
    }
  }
}

TEST(AddCommand, AFileThatCannotBeAddedLeavesTheContainerAsItWas) {
  TempDir dir;
  trdos::Disk disk = trdos::new_disk(trdos::kDiskType80x2);
  auto image = trdos::write_trd(disk);
  ASSERT_TRUE(image);
  dir.write("disk.trd", *image);
  dir.write("game.tap", code_tap("game", 10));
  dir.write("junk.bin", std::string_view("junk"));
  AddArgs args;
  args.container = dir.file("disk.trd");
  args.files = {dir.file("game.tap"), dir.file("junk.bin")};
  RecordingReport report;
  EXPECT_EQ(run_add(args, system_files(), report), 1);
  EXPECT_EQ(report.err, dir.file("junk.bin") +
                            ": neither a Hobeta file nor a tape (give --name and --start for a raw file)\n" +
                            dir.file("disk.trd") + ": not changed\n");
  EXPECT_EQ(dir.read("disk.trd"), *image);

  args.files = {dir.file("game.tap")};
  RecordingReport added;
  EXPECT_EQ(run_add(args, system_files(), added), 0) << added.err;
  auto read = trdos::read_trd(dir.read("disk.trd"));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->disk.files.size(), 1u);
  EXPECT_EQ(trdos::shown_name(read->disk.files[0]), "game");
}

TEST(AddCommand, AnExistingTzxKeepsEveryByteAndGetsStandardBlocksAppended) {
  TempDir dir;
  const ByteVector tzx = tape::testing::TzxBuilder(1, 20)
                             .archive_info("Game")
                             .text("loader")
                             .turbo(counting_bytes(40))
                             .direct_recording(16)
                             .standard(counting_bytes(20))
                             .bytes();
  dir.write("game.tzx", tzx);
  const ByteVector extra = code_tap("extra", 12);
  dir.write("extra.tap", extra);
  AddArgs args;
  args.container = dir.file("game.tzx");
  args.files = {dir.file("extra.tap")};
  // The direct recording is not data, but nothing of the tape is lost by appending, so
  // even --strict adds.
  args.common.strict = true;
  RecordingReport report;
  EXPECT_EQ(run_add(args, system_files(), report), 0) << report.err;
  const ByteVector written = dir.read("game.tzx");
  ASSERT_GE(written.size(), tzx.size());
  EXPECT_EQ(ByteVector(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(tzx.size())), tzx);
  auto added = tape::read_tap_blocks(extra);
  ASSERT_TRUE(added);
  ByteVector expected_tail;
  for (const tape::TapeBlock& b : added->blocks) tape::append_tzx_standard_block(expected_tail, 1000, b.data);
  EXPECT_EQ(ByteVector(written.begin() + static_cast<std::ptrdiff_t>(tzx.size()), written.end()), expected_tail);
  auto read = tape::read_tzx_blocks(written);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->blocks.size(), 2u + added->blocks.size());

  // What cannot be added (a turbo block too long for a tape block) leaves the tape as it was.
  dir.write("long.tzx", tape::testing::TzxBuilder().turbo(counting_bytes(70000)).bytes());
  args.files = {dir.file("long.tzx")};
  RecordingReport refused;
  EXPECT_EQ(run_add(args, system_files(), refused), 1);
  EXPECT_THAT(refused.err, HasSubstr("too long for one tape block"));
  EXPECT_EQ(dir.read("game.tzx"), written);
}

TEST(RemoveCommand, AnUnknownNameChangesNothing) {
  TempDir dir;
  trdos::Disk disk = trdos::new_disk(trdos::kDiskType80x2);
  ASSERT_TRUE(trdos::add_file(disk, trdos::make_code_file("game", 32768, counting_bytes(300))));
  auto image = trdos::write_trd(disk);
  ASSERT_TRUE(image);
  dir.write("disk.trd", *image);
  RemoveArgs args;
  args.container = dir.file("disk.trd");
  args.names = {"game", "other"};
  RecordingReport report;
  EXPECT_EQ(run_remove(args, system_files(), report), 1);
  EXPECT_EQ(report.err, dir.file("disk.trd") + ": other: no such file\n" + dir.file("disk.trd") + ": not changed\n");
  EXPECT_EQ(dir.read("disk.trd"), *image);
  args.names = {"game"};
  RecordingReport removed;
  EXPECT_EQ(run_remove(args, system_files(), removed), 0) << removed.err;
  auto read = trdos::read_trd(dir.read("disk.trd"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->disk.files.at(0).deleted);
}

}  // namespace
}  // namespace zx::ferry
