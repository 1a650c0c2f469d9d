// Inside the picture modules: resampling an RGB picture in linear light with libvips.
#pragma once

#include <optional>
#include <vector>

#include "screens/picture_fit.h"

namespace zx::screens::detail {

// rgb holds width * height * 3 floats; the result target_width * target_height * 3.
// area: box averaging over each target pixel's footprint; lanczos: Lanczos 3.
std::optional<std::vector<float>> resample(const std::vector<float>& rgb, int width, int height, int target_width,
                                           int target_height, Filter filter);

}  // namespace zx::screens::detail
