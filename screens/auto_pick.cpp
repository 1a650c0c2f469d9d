#include "screens/auto_pick.h"

#include <array>
#include <cmath>
#include <vector>

#include "screens/colour_measure.h"

namespace zx::screens {
namespace {

constexpr std::array<Dither, 4> kCandidates = {Dither::adaptive, Dither::floyd_steinberg, Dither::bayer8, Dither::none};

// The share of the unblurred distance in the measure.
constexpr float kDetailShare = 0.25f;

float mean_distance(const std::vector<Linear>& a, const std::vector<Linear>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::sqrt(oklab_distance2(oklab_of(a[i]), oklab_of(b[i])));
  return a.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(a.size()));
}

}  // namespace

std::span<const Dither> auto_dither_candidates() { return kCandidates; }

float picture_distance(const LinearImage& picture, const LinearImage& shown) {
  std::vector<Linear> blurred_picture, blurred_shown;
  measure::binomial_blur(picture.width, picture.height, picture.pixels, blurred_picture);
  measure::binomial_blur(shown.width, shown.height, shown.pixels, blurred_shown);
  return mean_distance(blurred_picture, blurred_shown) + kDetailShare * mean_distance(picture.pixels, shown.pixels);
}

std::optional<PickedDither> pick_dither(const LinearImage& picture, std::span<const Dither> candidates,
                                        const std::function<std::optional<LinearImage>(Dither)>& draw) {
  std::optional<PickedDither> best;
  for (Dither dither : candidates) {
    std::optional<LinearImage> shown = draw(dither);
    if (!shown || shown->width != picture.width || shown->height != picture.height) continue;
    const float distance = picture_distance(picture, *shown);
    if (!best || distance < best->distance) best = PickedDither{dither, distance};
  }
  return best;
}

}  // namespace zx::screens
