#include "platform/display/sdl_video.h"

#include <SDL.h>

namespace zx::display {

Status<std::string> start_video() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::string reason = SDL_GetError();
    SDL_Quit();
    return fail(reason.empty() ? std::string("no video device") : reason);
  }
  // Without a display SDL falls back to its offscreen or dummy driver, whose window nobody
  // can see or type into: the program would wait for keys for ever. Those drivers are
  // used only when they are asked for by name (as the tests do).
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  const std::string current = driver != nullptr ? driver : "";
  if ((current == "offscreen" || current == "dummy") && (requested == nullptr || current != requested)) {
    SDL_Quit();
    return fail(std::string("no display to open a window on"));
  }
  return {};
}

}  // namespace zx::display
