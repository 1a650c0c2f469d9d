// Decoding through MagickWand, inside the imaging module.
#include <mutex>
#include <string>

#include "screens/imaging/imaging.h"
#include "screens/imaging/magick_wand_open.h"

namespace zx::screens::imaging {
namespace {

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

WandPtr new_wand_for(PictureKind kind) {
  init();
  WandPtr wand(NewMagickWand());
  // "CODER:name[0]": this decoder only, the first frame only.
  std::string name = std::string(coder_of(kind)) + ":picture[0]";
  MagickSetFilename(wand.get(), name.c_str());
  return wand;
}

}  // namespace

void init() {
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

Result<std::pair<int, int>, PictureError> ping(ByteSpan file, PictureKind kind) {
  auto wand = new_wand_for(kind);
  if (MagickPingImageBlob(wand.get(), file.data(), file.size()) == MagickFalse)
    return fail(wand_error(wand.get(), PictureErrorKind::unreadable));
  MagickSetFirstIterator(wand.get());
  auto w = MagickGetImageWidth(wand.get()), h = MagickGetImageHeight(wand.get());
  if (w == 0 || h == 0) return fail(PictureError{PictureErrorKind::unreadable, "no pixels"});
  if (w > static_cast<std::size_t>(kMaxSide) || h > static_cast<std::size_t>(kMaxSide) ||
      static_cast<std::uint64_t>(w) * h > kMaxPixels)
    return fail(PictureError{PictureErrorKind::too_large, std::to_string(w) + " x " + std::to_string(h)});
  return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
}

Result<WandPtr, PictureError> read_picture(ByteSpan file, PictureKind kind, int reduce_width, int reduce_height) {
  auto wand = new_wand_for(kind);
  if (kind == PictureKind::jpeg && reduce_width > 0 && reduce_height > 0) {
    std::string size = std::to_string(reduce_width) + "x" + std::to_string(reduce_height);
    MagickSetOption(wand.get(), "jpeg:size", size.c_str());
  }
  if (MagickReadImageBlob(wand.get(), file.data(), file.size()) == MagickFalse)
    return fail(wand_error(wand.get(), PictureErrorKind::unreadable));
  MagickSetFirstIterator(wand.get());
  if (MagickGetImageWidth(wand.get()) == 0 || MagickGetImageHeight(wand.get()) == 0)
    return fail(PictureError{PictureErrorKind::unreadable, "no pixels"});
  return wand;
}

Result<detail::StoredPicture, PictureError> decode(ByteSpan file, PictureKind kind, bool allow_alpha, int reduce_width,
                                                   int reduce_height) {
  auto size = ping(file, kind);
  if (!size) return fail(size.error());
  auto wand = read_picture(file, kind, reduce_width, reduce_height);
  if (!wand) return fail(wand.error());
  MagickWand* w = wand->get();
  bool alpha = allow_alpha && MagickGetImageAlphaChannel(w) == MagickTrue;
  detail::StoredPicture stored;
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

}  // namespace zx::screens::imaging
