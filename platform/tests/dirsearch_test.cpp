#include "platform/dirsearch.h"

#include <gtest/gtest.h>

#include "testing/program_runner.h"

namespace zx::platform {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(Wildcards, MatchLikeDosWithoutCase) {
  const MatchCase cases[] = {
      {"*.TAP", "game.tap", true},   {"*.TAP", "game.tzx", false}, {"*.*", "README", true},
      {"*.*", ".hidden", true},       {"*", "a.b.c", true},          {"G?ME.*", "GAME.TAP", true},
      {"G?ME.*", "GME.TAP", false},   {"*.$?", "FILE.$C", true},      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},     {"?", "", false},               {"*", "", true},
      {"*.", "NAME", false},          {"NAME", "name", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

TEST(DirSearch, ReturnsRegularFilesInByteOrderAndSkipsDirectories) {
  testing::TempDir dir;
  dir.write("b.tap", "x");
  dir.write("A.TAP", "x");
  dir.write("c.txt", "x");
  dir.make_directory("d.tap");
  auto found = find_files(dir.path() + "/*.tap", EntryKinds::regular_files);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].name, "A.TAP");
  EXPECT_EQ((*found)[1].name, "b.tap");
  EXPECT_EQ((*found)[0].path, dir.path() + "/A.TAP");

  auto with_dirs = find_files(dir.path() + "/*.tap", EntryKinds::regular_files_and_dirs);
  ASSERT_TRUE(with_dirs.ok());
  EXPECT_EQ(with_dirs->size(), 3u);
}

TEST(DirSearch, ANameWithoutWildcardsFindsItsOwnFileFirst) {
  testing::TempDir dir;
  dir.write("GAME.TAP", "x");
  dir.write("Game.tap", "x");
  dir.write("game.tap", "x");
  struct Case {
    const char* pattern;
    const char* first;
  } cases[] = {
      {"game.tap", "game.tap"},  // after GAME.TAP and Game.tap in byte order
      {"Game.tap", "Game.tap"},
      {"GAME.tap", "GAME.TAP"},  // no exact name: the first in byte order
      {"g*.tap", "GAME.TAP"},    // a wildcard keeps byte order
  };
  for (const auto& c : cases) {
    auto found = find_files(dir.path() + "/" + c.pattern, EntryKinds::regular_files);
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 3u) << c.pattern;
    EXPECT_EQ(found->front().name, c.first) << c.pattern;
  }
}

TEST(DirSearch, MissingDirectoryIsPathNotFound) {
  auto found = find_files("/nonexistent-zxferry-dir/*.*", EntryKinds::regular_files);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().code, kPathNotFound);
}

}  // namespace
}  // namespace zx::platform
