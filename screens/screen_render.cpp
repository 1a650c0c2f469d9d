#include "screens/screen_render.h"

#include <wand/MagickWand.h>

#include <algorithm>

#include "platform/display/png.h"
#include "screens/picture_input.h"

namespace zx::screens {
namespace {

void put_scaled(RgbImage& image, int x, int y, int scale, std::uint32_t colour) {
  for (int dy = 0; dy < scale; ++dy) {
    auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>((y * scale + dy) * image.width + x * scale);
    std::fill(row, row + scale, colour);
  }
}

}  // namespace

RgbImage render_screen(ByteSpan screen, const RenderOptions& options) {
  int scale = std::clamp(options.scale, 1, kMaxScale);
  RgbImage image{kWidth * scale, kHeight * scale, {}};
  image.pixels.resize(static_cast<std::size_t>(image.width * image.height));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      Byte attribute = screen[attribute_offset(y, x >> 3)];
      bool ink = pixel_is_ink(screen, x, y);
      if (flash_of(attribute) && options.flash_phase == 1) ink = !ink;
      int colour = ink ? ink_of(attribute) : paper_of(attribute);
      put_scaled(image, x, y, scale, options.palette.colour(colour, bright_of(attribute)));
    }
  return image;
}

RgbImage render_found(const FoundScreen& found, const RenderOptions& options) {
  if (found.layout == ScreenLayout::spectrum) return render_screen(found.bytes, options);
  int scale = std::clamp(options.scale, 1, kMaxScale);
  RgbImage image{512 * scale, 384 * scale, {}};
  image.pixels.resize(static_cast<std::size_t>(image.width * image.height));
  ByteSpan first = ByteSpan(found.bytes).first(kBitmapSize);
  ByteSpan second = ByteSpan(found.bytes).subspan(kBitmapSize, kBitmapSize);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 512; ++x) {
      int column = x >> 4;
      ByteSpan half = ((x >> 3) & 1) ? second : first;
      bool ink = (half[bitmap_offset(y, column)] & pixel_mask(x)) != 0;
      std::uint32_t colour = ink ? 0x000000u : 0xFFFFFFu;
      put_scaled(image, x, 2 * y, scale, colour);
      put_scaled(image, x, 2 * y + 1, scale, colour);
    }
  return image;
}

bool has_flash(ByteSpan screen) {
  for (std::size_t i = kAttributesOffset; i < kScreenSize; ++i)
    if (flash_of(screen[i])) return true;
  return false;
}

LinearImage linear_of_render(const RgbImage& image) {
  LinearImage out{image.width, image.height, {}};
  out.pixels.reserve(image.pixels.size());
  for (std::uint32_t p : image.pixels) out.pixels.push_back(linear_of(p));
  return out;
}

std::optional<PictureFormat> picture_format_by_name(std::string_view name) {
  if (name == "png") return PictureFormat::png;
  if (name == "bmp") return PictureFormat::bmp;
  if (name == "gif") return PictureFormat::gif;
  return std::nullopt;
}

Result<ByteVector, EncodeError> encode_picture(const std::vector<RgbImage>& frames, PictureFormat format,
                                               int delay_cs) {
  if (frames.empty()) return fail(EncodeError::no_frames);
  if (format == PictureFormat::png) return display::encode_png(frames[0].width, frames[0].height, frames[0].pixels);
  init_picture_library();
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

}  // namespace zx::screens
