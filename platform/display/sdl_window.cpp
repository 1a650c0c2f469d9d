#include "platform/display/sdl_window.h"

#include <SDL.h>

#include <algorithm>

#include "platform/display/sdl_video.h"

namespace zx::display {

namespace {

// DOS scan codes of the keys without a character.
std::optional<int> scan_code_of(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_HOME: return console::kScanHome;
    case SDLK_UP: return console::kScanUp;
    case SDLK_PAGEUP: return console::kScanPgUp;
    case SDLK_LEFT: return console::kScanLeft;
    case SDLK_RIGHT: return console::kScanRight;
    case SDLK_END: return console::kScanEnd;
    case SDLK_DOWN: return console::kScanDown;
    case SDLK_PAGEDOWN: return console::kScanPgDn;
    case SDLK_INSERT: return console::kScanIns;
    case SDLK_DELETE: return console::kScanDel;
    default: return std::nullopt;
  }
}

// Keys whose character SDL reports only as a key press, not as text.
std::optional<int> control_character_of(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kEnter;
    case SDLK_ESCAPE: return kEscape;
    case SDLK_TAB: return kTab;
    case SDLK_BACKSPACE: return kBackspace;
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<Key> SdlWindow::keys_of(const SDL_Event& event) {
  std::vector<Key> keys;
  if (event.type == SDL_KEYDOWN) {
    SDL_Keycode sym = event.key.keysym.sym;
    if (auto scan = scan_code_of(sym)) {
      keys.push_back(scan_key(*scan));
    } else if (auto c = control_character_of(sym)) {
      keys.push_back(Key{*c, 0, false});
    }
  } else if (event.type == SDL_TEXTINPUT) {
    // Printable characters come as text, already shifted by the keyboard layout. The
    // program's keys are ASCII; other characters have no key in it.
    for (const char* p = event.text.text; *p != '\0'; ++p) {
      auto c = static_cast<unsigned char>(*p);
      if (c >= 0x20 && c < 0x7F) keys.push_back(Key{c, 0, false});
    }
  }
  return keys;
}

Result<std::unique_ptr<SdlWindow>, std::string> SdlWindow::open(const Display& display, const std::string& title,
                                                                int scale) {
  ZX_TRY(start_video());
  if (scale <= 0) {
    scale = 1;
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) == 0) {
      while ((scale + 1) * kWidth <= bounds.w && (scale + 1) * kHeight <= bounds.h && scale < 8) ++scale;
    }
  }
  std::unique_ptr<SdlWindow> w(new SdlWindow(display, scale));
  w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * scale,
                                kHeight * scale, SDL_WINDOW_RESIZABLE);
  if (w->window_ == nullptr) return fail(std::string(SDL_GetError()));
  w->renderer_ = SDL_CreateRenderer(w->window_, -1, 0);
  if (w->renderer_ == nullptr) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  if (w->renderer_ == nullptr) return fail(std::string(SDL_GetError()));
  // Whole-factor scaling at any window size, nearest-pixel sampling.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_RenderSetLogicalSize(w->renderer_, kWidth, kHeight);
  SDL_RenderSetIntegerScale(w->renderer_, SDL_TRUE);
  w->texture_ = SDL_CreateTexture(w->renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  if (w->texture_ == nullptr) return fail(std::string(SDL_GetError()));
  w->frame_.resize(static_cast<std::size_t>(kWidth * kHeight));
  SDL_StartTextInput();
  w->draw();
  return w;
}

SdlWindow::~SdlWindow() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_StopTextInput();
  SDL_Quit();
}

void SdlWindow::draw() {
  display_.render(frame_);
  SDL_UpdateTexture(texture_, nullptr, frame_.data(), kWidth * static_cast<int>(sizeof(std::uint32_t)));
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  drawn_revision_ = display_.revision();
}

void SdlWindow::refresh() {
  if (!drawn_revision_ || *drawn_revision_ != display_.revision()) draw();
}

void SdlWindow::handle(const SDL_Event& event) {
  if (event.type == SDL_QUIT ||
      (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
    closed_ = true;
    return;
  }
  if (event.type == SDL_WINDOWEVENT &&
      (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
    drawn_revision_.reset();
    return;
  }
  for (const Key& k : keys_of(event)) keys_.push_back(k);
}

void SdlWindow::pump() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event);
}

Key SdlWindow::read_key() {
  for (;;) {
    pump();
    if (!keys_.empty()) {
      Key k = keys_.front();
      keys_.pop_front();
      return k;
    }
    if (closed_) return Key{0, 0, true};
    refresh();
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 100)) handle(event);
  }
}

bool SdlWindow::key_waiting() {
  pump();
  std::uint64_t now = SDL_GetTicks64();
  if (now - last_poll_draw_ms_ >= 20) {
    refresh();
    last_poll_draw_ms_ = now;
  }
  return !keys_.empty() || closed_;
}

std::vector<std::uint32_t> SdlWindow::read_back(int& width, int& height) {
  display_.render(frame_);
  SDL_UpdateTexture(texture_, nullptr, frame_.data(), kWidth * static_cast<int>(sizeof(std::uint32_t)));
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  // With a logical size and whole-factor scaling the viewport is the largest whole
  // multiple of 640 x 350 that fits the window; a read without a rectangle reads it.
  int output_w = 0, output_h = 0;
  SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);
  int factor = std::max(1, std::min(output_w / kWidth, output_h / kHeight));
  width = kWidth * factor;
  height = kHeight * factor;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(),
                       width * static_cast<int>(sizeof(std::uint32_t)));
  SDL_RenderPresent(renderer_);
  drawn_revision_ = display_.revision();
  for (std::uint32_t& p : pixels) p &= 0xFFFFFFu;
  return pixels;
}

}  // namespace zx::display
