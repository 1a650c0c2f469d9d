// The program in its window, under SDL's offscreen video driver as in CI.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "pcx/mosella_app.h"
#include "platform/display/sdl_window.h"
#include "testing/program_runner.h"

namespace zx::pcx {
namespace {

// Passes the window's keys on, and at the given read looks at what the window shows.
class LookingKeys : public display::KeySource {
 public:
  LookingKeys(display::SdlWindow& window, int look_at) : window_(window), look_at_(look_at) {}
  display::Key read_key() override {
    if (++reads_ == look_at_) seen_ = window_.read_back(width_, height_);
    return window_.read_key();
  }
  bool key_waiting() override { return window_.key_waiting(); }
  const std::vector<std::uint32_t>& seen() const { return seen_; }
  int width() const { return width_; }

 private:
  display::SdlWindow& window_;
  int look_at_;
  int reads_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<std::uint32_t> seen_;
};

void push_text(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, text, sizeof e.text.text);
  SDL_PushEvent(&e);
}

void push_key(SDL_Keycode sym) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  SDL_PushEvent(&e);
}

void push_close() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

TEST(MosellaWindow, ShowsTheWorkingScreenTakesKeysAndQuitsWhenClosed) {
  // No display in CI: SDL's offscreen driver, drawing in software (the GL libraries it
  // would otherwise load leak at unload, which the leak checker of sanitized builds reports).
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  zx::testing::TempDir dir;
  display::Display display;
  auto window = display::SdlWindow::open(display, "mosella", 1);
  ASSERT_TRUE(window.ok()) << window.error();
  // The start number, Enter, a save, then the window is closed.
  push_text("7");
  push_key(SDLK_RETURN);
  push_text("3");
  push_close();
  LookingKeys keys(**window, 3);  // the third key is the first of the main loop
  Stop stop = Mosella(display, keys, dir.path()).run();
  EXPECT_EQ(stop.status, 0);
  EXPECT_FALSE(stop.error);
  EXPECT_EQ(dir.read("ZX_07.$c").size(), 6912u);

  // What the window showed then is the working screen.
  ASSERT_EQ(keys.width(), display::kWidth);
  const auto& seen = keys.seen();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(display::kWidth * display::kHeight));
  EXPECT_EQ(seen[18 * display::kWidth + 318], 0x55FF55u);  // the ZX window's frame
  EXPECT_EQ(seen[25 * display::kWidth + 100], 0x000000u);  // the empty source window
  EXPECT_EQ((*window)->read_key().end_of_input, true);
}

TEST(MosellaProgram, WithoutAVideoDeviceItSaysSoAndFails) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> environment;
  } cases[] = {
      {"a video driver that does not exist", {{"SDL_VIDEODRIVER", "no-such-driver"}}},
      // SDL would fall back to its offscreen driver: a window nobody sees, waiting for ever.
      {"no display at all", {{"SDL_VIDEODRIVER", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
  };
  for (const auto& c : cases) {
    zx::testing::RunOptions options;
    options.environment = c.environment;
    options.timeout = std::chrono::seconds(20);
    auto run = zx::testing::run_program("mosella", {}, {}, options);
    EXPECT_FALSE(run.timed_out) << c.what;
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find("mosella: cannot open a window: "), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(run.out, "mosella: Graphics convertor IBM PC to ZX Spectrum (zxferry)\n") << c.what;
    EXPECT_TRUE(run.files.empty()) << c.what;
  }
}

TEST(MosellaProgram, WithAKeyScriptItRunsWithoutAWindow) {
  struct Case {
    const char* what;
    std::string script;
    int status;
    std::vector<std::string> written;
    std::string err;
  } cases[] = {
      {"a start number and two saves", "7<Enter>33", 0, {"ZX_07.$c", "ZX_08.$c"}, ""},
      {"quit before the script ends", "<Enter>303", 0, {"ZX_00.$c"}, ""},
      {"a key that does not exist", "7<Enter><Sideways>", 1, {}, "mosella: ZXFERRY_KEYS names a key that does not exist\n"},
      {"a start answer that is no number", "x<Enter>", 106, {}, ""},
  };
  for (const auto& c : cases) {
    zx::testing::RunOptions options;
    options.environment = {{"ZXFERRY_KEYS", c.script}, {"SDL_VIDEODRIVER", "no-such-driver"}};
    options.timeout = std::chrono::seconds(20);
    auto run = zx::testing::run_program("mosella", {}, {}, options);
    EXPECT_FALSE(run.timed_out) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(run.files.size(), c.written.size()) << c.what;
    for (const std::string& name : c.written) {
      ASSERT_EQ(run.files.count(name), 1u) << c.what << ": " << name;
      EXPECT_EQ(run.files[name].size(), 6912u) << c.what;
    }
  }
}

}  // namespace
}  // namespace zx::pcx
