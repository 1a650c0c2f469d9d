// Resampling through MagickWand, inside the imaging module: the library that decodes the
// picture resamples it too, so that a picture job loads one imaging library and its
// dependencies, not two.
#include <wand/MagickWand.h>

#include <algorithm>
#include <cstddef>

#include "screens/imaging/imaging.h"
#include "screens/imaging/magick_wand_open.h"

namespace zx::screens::imaging {

std::optional<std::vector<float>> resample(const std::vector<float>& rgb, int width, int height, int tw, int th,
                                           Filter filter) {
  if (width <= 0 || height <= 0 || tw <= 0 || th <= 0 ||
      rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
    return std::nullopt;
  init();
  WandPtr wand(NewMagickWand());
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  const auto target_w = static_cast<std::size_t>(tw), target_h = static_cast<std::size_t>(th);
  // The values are linear light and stay numbers: the library never converts them, and
  // keeps them at 16 bits (a step of 1/65535, far below what an 8-bit sRGB step is in
  // linear light even at the dark end).
  if (MagickConstituteImage(wand.get(), w, h, "RGB", FloatPixel, rgb.data()) == MagickFalse) return std::nullopt;
  const bool reducing = tw <= width && th <= height;
  bool ok;
  if (filter == Filter::area && reducing) {
    // Each target pixel the mean of the source pixels it covers.
    ok = MagickScaleImage(wand.get(), target_w, target_h) == MagickTrue;
  } else {
    // Reducing, the Lanczos-3 kernel; a reduction by more than 3 first averages blocks
    // down to twice the target (as a resampler does to keep the kernel short: its reach
    // grows with the reduction).
    ok = true;
    if (reducing && (tw * 3 < width || th * 3 < height))
      ok = MagickScaleImage(wand.get(), std::min(w, target_w * 2), std::min(h, target_h * 2)) == MagickTrue;
    // Enlarging, the cubic of Catmull and Rom: Lanczos's sharper kernel rings around
    // every hard edge it magnifies (a logo's or a text's), and the dither then draws the
    // rings.
    const bool enlarging = tw >= width && th >= height;
    ok = ok && MagickResizeImage(wand.get(), target_w, target_h, enlarging ? CatromFilter : LanczosFilter, 1.0) ==
                   MagickTrue;
  }
  if (!ok || MagickGetImageWidth(wand.get()) != target_w || MagickGetImageHeight(wand.get()) != target_h)
    return std::nullopt;
  std::vector<float> result(target_w * target_h * 3);
  if (MagickExportImagePixels(wand.get(), 0, 0, target_w, target_h, "RGB", FloatPixel, result.data()) == MagickFalse)
    return std::nullopt;
  return result;
}

}  // namespace zx::screens::imaging
