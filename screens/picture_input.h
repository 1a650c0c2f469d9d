// Reading pictures: PNG, JPEG, GIF (first frame), BMP of every header kind and depth, PCX,
// TIFF, WebP and the netpbm formats, decoded by ImageMagick's MagickWand library (loaded
// with the imaging module on first use; PCX is read by the suite's own reader).
//
// The kind is recognised here by its signature and the library is told which decoder to
// use, so that a file can never reach one of the library's script or vector formats
// (which can read other files); anything else is refused before the library sees it.
// Sizes are capped (kMaxSide per side, kMaxPixels in all) so that a hostile header cannot
// make the library allocate without bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace zx::screens {

enum class PictureKind { png, jpeg, gif, bmp, pcx, tiff, webp, pnm };
std::string_view picture_kind_name(PictureKind kind);

// The kind by the first bytes, or nothing when they are not a picture this reads.
std::optional<PictureKind> sniff_picture(ByteSpan file);

constexpr int kMaxSide = 32768;
constexpr std::uint64_t kMaxPixels = 40'000'000;  // an 8000 x 5000 photo; about 1 GB at the peak

// no_imaging: the module that decodes pictures cannot be loaded (the detail says why).
enum class PictureErrorKind { not_a_picture, unreadable, too_large, no_imaging };
struct PictureError {
  PictureErrorKind kind = PictureErrorKind::unreadable;
  std::string detail;  // the decoder's own words, when it gave any
};
// One line for a diagnostic: "not a picture of a kind this reads", "damaged JPEG: ...".
std::string picture_error_text(const PictureError& error);

// A decoded picture, 8-bit sRGB with alpha, row by row, top first.
struct Rgba8Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The first frame, as stored (no colour management beyond the decoder's own).
Result<Rgba8Image, PictureError> decode_picture(ByteSpan file);

// The library is started once per process and told to use one thread per call: callers
// that want more cores run several pictures at once. False when the imaging module
// cannot be loaded (imaging_load_error says why).
bool init_picture_library();

// Why the imaging module could not be loaded, as one line for a diagnostic:
// "pictures need zxferry-imaging.so: <the loader's words>"; empty when it is loaded.
std::string imaging_load_error();

}  // namespace zx::screens
