#include "platform/replace.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <vector>
#include <thread>

#include "testing/program_runner.h"

namespace zx::platform {
namespace {

// Every name in a directory, hidden ones included (a temporary file left behind shows).
std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Replace, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode) {
  testing::TempDir dir;
  mode_t old_mask = ::umask(027);
  ASSERT_TRUE(replace_file(dir.file("new.bin"), {ByteSpan(ByteVector{1, 2})}, {}));
  EXPECT_EQ(mode_of(dir.file("new.bin")), 0640u);
  ASSERT_EQ(::chmod(dir.file("new.bin").c_str(), 0604), 0);
  const ByteVector a{7}, b{8, 9};
  ASSERT_TRUE(replace_file(dir.file("new.bin"), {ByteSpan(a), ByteSpan(b)}, {}));
  ::umask(old_mask);
  EXPECT_EQ(dir.read("new.bin"), (ByteVector{7, 8, 9}));
  EXPECT_EQ(mode_of(dir.file("new.bin")), 0604u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"new.bin"});
}

TEST(Replace, LinksAreFollowedAndOtherKindsRefused) {
  testing::TempDir dir;
  dir.write("real.bin", ByteVector{1});
  dir.make_directory("sub");
  ASSERT_EQ(::symlink("real.bin", dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("sub/made.bin", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("fifo", dir.file("to-fifo").c_str()), 0);

  ASSERT_TRUE(replace_file(dir.file("link"), {ByteSpan(ByteVector{2})}, {}));
  EXPECT_EQ(dir.read("real.bin"), ByteVector{2});
  struct stat st {};
  ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // A link that leads nowhere names the file to create.
  ASSERT_TRUE(replace_file(dir.file("dangling"), {ByteSpan(ByteVector{3})}, {}));
  EXPECT_EQ(dir.read("sub/made.bin"), ByteVector{3});

  struct Case {
    const char* target;
    ReplaceProblem problem;
    ReplaceRefusal refusal;
  } cases[] = {
      {"fifo", ReplaceProblem::not_regular, ReplaceRefusal::not_regular},
      {"to-fifo", ReplaceProblem::not_regular, ReplaceRefusal::not_regular},
      {"sub", ReplaceProblem::directory, ReplaceRefusal::directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = replace_file(dir.file(c.target), {ByteSpan(ByteVector{4})}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().problem, c.problem);
    auto target = replacement_target(dir.file(c.target));
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error(), c.refusal);
  }
  ASSERT_EQ(::lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"real.bin", "sub", "link", "dangling", "fifo", "to-fifo"}));
}

TEST(Replace, ExistingFilesAndRefusedIdentitiesSurvive) {
  testing::TempDir dir;
  dir.write("old.bin", ByteVector{5});
  ReplaceOptions keep;
  keep.replace_existing = false;
  auto kept = replace_file(dir.file("old.bin"), {ByteSpan(ByteVector{6})}, keep);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().problem, ReplaceProblem::exists);

  auto identity = identity_of(dir.file("old.bin"));
  ASSERT_TRUE(identity);
  ReplaceOptions refusing;
  refusing.refuse = [&](const FileIdentity& id) { return id == *identity; };
  auto refused = replace_file(dir.file("old.bin"), {ByteSpan(ByteVector{6})}, refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().problem, ReplaceProblem::refused);
  EXPECT_EQ(describe(refused.error()), "is one of the inputs; not replaced");

  // A file that appears between the start and the commit is not replaced either.
  auto late = Replacement::begin(dir.file("late.bin"), keep);
  ASSERT_TRUE(late);
  ASSERT_TRUE(late->write(ByteVector{1}));
  dir.write("late.bin", ByteVector{2});
  auto committed = late->commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().problem, ReplaceProblem::exists);
  EXPECT_EQ(dir.read("late.bin"), ByteVector{2});
  EXPECT_EQ(dir.read("old.bin"), ByteVector{5});
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"old.bin", "late.bin"}));
}

TEST(Replace, AnUnfinishedReplacementLeavesTheOldFile) {
  testing::TempDir dir;
  dir.write("old.bin", ByteVector{5});
  {
    auto replacement = Replacement::begin(dir.file("old.bin"), {});
    ASSERT_TRUE(replacement);
    EXPECT_EQ(replacement->temporary_path().rfind(dir.path() + "/.zx-", 0), 0u) << replacement->temporary_path();
    ASSERT_TRUE(replacement->write(ByteVector{6, 6}));
  }  // never committed
  EXPECT_EQ(dir.read("old.bin"), ByteVector{5});
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"old.bin"});
}

TEST(Replace, ASignalRemovesTheTemporaryFilesOfEveryThread) {
  testing::TempDir dir;
  dir.write("old.bin", ByteVector{5});
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Several outputs in progress at once, from several threads, then SIGTERM.
    std::vector<std::optional<Replacement>> open(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < open.size(); ++i) {
      threads.emplace_back([&, i] {
        auto r = Replacement::begin(dir.file(i == 0 ? "old.bin" : "new" + std::to_string(i)), {});
        if (r) open[i].emplace(std::move(*r));
      });
    }
    for (auto& t : threads) t.join();
    for (auto& r : open)
      if (!r) ::_exit(3);
    ::kill(::getpid(), SIGTERM);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(dir.read("old.bin"), ByteVector{5});
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"old.bin"});
}

// More outputs in progress at once than the handler has places for names (a batch run
// on hundreds of threads): the later ones wait for a place, so a signal still finds and
// removes every temporary file.
TEST(Replace, ASignalRemovesEveryTemporaryFileOfManyThreads) {
  testing::TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    constexpr std::size_t kThreads = 300;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        auto r = Replacement::begin(dir.file("out" + std::to_string(i)), {});
        if (r) ::pause();  // held open until the signal ends the process
      });
    }
    // Time for every thread to create its file or to wait for a place.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (::write(ready[1], "r", 1) != 1) ::_exit(3);
    for (auto& t : threads) t.join();
    ::_exit(4);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_FALSE(names_in(dir.path()).empty());  // the outputs are under way
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
}

}  // namespace
}  // namespace zx::platform
