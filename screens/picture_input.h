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

// An uncompressed BMP whose file ends before the last row of pixels its header declares
// (cut short, or written by a tool that left out the last row's padding): how many bytes
// of pixel data are missing. Such a picture is read as far as its bytes go, and the
// missing pixels are black. 0 for a whole BMP and for every other picture.
std::size_t bmp_missing_bytes(ByteSpan file);
// The warning for it: "picture data ends N bytes early; the missing pixels are black".
std::string bmp_missing_text(std::size_t missing);

namespace detail {

// What the reading needs of a BMP's headers (every number little-endian):
//   0   "BM"
//   2   file size      32 bits
//   10  data offset    32 bits  where the pixel rows begin
//   14  header size    32 bits  12 for the core header, 40 and more for the others
//   core (12):   18 width 16 bits, 20 height 16 bits, 22 planes, 24 bits per pixel
//   others:      18 width 32 bits, 22 height 32 bits (below 0: rows top first),
//                26 planes, 28 bits per pixel, 30 compression 32 bits
// Rows are padded to 4 bytes and stored bottom row first unless the height is negative.
struct BmpLayout {
  std::uint64_t data_offset = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool top_down = false;
  unsigned bits = 0;
  std::uint32_t compression = 0;
  std::uint64_t row_size = 0;   // bytes of a row with its padding
  bool uncompressed = false;    // rows of whole pixels (no run-length, JPEG or PNG coding)
  std::uint64_t pixel_end() const { return data_offset + row_size * height; }
};
// The layout, or what is wrong with the headers, in words ("its width is 0").
Result<BmpLayout, std::string> bmp_layout(ByteSpan file);

}  // namespace detail

// The library is started once per process and told to use one thread per call: callers
// that want more cores run several pictures at once. False when the imaging module
// cannot be loaded (imaging_load_error says why).
bool init_picture_library();

// Why the imaging module could not be loaded, as one line for a diagnostic:
// "pictures need zxferry-imaging.so: <the loader's words>"; empty when it is loaded.
std::string imaging_load_error();

}  // namespace zx::screens
