// The directory of a run's outputs (-d) is made when it is missing, with the directories
// above it, for every target alike; what stands in its way is named and nothing is
// written. On a temporary directory, and on a file system that refuses to make it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"
#include "zxferry/commands.h"

namespace zx::ferry {
namespace {

using ::testing::HasSubstr;
using tape::testing::counting_bytes;
using tape::testing::TapBuilder;
using zx::testing::TempDir;

// Every target with the input it is made from and the name its output gets.
struct Target {
  const char* to;
  const char* input;   // in.tap or in.scr
  const char* output;  // inside the directory
};

const std::vector<Target>& targets() {
  static const std::vector<Target> all{
      {"tap", "in.scr", "in.tap"},   {"tzx", "in.tap", "in.tzx"},         {"trd", "in.tap", "in.trd"},
      {"scl", "in.tap", "in.scl"},   {"fdi", "in.tap", "in.fdi"},         {"hobeta", "in.tap", "game.$C"},
      {"wav", "in.tap", "in.wav"},   {"png", "in.scr", "in.png"},
  };
  return all;
}

void write_inputs(const TempDir& dir) {
  dir.write("in.tap", TapBuilder().header(tape::kCode, "game", 30, 32768, 30).block(0xFF, counting_bytes(30)).bytes());
  dir.write("in.scr", counting_bytes(6912));
}

ConvertArgs args_for(const TempDir& dir, const Target& target, const std::string& directory) {
  ConvertArgs args;
  args.inputs = {dir.file(target.input)};
  args.to = target.to;
  args.directory = directory;
  args.common.jobs = 1;
  return args;
}

TEST(OutputDirectory, AMissingDirectoryIsMadeWithThoseAboveItForEveryTarget) {
  for (const Target& target : targets()) {
    TempDir dir;
    write_inputs(dir);
    RecordingReport report;
    EXPECT_EQ(run_convert(args_for(dir, target, dir.file("new/deeper")), system_files(), report), 0)
        << target.to << ": " << report.err;
    EXPECT_TRUE(dir.exists(std::string("new/deeper/") + target.output)) << target.to << ": " << report.err;

    // An existing directory, and a link to one, are used as they are.
    RecordingReport again;
    ASSERT_EQ(::symlink(dir.file("new/deeper").c_str(), dir.file("link").c_str()), 0);
    EXPECT_EQ(run_convert(args_for(dir, target, dir.file("link")), system_files(), again),
              target.to == std::string("hobeta") ? 0 : 1)
        << target.to << ": " << again.err;
    // The output is there already: refused without --force (a Hobeta file takes a free name).
    if (target.to == std::string("hobeta")) EXPECT_TRUE(dir.exists("new/deeper/game-1.$C")) << again.err;
    else EXPECT_THAT(again.err, HasSubstr("exists; give --force to replace it")) << target.to;
  }
}

TEST(OutputDirectory, WhatStandsInTheWayIsNamedAndNothingIsWritten) {
  for (const Target& target : targets()) {
    TempDir dir;
    write_inputs(dir);
    dir.write("plain", std::string_view("a file"));
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
    struct Case {
      std::string directory;
      std::string message;
    };
    const std::vector<Case> cases{
        {dir.file("plain"), dir.file("plain") + ": exists and is not a directory\n"},
        {dir.file("plain/below"), dir.file("plain/below") + ": " + dir.file("plain") + " exists and is not a directory\n"},
        {dir.file("dangling"), dir.file("dangling") + ": is a link that leads nowhere, not a directory\n"},
    };
    for (const Case& c : cases) {
      RecordingReport report;
      EXPECT_EQ(run_convert(args_for(dir, target, c.directory), system_files(), report), 1) << target.to;
      EXPECT_EQ(report.err, c.message) << target.to;
    }
    EXPECT_EQ(dir.files().size(), 3u) << target.to;  // the inputs and the file
    EXPECT_FALSE(dir.exists("nowhere")) << target.to;
  }
}

// The system's files, but making a directory fails as on a read-only file system, and
// every directory asked for is noted.
class NoNewDirectories final : public FileSystem {
 public:
  std::vector<std::string> asked;

  FileStatus status(const std::string& path) override { return system_files().status(path); }
  Result<std::vector<std::string>, std::string> list_directory(const std::string& path) override {
    return system_files().list_directory(path);
  }
  Result<InputFile, std::string> open_input(const std::string& path) override {
    return system_files().open_input(path);
  }
  Status<std::string> write_output(const std::string& path, const std::vector<ByteSpan>& pieces,
                                   const OutputOptions& options) override {
    written.insert(path);
    return system_files().write_output(path, pieces, options);
  }
  Status<std::string> write_output_with(const std::string& path, const OutputFill& fill,
                                        const OutputOptions& options) override {
    written.insert(path);
    return system_files().write_output_with(path, fill, options);
  }
  Status<std::string> make_directories(const std::string& path) override {
    asked.push_back(path);
    return fail(std::string("cannot make it: Read-only file system"));
  }
  Result<std::vector<Result<std::string, std::string>>, std::string> write_new_files(
      const std::string& directory, const std::vector<NamedFile>& files) override {
    written.insert(directory);
    return system_files().write_new_files(directory, files);
  }
  std::set<std::string> written;
};

TEST(OutputDirectory, ADirectoryThatCannotBeMadeFailsTheRunBeforeAnythingIsWritten) {
  for (const Target& target : targets()) {
    TempDir dir;
    write_inputs(dir);
    NoNewDirectories files;
    RecordingReport report;
    EXPECT_EQ(run_convert(args_for(dir, target, "out"), files, report), 1) << target.to;
    EXPECT_EQ(report.err, "out: cannot make it: Read-only file system\n") << target.to;
    EXPECT_EQ(files.asked, std::vector<std::string>{"out"}) << target.to;
    EXPECT_TRUE(files.written.empty()) << target.to;
  }
}

}  // namespace
}  // namespace zx::ferry
