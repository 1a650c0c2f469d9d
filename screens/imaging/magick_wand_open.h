// Inside the imaging module: a MagickWand with one picture read from a byte span, by the
// decoder its kind names. Not for other callers.
#pragma once

#include <wand/MagickWand.h>

#include <memory>

#include "screens/imaging_module.h"

namespace zx::screens::imaging {

struct WandFree {
  void operator()(MagickWand* wand) const { DestroyMagickWand(wand); }
};
using WandPtr = std::unique_ptr<MagickWand, WandFree>;

// Reads the first frame. When reduce_to is not 0 x 0, a JPEG may be decoded at a smaller
// scale no smaller than that size (the decoder's own scaled decoding, much faster).
Result<WandPtr, PictureError> read_picture(ByteSpan file, PictureKind kind, int reduce_width = 0, int reduce_height = 0);
PictureError wand_error(MagickWand* wand, PictureErrorKind kind);

}  // namespace zx::screens::imaging
