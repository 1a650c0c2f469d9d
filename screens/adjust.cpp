#include "screens/adjust.h"

#include <algorithm>
#include <cmath>

namespace zx::screens {
namespace {

float luminance(const Linear& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

void adjust_picture(LinearImage& picture, const PictureAdjust& adjust) {
  if (adjust.changes_nothing()) return;
  const float inverse_gamma = 1.0f / adjust.gamma;
  for (Linear& p : picture.pixels) {
    if (adjust.gamma != 1.0f) {
      p.r = std::pow(clamp01(p.r), inverse_gamma);
      p.g = std::pow(clamp01(p.g), inverse_gamma);
      p.b = std::pow(clamp01(p.b), inverse_gamma);
    }
    if (adjust.saturation != 1.0f) {
      const float y = luminance(p);
      p.r = clamp01(y + (p.r - y) * adjust.saturation);
      p.g = clamp01(y + (p.g - y) * adjust.saturation);
      p.b = clamp01(y + (p.b - y) * adjust.saturation);
    }
    if (adjust.contrast != 1.0f || adjust.brightness != 0.0f) {
      // For a grey, Oklab lightness is the cube root of luminance: the new lightness
      // cubed over the old is the scale that gives the pixel its new luminance.
      const float l = oklab_of(p).l;
      const float wanted = clamp01(0.5f + (l - 0.5f) * adjust.contrast + adjust.brightness);
      if (l > 1e-6f) {
        const float ratio = wanted / l;
        const float factor = ratio * ratio * ratio;
        p = {p.r * factor, p.g * factor, p.b * factor};
      } else {
        // Black has no hue to keep: it becomes the grey of the wanted lightness.
        const float grey = wanted * wanted * wanted;
        p = {grey, grey, grey};
      }
    }
    p = {clamp01(p.r), clamp01(p.g), clamp01(p.b)};
  }
}

}  // namespace zx::screens
