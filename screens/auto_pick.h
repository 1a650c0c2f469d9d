// The automatic pick of a dither: a picture is converted with each of a few dithers that
// suit different pictures, each result is drawn, and the one whose drawing is nearest the
// picture by one combined measure is kept.
//
// The measure, in Oklab, over every pixel:
//   the mean distance between the picture and the drawing after both are blurred by the
//   5 x 5 binomial kernel of colour_measure.h (the tone and colour the eye sees from a
//   little way off), plus a quarter of their mean distance unblurred (the detail and
//   grain it sees close up).
// A photo then keeps a dither that follows its tones, while flat art, text and pixel art
// keep the plain colours that draw them sharp; of equal measures the earlier candidate
// wins (a picture the palette shows exactly ties at 0, and keeps the default).
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "screens/dither.h"
#include "screens/palette.h"

namespace zx::screens {

// The candidates, in order: adaptive (the default), floyd-steinberg, bayer8, none.
std::span<const Dither> auto_dither_candidates();

// The combined measure above; both pictures are the same size.
float picture_distance(const LinearImage& picture, const LinearImage& shown);

// The candidate whose drawing (none when the dither does not apply to the conversion)
// has the least measure, with that measure; none when no candidate applies.
struct PickedDither {
  Dither dither = Dither::adaptive;
  float distance = 0;
};
std::optional<PickedDither> pick_dither(const LinearImage& picture, std::span<const Dither> candidates,
                                        const std::function<std::optional<LinearImage>(Dither)>& draw);

}  // namespace zx::screens
