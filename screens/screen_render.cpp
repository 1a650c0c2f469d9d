#include "screens/screen_render.h"

#include <algorithm>
#include <array>

#include "platform/display/png.h"
#include "screens/imaging_module.h"
#include "screens/flicker.h"
#include "screens/multicolour.h"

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
  if (found.layout == ScreenLayout::multicolour) return render_multicolour(found.bytes, options);
  if (found.layout == ScreenLayout::flicker) return render_flicker(found.bytes, options);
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

namespace {

constexpr std::array<NamedValue<FlashShow>, 3> kFlashRows = {{
    {"0", FlashShow::stored, "flashing cells as stored"},
    {"1", FlashShow::swapped, "flashing cells with ink and paper swapped"},
    {"gif", FlashShow::animated, "in a GIF, both phases in turn"},
}};

constexpr std::array<NamedValue<ScreenOutput>, 8> kScreenOutputRows = {{
    {"scr", ScreenOutput::scr, "the 6912 bytes of the screen"},
    {"hobeta", ScreenOutput::hobeta, "a Hobeta code file at 16384"},
    {"tap", ScreenOutput::tap, "a tape of one code block, for LOAD \"\" SCREEN$"},
    {"png", ScreenOutput::png, "a PNG picture of the screen"},
    {"bmp", ScreenOutput::bmp, "a 24-bit BMP picture of the screen"},
    {"gif", ScreenOutput::gif, "a GIF picture of the screen, animated with --flash gif"},
    {"mlt", ScreenOutput::mlt, "the 12288 bytes of a multicolour screen (MLT)"},
    {"img", ScreenOutput::img, "two screens shown in turn on a 128K machine, 13824 bytes (IMG)"},
}};

}  // namespace

NameTable<FlashShow> flash_names() { return kFlashRows; }

NameTable<ScreenOutput> screen_output_names() { return kScreenOutputRows; }

std::optional<PictureFormat> picture_format_of(ScreenOutput output) {
  switch (output) {
    case ScreenOutput::png: return PictureFormat::png;
    case ScreenOutput::bmp: return PictureFormat::bmp;
    case ScreenOutput::gif: return PictureFormat::gif;
    case ScreenOutput::scr:
    case ScreenOutput::hobeta:
    case ScreenOutput::tap:
    case ScreenOutput::mlt:
    case ScreenOutput::img: break;
  }
  return std::nullopt;
}

Result<ByteVector, EncodeError> encode_picture(const std::vector<RgbImage>& frames, PictureFormat format,
                                               int delay_cs) {
  if (frames.empty()) return fail(EncodeError::no_frames);
  if (format == PictureFormat::png) return display::encode_png(frames[0].width, frames[0].height, frames[0].pixels);
  const detail::ImagingTable* imaging = detail::imaging();
  if (imaging == nullptr) return fail(EncodeError::no_imaging);
  return imaging->encode(frames, format, delay_cs);
}

}  // namespace zx::screens
