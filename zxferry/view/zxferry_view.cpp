// zxferry-view: shows the screens of a file (a screen, a Hobeta screen, the screens in a
// tape or a disk image) in a window, in true colours with flash, scaled to the window.
//
//   zxferry-view FILE
//   zxferry-view --keys "n n c s q" FILE     no window: the keys are pressed in turn, as
//                                          in a window (for tests and scripts)
#include <SDL.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <sstream>

#include "platform/file.h"
#include "zxferry/view/viewer.h"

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

std::string base_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name.empty() ? "screen" : name;
}

int run_window(zx::view::Viewer& viewer) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::cerr << "zxferry-view: no window: " << SDL_GetError() << "\n";
    return 1;
  }
  zx::screen::RgbImage frame = viewer.frame();
  SDL_Window* window = SDL_CreateWindow(viewer.title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        frame.width * 3, frame.height * 3, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (renderer == nullptr) {
    std::cerr << "zxferry-view: no window: " << SDL_GetError() << "\n";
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
        running = viewer.press(zx::view::view_key(key_name(e.key.keysym))) && running;
        if (!viewer.last_message().empty()) std::cerr << "zxferry-view: " << viewer.last_message() << "\n";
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

int main(int argc, char** argv) {
  CLI::App app{"zxferry-view: show the screens of a file"};
  std::string file, keys;
  app.add_option("file", file, "screen, Hobeta file, tape or disk image")->required();
  app.add_option("--keys", keys, "press these keys (space-separated names) without a window");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  auto bytes = zx::platform::read_whole_file(file);
  if (!bytes) {
    std::cerr << "zxferry-view: " << file << ": cannot read\n";
    return 1;
  }
  zx::view::Viewer viewer(zx::screen::find_screens(*bytes), base_name(file));
  if (viewer.empty()) {
    std::cerr << "zxferry-view: " << file << ": holds no screen\n";
    return 1;
  }
  if (app.count("--keys")) {
    std::istringstream in(keys);
    std::string k;
    std::uint64_t ms = 0;
    while (in >> k) {
      if (k == "space") k = " ";
      viewer.set_time_ms(ms += 100);
      bool go_on = viewer.press(zx::view::view_key(k));
      if (!viewer.last_message().empty() && zx::view::view_key(k) == zx::view::ViewKey::save)
        std::cout << viewer.last_message() << "\n";
      std::cout << viewer.title() << "\n";
      if (!go_on) break;
    }
    return 0;
  }
  return run_window(viewer);
}
