#include "archive/kelvar_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zx::archive {
namespace {

TEST(ArchiveNameScan, OnlyTheLastDotOfTheLastComponentCounts) {
  const struct {
    const char* argument;
    NameMode mode;
    const char* name;
  } cases[] = {
      {"game", NameMode::none, "game"},
      {"game.$Z", NameMode::single, "game.$Z"},
      {"game.$z", NameMode::single, "game.$z"},
      {"game.$Z4", NameMode::multi, "game.$Z"},
      {"game.$z0", NameMode::multi, "game.$z"},
      {"game.zip", NameMode::none, "game.zip"},
      {"game.$Z44", NameMode::none, "game.$Z44"},
      {"game.$Zq", NameMode::none, "game.$Zq"},
      {"game.$", NameMode::none, "game.$"},
      {"game.$Z.old", NameMode::none, "game.$Z.old"},
      {"dir.x\\game", NameMode::none, "dir.x\\game"},
      {"dir.$z/game", NameMode::none, "dir.$z/game"},
      {"dir/game.$Z1", NameMode::multi, "dir/game.$Z"},
      {".$Z", NameMode::single, ".$Z"},
  };
  for (const auto& c : cases) {
    NameScan scan = scan_archive_name(c.argument);
    EXPECT_EQ(scan.mode, c.mode) << c.argument;
    EXPECT_EQ(scan.name, c.name) << c.argument;
  }
}

// A name without an extension tries the lower-case extension before the upper-case one,
// the single volume before the chain: game.$z, game.$Z, game.$z0, game.$Z0.
TEST(ArchiveNameResolution, TriesSingleThenFirstVolumeLowerCaseFirst) {
  const struct {
    const char* what;
    const char* argument;
    std::set<std::string> files;
    bool found;
    const char* name;  // resolved name, or the name of the message
    VolumeMode mode;
    std::vector<std::string> tried;
  } cases[] = {
      {"bare name finds the lower-case single volume", "game", {"game.$z", "game.$Z", "game.$z0"}, true, "game.$z",
       VolumeMode::single, {"game.$z"}},
      {"bare name finds the upper-case single volume", "game", {"game.$Z", "game.$z0"}, true, "game.$Z",
       VolumeMode::single, {"game.$z", "game.$Z"}},
      {"bare name falls back to the lower-case first volume", "game", {"game.$z0", "game.$Z0"}, true, "game.$z0",
       VolumeMode::multi, {"game.$z", "game.$Z", "game.$z0"}},
      {"bare name falls back to the upper-case first volume", "game", {"game.$Z0"}, true, "game.$Z0",
       VolumeMode::multi, {"game.$z", "game.$Z", "game.$z0", "game.$Z0"}},
      {"bare name, nothing there: the message names NAME.$z", "game", {}, false, "game.$z", VolumeMode::single,
       {"game.$z", "game.$Z", "game.$z0", "game.$Z0"}},
      {"typed extension opens only that file", "game.$z", {"game.$z0", "game.$Z"}, false, "game.$z",
       VolumeMode::single, {"game.$z"}},
      {"typed extension in upper case is used as typed", "GAME.$Z", {"GAME.$Z", "GAME.$z"}, true, "GAME.$Z",
       VolumeMode::single, {"GAME.$Z"}},
      {"any volume name starts at volume 0", "game.$z4", {"game.$z0", "game.$z4"}, true, "game.$z0",
       VolumeMode::multi, {"game.$z0"}},
      {"missing chain names its first volume", "game.$Z3", {"game.$z0"}, false, "game.$Z0", VolumeMode::multi,
       {"game.$Z0"}},
      {"other extension gets .$Z appended", "game.zip", {"game.zip.$z"}, false, "game.zip.$Z", VolumeMode::single,
       {"game.zip.$Z", "game.zip.$Z0"}},
      {"a dot in a directory is no extension", "v1.2/game", {"v1.2/game.$Z"}, true, "v1.2/game.$Z",
       VolumeMode::single, {"v1.2/game.$z", "v1.2/game.$Z"}},
      {"a dot before a backslash is no extension", "dir.x\\game", {"dir.x\\game.$z"}, true, "dir.x\\game.$z",
       VolumeMode::single, {"dir.x\\game.$z"}},
      {"case of the argument is kept", "Game", {"Game.$Z"}, true, "Game.$Z", VolumeMode::single,
       {"Game.$z", "Game.$Z"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tried;
    auto result = resolve_archive_name(c.argument, [&](const std::string& name) {
      tried.push_back(name);
      return c.files.count(name) > 0;
    });
    ASSERT_EQ(result.ok(), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(result->name, c.name) << c.what;
      EXPECT_EQ(result->mode, c.mode) << c.what;
    } else {
      EXPECT_EQ(result.error(), c.name) << c.what;
    }
    EXPECT_EQ(tried, c.tried) << c.what;
  }
}

TEST(OutputName, BuiltFromTheDisplayName) {
  const struct {
    const char* display;
    const char* name;
  } cases[] = {
      {"my game  C", "my_game.$C"},
      {"GAME     C", "GAME.$C"},
      {"         C", "_.$C"},
      {"  lead   B", "__lead.$B"},
      {"ABCDEFGH C", "ABCDEFGH.$C"},
      {"GAME     *", "GAME.$_"},
      {"a?b      ?", "a_b.$_"},
      {"\\/:*?\"<> C", "________.$C"},
      {"|.,+=[]; C", "________.$C"},
      {"ok-1~#@! C", "ok-1~#@!.$C"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_base_name(c.display), c.name) << c.display;
}

TEST(OutputName, FirstFreeOfTheNameAndItsSuffixes) {
  std::set<std::string> taken;
  auto is_taken = [&](const std::string& n) { return taken.count(n) > 0; };
  EXPECT_EQ(choose_output_name("GAME.$C", is_taken), "GAME.$C");
  taken.insert("GAME.$C");
  EXPECT_EQ(choose_output_name("GAME.$C", is_taken), "GAME.$C0");
  for (char c = '0'; c <= '9'; ++c) taken.insert(std::string("GAME.$C") + c);
  EXPECT_EQ(choose_output_name("GAME.$C", is_taken), "GAME.$Ca");
  taken.erase("GAME.$C4");
  EXPECT_EQ(choose_output_name("GAME.$C", is_taken), "GAME.$C4");
  taken.insert("GAME.$C4");
  for (char c = 'a'; c <= 'y'; ++c) taken.insert(std::string("GAME.$C") + c);
  EXPECT_EQ(choose_output_name("GAME.$C", is_taken), "GAME.$Cz");
  taken.insert("GAME.$Cz");
  EXPECT_EQ(choose_output_name("GAME.$C", is_taken), std::nullopt);
}

TEST(OutputName, NamesAreAskedInOrderAndNoneAfterTheFirstFree) {
  for (std::size_t free_at : {std::size_t{0}, std::size_t{1}, std::size_t{11}, std::size_t{36}}) {
    std::vector<std::string> asked;
    auto taken = [&](const std::string& name) {
      asked.push_back(name);
      return asked.size() <= free_at;
    };
    std::optional<std::string> name = choose_output_name("A.$C", taken);
    ASSERT_EQ(asked.size(), free_at + 1) << free_at;
    EXPECT_EQ(name, asked.back()) << free_at;
  }
  std::vector<std::string> all;
  EXPECT_EQ(choose_output_name("A.$C", [&](const std::string& name) { all.push_back(name); return true; }), std::nullopt);
  ASSERT_EQ(all.size(), 37u);
  EXPECT_EQ(all.front(), "A.$C");
  EXPECT_EQ(all[1], "A.$C0");
  EXPECT_EQ(all[11], "A.$Ca");
  EXPECT_EQ(all.back(), "A.$Cz");
}

}  // namespace
}  // namespace zx::archive
