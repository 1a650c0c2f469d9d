#include "zxferry/view/view_window.h"

#include <SDL.h>

#include <iostream>
#include <sstream>

#include "platform/display/sdl_video.h"
#include "platform/file.h"
#include "platform/names.h"
#include "zxferry/view/viewer.h"

namespace zx::view {
namespace {

std::string key_name(const SDL_Keysym& k) {
  switch (k.sym) {
    case SDLK_RIGHT: return "right";
    case SDLK_LEFT: return "left";
    case SDLK_UP: return "up";
    case SDLK_DOWN: return "down";
    case SDLK_PAGEUP: return "pgup";
    case SDLK_PAGEDOWN: return "pgdn";
    case SDLK_ESCAPE: return "escape";
    default: break;
  }
  if (k.sym >= 32 && k.sym < 127) return std::string(1, static_cast<char>(k.sym));
  return "";
}

// The window's title: the file's stem ("dir/game.scr" gives "game"), by the shared
// splitting of names.
std::string base_name(const std::string& path) {
  platform::PathParts parts = platform::split_path(path);
  std::string name = parts.name.empty() ? parts.extension : parts.name;
  return name.empty() ? "screen" : name;
}

int run_window(Viewer& viewer, std::ostream& err) {
  // The same start as every window of the suite: without a display it ends at once.
  if (auto started = display::start_video(); !started) {
    err << "zxferry-view: cannot open a window: " << started.error() << "\n";
    return 1;
  }
  zx::screens::RgbImage frame = viewer.frame();
  SDL_Window* window = SDL_CreateWindow(viewer.title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        frame.width * 3, frame.height * 3, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (renderer == nullptr) {
    err << "zxferry-view: cannot open a window: " << SDL_GetError() << "\n";
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return 1;
  }
  SDL_Texture* texture = nullptr;
  int tw = 0, th = 0;
  bool running = true;
  while (running) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) running = false;
      if (e.type == SDL_KEYDOWN) {
        running = viewer.press(view_key(key_name(e.key.keysym))) && running;
        if (!viewer.last_message().empty()) err << "zxferry-view: " << viewer.last_message() << "\n";
      }
    }
    viewer.set_time_ms(SDL_GetTicks64());
    frame = viewer.frame();
    if (texture == nullptr || tw != frame.width || th != frame.height) {
      if (texture) SDL_DestroyTexture(texture);
      texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame.width,
                                  frame.height);
      tw = frame.width, th = frame.height;
      // The picture keeps its proportions in any window size.
      SDL_RenderSetLogicalSize(renderer, tw, th);
    }
    SDL_UpdateTexture(texture, nullptr, frame.pixels.data(), frame.width * 4);
    SDL_SetWindowTitle(window, viewer.title().c_str());
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    SDL_Delay(20);
  }
  if (texture) SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

}  // namespace


int run_view(const std::string& file, const std::optional<std::string>& keys, std::ostream& out, std::ostream& err) {
  auto bytes = platform::read_whole_file(file);
  if (!bytes) {
    err << "zxferry: " << file << ": cannot read\n";
    return 1;
  }
  Viewer viewer(screens::find_screens(*bytes), base_name(file));
  if (viewer.empty()) {
    err << "zxferry: " << file << ": holds no screen\n";
    return 1;
  }
  if (keys) {
    std::istringstream in(*keys);
    std::string k;
    std::uint64_t ms = 0;
    while (in >> k) {
      if (k == "space") k = " ";
      viewer.set_time_ms(ms += 100);
      bool go_on = viewer.press(view_key(k));
      if (view_key(k) == ViewKey::save) out << viewer.last_message() << "\n";
      out << viewer.title() << "\n";
      if (!go_on) break;
    }
    return 0;
  }
  return run_window(viewer, err);
}

void add_view_options(CLI::App& view, ViewSettings& settings) {
  view.add_option("file", settings.file, "screen, Hobeta file, tape or disk image")->required();
  view.add_option("--keys", settings.keys, "press these keys (names separated by spaces) without a window");
}

}  // namespace zx::view
