// Tone and colour controls applied to a picture before it is converted, all in linear
// light so that the conversion, which works there too, sees what the user asked for.
//
//   gamma       each channel v becomes v^(1/gamma): above 1 lifts the mid-tones
//   saturation  each channel moves away from (above 1) or towards (below 1) the pixel's
//               luminance; 0 is grey
//   contrast, brightness
//               on the pixel's Oklab lightness L (0 black, 1 white, as the eye spaces
//               tones): L becomes 0.5 + (L - 0.5) * contrast + brightness, and the pixel's
//               linear channels are scaled by the matching change of luminance, which
//               keeps its hue and chromaticity
// Applied in that order; results are clamped to 0..1.
#pragma once

#include "screens/palette.h"

namespace zx::screens {

struct PictureAdjust {
  float contrast = 1.0f;    // 0..4
  float brightness = 0.0f;  // -1..1
  float saturation = 1.0f;  // 0..4
  float gamma = 1.0f;       // 0.1..10

  bool changes_nothing() const { return contrast == 1.0f && brightness == 0.0f && saturation == 1.0f && gamma == 1.0f; }
};

// The ranges the command accepts.
constexpr float kMaxContrast = 4.0f, kMaxSaturation = 4.0f, kMinGamma = 0.1f, kMaxGamma = 10.0f;

void adjust_picture(LinearImage& picture, const PictureAdjust& adjust);

}  // namespace zx::screens
