// The window under SDL's offscreen video driver, as in CI without a display.
#include "platform/display/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace zx::display {
namespace {

// The variables must be set before SDL starts its video and picks a renderer, so they are set
// ahead of each test body. The last argument overwrites values from the caller's environment.
class WindowTest : public ::testing::Test {
 protected:
  // No display in CI: SDL's offscreen driver, drawing in software (the GL libraries it
  // would otherwise load leak at unload, which the leak checker of sanitized builds reports).
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  }
};

SDL_Event key_down(SDL_Keycode sym) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  return e;
}

// The event holds its text in a fixed array; SDL_strlcpy cuts longer text and keeps the
// terminator.
SDL_Event text_input(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, text, sizeof e.text.text);
  return e;
}

// A letter's key-down gives no key because its text event delivers the character; taking both
// would type it twice. Text outside ASCII, here a two-byte Cyrillic letter, gives none either.
TEST_F(WindowTest, KeyEventsBecomeDosKeys) {
  struct Row {
    SDL_Event event;
    std::vector<int> codes;  // key_code of each key
    bool extended;
  } rows[] = {
      {key_down(SDLK_UP), {72}, true},        {key_down(SDLK_DOWN), {80}, true},
      {key_down(SDLK_LEFT), {75}, true},      {key_down(SDLK_RIGHT), {77}, true},
      {key_down(SDLK_PAGEUP), {73}, true},    {key_down(SDLK_PAGEDOWN), {81}, true},
      {key_down(SDLK_HOME), {71}, true},      {key_down(SDLK_END), {79}, true},
      {key_down(SDLK_INSERT), {82}, true},    {key_down(SDLK_DELETE), {83}, true},
      {key_down(SDLK_RETURN), {13}, false},   {key_down(SDLK_KP_ENTER), {13}, false},
      {key_down(SDLK_ESCAPE), {27}, false},   {key_down(SDLK_TAB), {9}, false},
      {key_down(SDLK_BACKSPACE), {8}, false}, {key_down(SDLK_a), {}, false},
      {text_input("aB7"), {'a', 'B', '7'}, false}, {text_input("\xD0\x97"), {}, false},
  };
  for (const Row& r : rows) {
    std::vector<Key> keys = SdlWindow::keys_of(r.event);
    ASSERT_EQ(keys.size(), r.codes.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(key_code(keys[i]), r.codes[i]);
      // key_code() alone cannot tell an up arrow (72) from the letter H, so the empty ascii field
      // is checked too.
      EXPECT_EQ(keys[i].ascii == 0, r.extended);
    }
  }
}

TEST_F(WindowTest, ShowsTheDisplayScaledAndQuitsOnClose) {
  Display display;
  display.set_graphics_mode();
  display.set_color(12);
  display.bar(0, 0, 10, 10);
  display.put_pixel(3, 2, 9);
  display.set_active_page(1);
  // This pixel is on the hidden page and must not appear in the window.
  display.put_pixel(1, 1, 15);
  auto opened = SdlWindow::open(display, "test", 2);
  ASSERT_TRUE(opened.ok()) << opened.error();
  // The reference is valid as long as the opened result, which owns the window.
  SdlWindow& window = **opened;

  int w = 0, h = 0;
  auto shown = window.read_back(w, h);
  ASSERT_EQ(w, 2 * kWidth);
  ASSERT_EQ(h, 2 * kHeight);
  auto model = display.render();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Each display pixel covers a 2 by 2 block: window position (7, 5) shows display pixel (3,
      // 2).
      ASSERT_EQ(shown[static_cast<std::size_t>(y * w + x)], model[static_cast<std::size_t>((y / 2) * kWidth + x / 2)])
          << x << "," << y;
    }
  }
  EXPECT_EQ(shown[static_cast<std::size_t>(2 * 2 * w + 3 * 2)], 0x5555FFu);  // index 9: light blue

  // The text screen is shown as well.
  display.set_text_mode();
  display.write_text("Start");
  shown = window.read_back(w, h);
  EXPECT_NE(shown, std::vector<std::uint32_t>(shown.size(), 0));

  SDL_Event e = key_down(SDLK_DOWN);
  // SDL copies a pushed event into its queue, so the same variable can be filled again.
  SDL_PushEvent(&e);
  e = text_input("7");
  SDL_PushEvent(&e);
  EXPECT_TRUE(window.key_waiting());
  EXPECT_EQ(window.read_key().scan, 80);
  EXPECT_EQ(window.read_key().ascii, '7');
  EXPECT_FALSE(window.key_waiting());

  e = SDL_Event{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
  EXPECT_TRUE(window.read_key().end_of_input);
  EXPECT_TRUE(window.closed());
  // A closed window reports a waiting key, so a program that merely polls goes on to read and
  // learns of the end.
  EXPECT_TRUE(window.key_waiting());
  EXPECT_TRUE(window.read_key().end_of_input);
}

}  // namespace
}  // namespace zx::display
