// Inside the imaging module: the functions its table points to.
#pragma once

#include "screens/imaging_module.h"

namespace zx::screens::imaging {

void init();
Result<std::pair<int, int>, PictureError> ping(ByteSpan file, PictureKind kind);
Result<detail::StoredPicture, PictureError> decode(ByteSpan file, PictureKind kind, bool allow_alpha, int reduce_width,
                                                   int reduce_height);
std::optional<std::vector<float>> resample(const std::vector<float>& rgb, int width, int height, int target_width,
                                           int target_height, Filter filter);
Result<ByteVector, EncodeError> encode(const std::vector<RgbImage>& frames, PictureFormat format, int delay_cs);

}  // namespace zx::screens::imaging
