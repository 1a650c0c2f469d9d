// The viewer without a display (over ssh, on a headless machine): it must end at once with
// a clear message and status 1, as its manual page promises, never wait for a window
// nobody can see.
#include <gtest/gtest.h>

#include <chrono>

#include "screens/screen_files.h"
#include "testing/program_runner.h"

namespace zx::view {
namespace {

constexpr std::size_t kScreenSize = 6912;

TEST(ViewerWithoutADisplay, EndsAtOnceWithAClearMessageAndStatusOne) {
  ByteVector screen(kScreenSize, 0x00);
  for (std::size_t i = 6144; i < kScreenSize; ++i) screen[i] = 0x38;
  const testing::Files inputs{{"pic.scr", screen}, {"game.tap", screens::screen_tap_file(screen, "pic")}};
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> environment;
  } cases[] = {
      {"zxferry-view on a screen, nothing set", "zxferry-view", {"pic.scr"}, {}},
      {"zxferry view on the screens of a tape, nothing set", "zxferry", {"view", "game.tap"}, {}},
      {"display variables set but empty", "zxferry-view", {"pic.scr"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
      {"a video driver that does not exist", "zxferry-view", {"pic.scr"}, {{"SDL_VIDEODRIVER", "no-such-driver"}}},
  };
  for (const Case& c : cases) {
    testing::RunOptions options;
    options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"};
    options.environment = c.environment;
    options.timeout = std::chrono::seconds(20);
    const auto start = std::chrono::steady_clock::now();
    auto run = testing::run_program(c.program, c.args, inputs, options);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(run.timed_out) << c.what;
    EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find("zxferry-view: cannot open a window: "), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.what;
    // At once: well under a second on an idle machine; the margin is for a loaded one
    // and the sanitizers, while a viewer that waits would run into the timeout.
    EXPECT_LT(took, std::chrono::seconds(3)) << c.what;
  }
  // The reason is the one mosella gives when SDL falls back to a driver that draws nowhere,
  // on the last line (a display library SDL tried may have said why it could not connect).
  testing::RunOptions bare;
  bare.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"};
  auto run = testing::run_program("zxferry-view", {"pic.scr"}, inputs, bare);
  const std::string reason = "zxferry-view: cannot open a window: no display to open a window on\n";
  ASSERT_GE(run.err.size(), reason.size()) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - reason.size()), reason);
}

}  // namespace
}  // namespace zx::view
