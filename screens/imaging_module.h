// The imaging module: the part of the picture code that calls ImageMagick's MagickWand
// (decoding, resampling, and writing BMP and GIF). It is built as a module of its own,
// loaded only when a picture is decoded, resampled or written, so that the programs that
// never touch a picture do not load the thirty-odd libraries it brings with it at every
// start. (One library for all three: libvips, which resampled here before, brought
// another seventy and loaded its own format modules at start, poppler and ImageMagick
// among them, which made a single picture job take about half as long again.)
//
// The module exports one C function that returns this table. The program and the module
// are built from this header by the same compiler, so the C++ types on both sides match;
// the table's first field names the layout, and a module of another layout is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "screens/picture_fit.h"
#include "screens/picture_input.h"
#include "screens/screen_render.h"

namespace zx::screens::detail {

// A whole decoded picture at 16 bits per channel (RGB, or RGBA when it has alpha), as the
// picture modules work on it.
struct StoredPicture {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::vector<std::uint16_t> samples;
};

// Raised whenever a field below changes its meaning or its type.
constexpr std::uint32_t kImagingLayout = 1;

struct ImagingTable {
  std::uint32_t layout = kImagingLayout;
  // Starts the libraries, once per process, one thread per call.
  void (*init)();
  // The picture's size without decoding its pixels; kind is the sniffed kind (never PCX).
  Result<std::pair<int, int>, PictureError> (*ping)(ByteSpan file, PictureKind kind);
  // The first frame. allow_alpha false: read as RGB even when the decoder sees alpha.
  // When reduce_width x reduce_height is not 0 x 0, a JPEG may be decoded at a smaller
  // scale no smaller than that size.
  Result<StoredPicture, PictureError> (*decode)(ByteSpan file, PictureKind kind, bool allow_alpha, int reduce_width,
                                                int reduce_height);
  // rgb holds width * height * 3 floats in linear light; the result target_width *
  // target_height * 3.
  std::optional<std::vector<float>> (*resample)(const std::vector<float>& rgb, int width, int height,
                                                int target_width, int target_height, Filter filter);
  // BMP (one frame) or GIF (every frame, delay_cs hundredths each, looping).
  Result<ByteVector, EncodeError> (*encode)(const std::vector<RgbImage>& frames, PictureFormat format, int delay_cs);
};

// The file name of the module, and where it is looked for: next to the running program
// in the installed layout (<bindir>/../lib/zxferry/modules/), then beside the program
// itself. (A directory below lib/zxferry: a shared object directly in a subdirectory of
// /usr/lib makes the package builder add ldconfig calls that such a module has no use for.)
constexpr const char* kImagingModuleName = "zxferry-imaging.so";
constexpr const char* kImagingEntry = "zxferry_imaging_table";

// The loaded module's table, loading it on the first call; nullptr when it cannot be
// loaded (imaging_load_error says why).
const ImagingTable* imaging();

// Through the module; an error naming the module when it cannot be loaded.
Result<std::pair<int, int>, PictureError> ping_picture(ByteSpan file);
Result<StoredPicture, PictureError> decode_stored(ByteSpan file, int reduce_width = 0, int reduce_height = 0);
std::optional<std::vector<float>> resample(const std::vector<float>& rgb, int width, int height, int target_width,
                                           int target_height, Filter filter);

}  // namespace zx::screens::detail

extern "C" const zx::screens::detail::ImagingTable* zxferry_imaging_table();
