// Writing BMP and GIF through MagickWand, inside the imaging module.
#include <wand/MagickWand.h>

#include "screens/imaging/imaging.h"

namespace zx::screens::imaging {

Result<ByteVector, EncodeError> encode(const std::vector<RgbImage>& frames, PictureFormat format, int delay_cs) {
  if (frames.empty()) return fail(EncodeError::no_frames);
  init();
  MagickWand* wand = NewMagickWand();
  PixelWand* black = NewPixelWand();
  PixelSetColor(black, "black");
  bool ok = true;
  std::size_t count = format == PictureFormat::gif ? frames.size() : 1;
  for (std::size_t f = 0; f < count && ok; ++f) {
    const RgbImage& frame = frames[f];
    std::vector<std::uint8_t> rgb;
    rgb.reserve(frame.pixels.size() * 3);
    for (std::uint32_t p : frame.pixels) {
      rgb.push_back(static_cast<std::uint8_t>(p >> 16));
      rgb.push_back(static_cast<std::uint8_t>(p >> 8));
      rgb.push_back(static_cast<std::uint8_t>(p));
    }
    auto w = static_cast<std::size_t>(frame.width), h = static_cast<std::size_t>(frame.height);
    ok = MagickNewImage(wand, w, h, black) == MagickTrue &&
         MagickImportImagePixels(wand, 0, 0, w, h, "RGB", CharPixel, rgb.data()) == MagickTrue;
    if (ok && format == PictureFormat::gif) {
      MagickSetImageDelay(wand, static_cast<std::size_t>(delay_cs));
      MagickSetImageIterations(wand, 0);
    }
  }
  ByteVector out;
  if (ok) {
    // BMP3: the common 40-byte header form, 24 bits per pixel, which every reader takes.
    MagickResetIterator(wand);
    ok = MagickSetFormat(wand, format == PictureFormat::gif ? "GIF" : "BMP3") == MagickTrue;
    if (ok && format == PictureFormat::bmp) MagickSetImageType(wand, TrueColorType);
    std::size_t length = 0;
    unsigned char* blob = ok ? MagickGetImagesBlob(wand, &length) : nullptr;
    if (blob) {
      out.assign(blob, blob + length);
      MagickRelinquishMemory(blob);
    } else {
      ok = false;
    }
  }
  DestroyPixelWand(black);
  DestroyMagickWand(wand);
  if (!ok) return fail(EncodeError::library);
  return out;
}

}  // namespace zx::screens::imaging
