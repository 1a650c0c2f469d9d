// The window of the graphics program: SDL2 shows the display model's visible text
// screen or graphics page, scaled by a whole factor, and turns keyboard events into DOS
// keys. Closing the window ends the key stream: every later read gives end_of_input,
// which the program takes like its quit key.
//
// The window is drawn whenever the program waits for a key or polls for one (at most
// every 20 ms while it polls), so long drawing operations show their progress.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/display/display.h"
#include "platform/display/keys.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace zx::display {

class SdlWindow : public KeySource {
 public:
  // Opens the window on the display. scale 0 picks the largest whole factor that fits
  // the desktop (at least 1). Fails with SDL's reason when no video device is there.
  static Result<std::unique_ptr<SdlWindow>, std::string> open(const Display& display, const std::string& title,
                                                             int scale = 0);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  Key read_key() override;
  bool key_waiting() override;

  // Draws the display now if it changed since the last drawing.
  void refresh();
  int scale() const { return scale_; }
  bool closed() const { return closed_; }

  // Draws the display and reads back what the window shows (window-sized, 0xRRGGBB).
  std::vector<std::uint32_t> read_back(int& width, int& height);

  // The key an SDL event stands for, if any; exposed for tests of the key mapping.
  static std::vector<Key> keys_of(const SDL_Event& event);

 private:
  SdlWindow(const Display& display, int scale) : display_(display), scale_(scale) {}
  void handle(const SDL_Event& event);
  void pump();
  void draw();

  const Display& display_;
  int scale_ = 1;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint32_t> frame_;
  std::optional<std::uint64_t> drawn_revision_;
  std::uint64_t last_poll_draw_ms_ = 0;
  std::deque<Key> keys_;
  bool closed_ = false;
};

}  // namespace zx::display
