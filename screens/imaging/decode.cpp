// Decoding through MagickWand, inside the imaging module.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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

namespace {

// The library's words without what names our call: "Premature end of JPEG file
// `JPEG:picture[0]' @ warning/jpeg.c/JPEGWarningHandler/389" is "premature end of JPEG
// file" (the name is the one we made up, the place is in the library's source).
std::string library_words(const char* text) {
  std::string words = text != nullptr ? text : "";
  for (const char* cut : {" `", " @ "})
    if (auto at = words.find(cut); at != std::string::npos) words.erase(at);
  if (words.size() > 1 && words[0] >= 'A' && words[0] <= 'Z' && words[1] >= 'a' && words[1] <= 'z')
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  return words;
}

// The sides the library is allowed: ours, or less where the system's ImageMagick policy
// sets less (Debian's sets 16 000 pixels).
std::uint64_t side_limit(ResourceType side) {
  init();
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(kMaxSide), MagickGetResourceLimit(side));
}

std::optional<PictureError> size_refusal(std::uint64_t width, std::uint64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  const std::uint64_t most_wide = side_limit(WidthResource), most_high = side_limit(HeightResource);
  if (width > most_wide)
    return PictureError{PictureErrorKind::too_large,
                        size + ", wider than " + std::to_string(most_wide) + ", the widest picture read"};
  if (height > most_high)
    return PictureError{PictureErrorKind::too_large,
                        size + ", higher than " + std::to_string(most_high) + ", the highest picture read"};
  if (width * height > kMaxPixels)
    return PictureError{PictureErrorKind::too_large,
                        size + ", more than " + std::to_string(kMaxPixels) + " pixels, the most a picture may have"};
  return std::nullopt;
}

// The module is built without the suite's common library: its own two readers.
std::uint32_t get_be32(ByteSpan bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

// The size a PNG or a GIF declares in its first header. The library refuses these two
// kinds past its limits before it says their size (with no reason at all for a PNG), so
// they are measured here first; every other kind is measured by the library.
//   PNG: signature (8), IHDR length (4) and type (4), width and height, 32 bits big-endian.
//   GIF: signature (6), logical screen width and height, 16 bits little-endian.
std::optional<std::pair<std::uint64_t, std::uint64_t>> declared_size(ByteSpan file, PictureKind kind) {
  if (kind == PictureKind::png && file.size() >= 24) return std::pair<std::uint64_t, std::uint64_t>(get_be32(file, 16), get_be32(file, 20));
  if (kind == PictureKind::gif && file.size() >= 10) return std::pair<std::uint64_t, std::uint64_t>(file[6] | file[7] << 8, file[8] | file[9] << 8);
  return std::nullopt;
}

}  // namespace

PictureError wand_error(MagickWand* wand, PictureErrorKind kind) {
  ExceptionType severity;
  char* description = MagickGetException(wand, &severity);
  PictureError error{kind, library_words(description)};
  if (description) MagickRelinquishMemory(description);
  // The library names the resource it refused in its message.
  if (severity == ResourceLimitError || error.detail.find("limit") != std::string::npos ||
      error.detail.find("too large") != std::string::npos ||
      error.detail.find("WidthOrHeightExceedsLimit") != std::string::npos)
    error.kind = PictureErrorKind::too_large;
  return error;
}

Result<std::pair<int, int>, PictureError> ping(ByteSpan file, PictureKind kind) {
  if (auto declared = declared_size(file, kind))
    if (auto refusal = size_refusal(declared->first, declared->second)) return fail(*refusal);
  auto wand = new_wand_for(kind);
  if (MagickPingImageBlob(wand.get(), file.data(), file.size()) == MagickFalse)
    return fail(wand_error(wand.get(), PictureErrorKind::unreadable));
  MagickSetFirstIterator(wand.get());
  auto w = MagickGetImageWidth(wand.get()), h = MagickGetImageHeight(wand.get());
  if (w == 0 || h == 0) return fail(PictureError{PictureErrorKind::unreadable, "no pixels"});
  if (auto refusal = size_refusal(w, h)) return fail(*refusal);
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
  // A picture the decoder found damaged is read as far as it goes and the rest made up
  // (a JPEG cut short comes out grey below the cut): the decoder's warning, kept with the
  // picture rather than the wand, fails it.
  if (const Image* image = GetImageFromMagickWand(wand.get());
      image != nullptr && image->exception.severity == CorruptImageWarning)
    return fail(PictureError{PictureErrorKind::unreadable, library_words(image->exception.reason)});
  // Pixels are taken as sRGB: CMYK, greyscale, linear RGB and the rest are converted
  // first (a CMYK picture's channels taken as RGB come out in complementary colours).
  if (MagickGetImageColorspace(wand.get()) != sRGBColorspace &&
      MagickTransformImageColorspace(wand.get(), sRGBColorspace) == MagickFalse)
    return fail(wand_error(wand.get(), PictureErrorKind::unreadable));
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
