#include "screens/picture_input.h"

#include <mutex>
#include <string>

#include "pcx/pcx_picture.h"
#include "screens/magick_wand_open.h"

namespace zx::screens {
namespace {

bool starts_with(ByteSpan file, std::string_view text) {
  if (file.size() < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (file[i] != static_cast<Byte>(text[i])) return false;
  return true;
}

// The decoder names the library knows these kinds by.
const char* coder_of(PictureKind kind) {
  switch (kind) {
    case PictureKind::png: return "PNG";
    case PictureKind::jpeg: return "JPEG";
    case PictureKind::gif: return "GIF";
    case PictureKind::bmp: return "BMP";
    case PictureKind::pcx: return "PCX";
    case PictureKind::tiff: return "TIFF";
    case PictureKind::webp: return "WEBP";
    case PictureKind::pnm: return "PNM";
  }
  return "PNG";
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
  }
  if (!error.detail.empty()) text += ": " + error.detail;
  return text;
}

void init_picture_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    MagickWandGenesis();
    MagickSetResourceLimit(ThreadResource, 1);
    MagickSetResourceLimit(WidthResource, static_cast<MagickSizeType>(kMaxSide));
    MagickSetResourceLimit(HeightResource, static_cast<MagickSizeType>(kMaxSide));
    MagickSetResourceLimit(AreaResource, static_cast<MagickSizeType>(kMaxPixels) * 8);
    MagickSetResourceLimit(ListLengthResource, 4096);
  });
}

namespace detail {

PictureError wand_error(MagickWand* wand, PictureErrorKind kind) {
  ExceptionType severity;
  char* description = MagickGetException(wand, &severity);
  PictureError error{kind, description ? description : ""};
  if (description) MagickRelinquishMemory(description);
  // The library names the resource it refused in its message.
  if (error.detail.find("limit") != std::string::npos || error.detail.find("too large") != std::string::npos ||
      error.detail.find("WidthOrHeightExceedsLimit") != std::string::npos)
    error.kind = PictureErrorKind::too_large;
  return error;
}

namespace {

Result<WandPtr, PictureError> new_wand_for(ByteSpan file, PictureKind& kind) {
  init_picture_library();
  auto sniffed = sniff_picture(file);
  if (!sniffed) return fail(PictureError{PictureErrorKind::not_a_picture, ""});
  kind = *sniffed;
  WandPtr wand(NewMagickWand());
  // "CODER:name[0]": this decoder only, the first frame only.
  std::string name = std::string(coder_of(kind)) + ":picture[0]";
  MagickSetFilename(wand.get(), name.c_str());
  return wand;
}

}  // namespace

Result<std::pair<int, int>, PictureError> ping_picture(ByteSpan file) {
  PictureKind kind;
  auto wand = new_wand_for(file, kind);
  if (!wand) return fail(wand.error());
  if (MagickPingImageBlob(wand->get(), file.data(), file.size()) == MagickFalse)
    return fail(wand_error(wand->get(), PictureErrorKind::unreadable));
  MagickSetFirstIterator(wand->get());
  auto w = MagickGetImageWidth(wand->get()), h = MagickGetImageHeight(wand->get());
  if (w == 0 || h == 0) return fail(PictureError{PictureErrorKind::unreadable, "no pixels"});
  if (w > static_cast<std::size_t>(kMaxSide) || h > static_cast<std::size_t>(kMaxSide) ||
      static_cast<std::uint64_t>(w) * h > kMaxPixels)
    return fail(PictureError{PictureErrorKind::too_large, std::to_string(w) + " x " + std::to_string(h)});
  return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
}

Result<WandPtr, PictureError> read_picture(ByteSpan file, int reduce_width, int reduce_height) {
  PictureKind kind;
  auto wand = new_wand_for(file, kind);
  if (!wand) return fail(wand.error());
  if (kind == PictureKind::jpeg && reduce_width > 0 && reduce_height > 0) {
    std::string size = std::to_string(reduce_width) + "x" + std::to_string(reduce_height);
    MagickSetOption(wand->get(), "jpeg:size", size.c_str());
  }
  if (MagickReadImageBlob(wand->get(), file.data(), file.size()) == MagickFalse)
    return fail(wand_error(wand->get(), PictureErrorKind::unreadable));
  MagickSetFirstIterator(wand->get());
  if (MagickGetImageWidth(wand->get()) == 0 || MagickGetImageHeight(wand->get()) == 0)
    return fail(PictureError{PictureErrorKind::unreadable, "no pixels"});
  return std::move(*wand);
}

Result<StoredPicture, PictureError> decode_stored(ByteSpan file, int reduce_width, int reduce_height) {
  auto kind = sniff_picture(file);
  if (!kind) return fail(PictureError{PictureErrorKind::not_a_picture, ""});
  StoredPicture stored;
  if (*kind == PictureKind::pcx) {
    auto pcx = pcx::decode_pcx_picture(file, kMaxPixels);
    if (!pcx) {
      auto e = pcx.error();
      return fail(PictureError{e == pcx::PcxPictureError::too_large ? PictureErrorKind::too_large
                               : e == pcx::PcxPictureError::not_pcx ? PictureErrorKind::not_a_picture
                                                                    : PictureErrorKind::unreadable,
                               pcx::pcx_picture_error_text(e)});
    }
    stored.width = pcx->width;
    stored.height = pcx->height;
    stored.samples.resize(pcx->rgb.size());
    for (std::size_t i = 0; i < pcx->rgb.size(); ++i) stored.samples[i] = static_cast<std::uint16_t>(pcx->rgb[i] * 257);
    return stored;
  }
  auto size = ping_picture(file);
  if (!size) return fail(size.error());
  auto wand = read_picture(file, reduce_width, reduce_height);
  if (!wand) return fail(wand.error());
  MagickWand* w = wand->get();
  // A BMP has alpha only in the header forms with an alpha mask and at 16 or 32 bits;
  // the library reads the spare palette byte of older forms as alpha.
  bool alpha = MagickGetImageAlphaChannel(w) == MagickTrue;
  if (*kind == PictureKind::bmp && alpha) {
    std::uint32_t header = get_le32(file, 14);
    std::uint16_t bits = file.size() >= 30 ? static_cast<std::uint16_t>(get_le16(file, 28)) : 0;
    if (header < 56 || bits < 16) alpha = false;
  }
  stored.width = static_cast<int>(MagickGetImageWidth(w));
  stored.height = static_cast<int>(MagickGetImageHeight(w));
  stored.channels = alpha ? 4 : 3;
  stored.samples.resize(static_cast<std::size_t>(stored.width) * static_cast<std::size_t>(stored.height) *
                        static_cast<std::size_t>(stored.channels));
  if (MagickExportImagePixels(w, 0, 0, static_cast<std::size_t>(stored.width), static_cast<std::size_t>(stored.height),
                              alpha ? "RGBA" : "RGB", ShortPixel, stored.samples.data()) == MagickFalse)
    return fail(wand_error(w, PictureErrorKind::unreadable));
  return stored;
}

}  // namespace detail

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
