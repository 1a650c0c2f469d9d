#include "screens/picture_input.h"

#include <string>

#include "screens/imaging_module.h"

namespace zx::screens {
namespace {

bool starts_with(ByteSpan file, std::string_view text) {
  if (file.size() < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (file[i] != static_cast<Byte>(text[i])) return false;
  return true;
}

}  // namespace

std::string_view picture_kind_name(PictureKind kind) {
  switch (kind) {
    case PictureKind::png: return "PNG";
    case PictureKind::jpeg: return "JPEG";
    case PictureKind::gif: return "GIF";
    case PictureKind::bmp: return "BMP";
    case PictureKind::pcx: return "PCX";
    case PictureKind::tiff: return "TIFF";
    case PictureKind::webp: return "WebP";
    case PictureKind::pnm: return "netpbm";
  }
  return "picture";
}

std::optional<PictureKind> sniff_picture(ByteSpan file) {
  if (starts_with(file, "\x89PNG\r\n\x1A\n")) return PictureKind::png;
  if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) return PictureKind::jpeg;
  if (starts_with(file, "GIF87a") || starts_with(file, "GIF89a")) return PictureKind::gif;
  // BMP: "BM", then a header size the format defines (12 core, 40, 52, 56, 64, 108, 124).
  if (starts_with(file, "BM") && file.size() >= 18) {
    std::uint32_t header = get_le32(file, 14);
    if (header == 12 || header == 40 || header == 52 || header == 56 || header == 64 || header == 108 || header == 124)
      return PictureKind::bmp;
    return std::nullopt;
  }
  // PCX: maker 10, version 0..5, encoding 0 or 1, 1, 2, 4 or 8 bits per pixel.
  if (file.size() >= 128 && file[0] == 0x0A && file[1] <= 5 && file[2] <= 1 &&
      (file[3] == 1 || file[3] == 2 || file[3] == 4 || file[3] == 8))
    return PictureKind::pcx;
  if (starts_with(file, "II*\0") || starts_with(file, std::string_view("MM\0*", 4))) return PictureKind::tiff;
  if (file.size() >= 12 && starts_with(file, "RIFF") && starts_with(file.subspan(8), "WEBP")) return PictureKind::webp;
  if (file.size() >= 2 && file[0] == 'P' && file[1] >= '1' && file[1] <= '6') return PictureKind::pnm;
  return std::nullopt;
}

std::string picture_error_text(const PictureError& error) {
  std::string text;
  switch (error.kind) {
    case PictureErrorKind::not_a_picture: text = "not a picture of a kind this reads"; break;
    case PictureErrorKind::unreadable: text = "the picture cannot be decoded"; break;
    case PictureErrorKind::too_large: text = "the picture is too large"; break;
    case PictureErrorKind::no_imaging: return error.detail;
  }
  if (!error.detail.empty()) text += ": " + error.detail;
  return text;
}

namespace detail {

Result<BmpLayout, std::string> bmp_layout(ByteSpan file) {
  constexpr std::size_t kCoreEnd = 26, kInfoEnd = 34;
  if (file.size() < 18 || !starts_with(file, "BM")) return fail(std::string("it is no BMP"));
  const std::uint32_t header = get_le32(file, 14);
  const bool core = header == 12;
  const std::size_t end = core ? kCoreEnd : kInfoEnd;
  if (file.size() < end)
    return fail("the file ends inside its header (" + std::to_string(file.size()) + " of " + std::to_string(end) +
                " bytes)");
  BmpLayout layout;
  layout.data_offset = get_le32(file, 10);
  std::int64_t height = 0;
  if (core) {
    layout.width = get_le16(file, 18);
    height = get_le16(file, 20);
    layout.bits = get_le16(file, 24);
  } else {
    const auto width = static_cast<std::int32_t>(get_le32(file, 18));
    if (width <= 0) return fail("its width is " + std::to_string(width));
    layout.width = static_cast<std::uint64_t>(width);
    height = static_cast<std::int32_t>(get_le32(file, 22));
    layout.bits = get_le16(file, 28);
    layout.compression = get_le32(file, 30);
  }
  if (layout.width == 0) return fail(std::string("its width is 0"));
  if (height == 0) return fail(std::string("its height is 0"));
  layout.top_down = height < 0;
  layout.height = static_cast<std::uint64_t>(height < 0 ? -height : height);
  const unsigned b = layout.bits;
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
    return fail(std::to_string(b) + " bits per pixel is no BMP depth");
  // 0 none, 1 and 2 run-length coded, 3 and 6 bit fields, 4 JPEG, 5 PNG.
  if (layout.compression > 6) return fail("its compression " + std::to_string(layout.compression) + " is none a BMP has");
  layout.uncompressed = layout.compression == 0 || ((layout.compression == 3 || layout.compression == 6) && b >= 16);
  layout.row_size = (layout.width * b + 31) / 32 * 4;
  return layout;
}

}  // namespace detail

std::size_t bmp_missing_bytes(ByteSpan file) {
  if (sniff_picture(file) != PictureKind::bmp) return 0;
  auto layout = detail::bmp_layout(file);
  if (!layout || !layout->uncompressed) return 0;
  // Beyond the picture limits the library refuses the picture, whole or not.
  if (layout->width > kMaxSide || layout->height > kMaxSide || layout->width * layout->height > kMaxPixels) return 0;
  const std::uint64_t end = layout->pixel_end();
  return end > file.size() ? static_cast<std::size_t>(end - file.size()) : 0;
}

std::string bmp_missing_text(std::size_t missing) {
  return "picture data ends " + std::to_string(missing) + (missing == 1 ? " byte" : " bytes") +
         " early; the missing pixels are black";
}

Result<Rgba8Image, PictureError> decode_picture(ByteSpan file) {
  auto stored = detail::decode_stored(file);
  if (!stored) return fail(stored.error());
  Rgba8Image image;
  image.width = stored->width;
  image.height = stored->height;
  std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  image.rgba.resize(pixels * 4);
  const std::size_t channels = static_cast<std::size_t>(stored->channels);
  for (std::size_t i = 0; i < pixels; ++i)
    for (std::size_t c = 0; c < 4; ++c) {
      std::uint32_t v = c < channels ? stored->samples[i * channels + c] : 65535u;
      image.rgba[i * 4 + c] = static_cast<std::uint8_t>((v + 128) / 257);
    }
  return image;
}

}  // namespace zx::screens
