#include "platform/names.h"

#include <gtest/gtest.h>

#include "testing/program_runner.h"

namespace zx::platform {
namespace {

struct SplitCase {
  const char* what;
  const char* path;
  const char* directory;
  const char* name;
  const char* extension;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

class SplitPath : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPath, CutsTheLastComponentOnly) {
  const auto& c = GetParam();
  PathParts parts = split_path(c.path);
  EXPECT_EQ(parts.directory, c.directory);
  EXPECT_EQ(parts.name, c.name);
  EXPECT_EQ(parts.extension, c.extension);
  EXPECT_EQ(join_path(parts), c.path);
}

INSTANTIATE_TEST_SUITE_P(Names, SplitPath,
                         ::testing::Values(SplitCase{"plain", "GAME.TAP", "", "GAME", ".TAP"},
                                           SplitCase{"no extension", "GAME", "", "GAME", ""},
                                           SplitCase{"dot in a directory", "my.dir/GAME", "my.dir/", "GAME", ""},
                                           SplitCase{"two dots", "a/b.c.d", "a/", "b.c", ".d"},
                                           SplitCase{"trailing slash", "dir/", "dir/", "", ""},
                                           SplitCase{"long name", "a-very-long-file-name.tape",
                                                     "", "a-very-long-file-name", ".tape"}),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(Names, ReplaceExtensionAppendsWhenThereIsNone) {
  EXPECT_EQ(replace_extension("GAME.TZX", "TAP"), "GAME.TAP");
  EXPECT_EQ(replace_extension("GAME", "TAP"), "GAME.TAP");
  EXPECT_EQ(replace_extension("v1.0/GAME", "TAP"), "v1.0/GAME.TAP");
}

TEST(Names, ReplaceExtensionChangesOnlyTheLastComponentsLastExtension) {
  struct Case {
    const char* name;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"GAME.TZX", "TAP", "GAME.TAP"},
      {"game.tap", "TZX", "game.TZX"},
      {"GAME", "TAP", "GAME.TAP"},                            // no dot: one is added
      {"GAME.", "TAP", "GAME.TAP"},
      {"my.game.tzx", "TAP", "my.game.TAP"},                  // only the last dot
      {"tapes.v2/GAME", "TAP", "tapes.v2/GAME.TAP"},          // a directory's dot is no extension
      {"tapes.v2/GAME.TZX", "TAP", "tapes.v2/GAME.TAP"},
      {"/a/very/long/path/with/a-long-name-of-more-than-eight.characters", "TZX",
       "/a/very/long/path/with/a-long-name-of-more-than-eight.TZX"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_extension(c.name, c.extension), c.expected) << c.name;
}

TEST(Names, ExtensionsCompareWithoutCase) {
  EXPECT_TRUE(has_extension("dir/game.tap", "TAP"));
  EXPECT_TRUE(has_extension("GAME.Tap", "tap"));
  EXPECT_FALSE(has_extension("tap", "TAP"));
  EXPECT_FALSE(has_extension("x.tap/GAME", "TAP"));
  EXPECT_EQ(join_directory("dir", "a"), "dir/a");
  EXPECT_EQ(join_directory("dir/", "a"), "dir/a");
  EXPECT_EQ(join_directory("", "a"), "a");
}

}  // namespace
}  // namespace zx::platform

namespace zx::platform {
namespace {

TEST(DefaultExtension, AddedOnlyToANameWithoutOneAndUpperCaseOnlyForAnExistingFile) {
  testing::TempDir dir;
  dir.write("UPPER.TRD", std::string_view("x"));
  dir.write("both.trd", std::string_view("x"));
  dir.write("both.TRD", std::string_view("x"));
  struct Case {
    const char* what;
    std::string argument;
    NameUse use;
    std::optional<std::string> expected;
  } cases[] = {
      {"the extension already there, after other dots", "demo.001.trd", NameUse::read, "demo.001.trd"},
      {"the extension in another case", "GAME.TRD", NameUse::read, "GAME.TRD"},
      {"no extension, no file: lower case", dir.file("none"), NameUse::read, dir.file("none.trd")},
      {"no extension, only the upper-case file exists", dir.file("UPPER"), NameUse::read, dir.file("UPPER.TRD")},
      {"no extension, both exist: lower case", dir.file("both"), NameUse::read, dir.file("both.trd")},
      {"an output is never looked for", dir.file("UPPER"), NameUse::write, dir.file("UPPER.trd")},
      {"another extension: the program's own rule", "demo.001", NameUse::read, std::nullopt},
      {"a dot in a directory is no extension", "v1.2/disk", NameUse::write, "v1.2/disk.trd"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_default_extension(c.argument, "trd", c.use), c.expected) << c.what;
}

}  // namespace
}  // namespace zx::platform
