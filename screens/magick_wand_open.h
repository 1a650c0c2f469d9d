// Inside the picture modules: a MagickWand with one picture read from a byte span, by the
// decoder its signature names. Not for other callers.
#pragma once

#include <wand/MagickWand.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "screens/picture_input.h"

namespace zx::screens::detail {

struct WandFree {
  void operator()(MagickWand* wand) const { DestroyMagickWand(wand); }
};
using WandPtr = std::unique_ptr<MagickWand, WandFree>;

// The picture's size without decoding its pixels.
Result<std::pair<int, int>, PictureError> ping_picture(ByteSpan file);
// Reads the first frame. When reduce_to is not 0 x 0, a JPEG may be decoded at a smaller
// scale no smaller than that size (the decoder's own scaled decoding, much faster).
Result<WandPtr, PictureError> read_picture(ByteSpan file, int reduce_width = 0, int reduce_height = 0);
PictureError wand_error(MagickWand* wand, PictureErrorKind kind);

// A whole decoded picture at 16 bits per channel (RGB, or RGBA when it has alpha), as the
// picture modules work on it. PCX goes to the suite's own reader, the rest to the library.
struct StoredPicture {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::vector<std::uint16_t> samples;
};
Result<StoredPicture, PictureError> decode_stored(ByteSpan file, int reduce_width = 0, int reduce_height = 0);

}  // namespace zx::screens::detail
