// Finding the screens in an arbitrary file (screen, hi-res screen, multicolour screen, two
// screens shown in turn, Hobeta file, tape, TZX tape, disk image), and drawing each one found.
#include <cstddef>
#include <cstdint>

#include "screens/flicker.h"
#include "screens/multicolour.h"
#include "screens/screen_files.h"
#include "screens/screen_render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto found = zx::screens::find_screens(zx::ByteSpan(data, size));
  for (const auto& s : found) {
    using zx::screens::ScreenLayout;
    std::size_t expected = s.layout == ScreenLayout::spectrum      ? zx::screens::kScreenSize
                           : s.layout == ScreenLayout::flicker     ? zx::screens::kFlickerSize
                           : s.layout == ScreenLayout::multicolour ? zx::screens::kMulticolourSize
                                                                   : 2 * zx::screens::kBitmapSize;
    if (s.bytes.size() != expected) __builtin_trap();
    auto image = zx::screens::render_found(s, zx::screens::RenderOptions{});
    if (image.pixels.size() != static_cast<std::size_t>(image.width * image.height)) __builtin_trap();
  }
  return 0;
}
