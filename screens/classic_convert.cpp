// The suite's own automatic colour conversion, run on a picture that has already been
// fitted to 256 x 192: each pixel becomes the nearest of the graphics program's sixteen
// display colours (its colour matching of 256-colour pictures), the picture is placed in
// that program's source window, and its automatic conversion makes the screen. This is
// the baseline the searched conversion is measured against.
#include <cstdint>

#include "screens/pcx_convert.h"
#include "platform/display/display.h"
#include "platform/display/keys.h"
#include "screens/attribute_fit.h"

namespace zx::screens {
namespace {

// Nobody presses a key during a batch conversion.
class NoKeys : public display::KeySource {
 public:
  display::Key read_key() override { return display::Key{}; }
  bool key_waiting() override { return false; }
};

// Nearest display index by squared distance of 6-bit components; the lower index wins a
// tie.
int nearest_display_index(int r6, int g6, int b6) {
  int best = 0;
  int best_distance = 1 << 30;
  for (int j = 0; j < 16; ++j) {
    const Rgb6& c = kReferenceColours[static_cast<std::size_t>(j)];
    int dr = r6 - c.red, dg = g6 - c.green, db = b6 - c.blue;
    int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = j;
    }
  }
  return best;
}

}  // namespace

ScreenBytes classic_conversion(const LinearImage& picture, BrightChoice bright) {
  display::Display display;
  display.set_graphics_mode();
  display.set_active_page(1);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Linear& p = picture.at(x, y);
      int r6 = linear_to_srgb8(p.r) >> 2, g6 = linear_to_srgb8(p.g) >> 2, b6 = linear_to_srgb8(p.b) >> 2;
      display.put_pixel(pcx::kSourceX + x, pcx::kSourceY + y, nearest_display_index(r6, g6, b6));
    }
  int bright_choice = bright == BrightChoice::on ? 1 : bright == BrightChoice::off ? 0 : pcx::kBrightKeep;
  NoKeys keys;
  pcx::ZxPicture result;
  pcx::convert(display, keys, result, pcx::kInitialContrast, pcx::Conversion::automatic, bright_choice);
  ByteVector image = result.screen_image();
  ScreenBytes screen{};
  std::copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kScreenSize), screen.begin());
  return screen;
}

}  // namespace zx::screens
