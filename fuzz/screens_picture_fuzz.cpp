// A picture of any kind through the imaging module, fitted to the screen and converted:
// every input is either refused with a reason or becomes a 256 x 192 picture and then a
// screen. Pictures larger than kFuzzPixels are measured and passed over, so that every
// run stays quick; the memory limit of the run (-rss_limit_mb) holds the rest.
#include <cstddef>
#include <cstdint>

#include "screens/attribute_fit.h"
#include "screens/imaging_module.h"
#include "screens/picture_fit.h"
#include "screens/picture_input.h"

namespace {

constexpr std::uint64_t kFuzzPixels = std::uint64_t{1} << 22;

}  // namespace

// ImageMagick keeps its registries, caches and semaphores for the life of the process
// and gives them back only at its terminus, which a fuzzer never reaches: what it holds
// is not a leak of the code under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libMagickCore\nleak:libMagickWand\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx::screens;
  const zx::ByteSpan file(data, size);
  if (!sniff_picture(file) || *sniff_picture(file) == PictureKind::pcx) return 0;
  auto measured = detail::ping_picture(file);
  if (!measured) {
    // The module is part of the build: a run without it would test nothing.
    if (measured.error().kind == PictureErrorKind::no_imaging) __builtin_trap();
    return 0;
  }
  auto [width, height] = *measured;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) __builtin_trap();
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kFuzzPixels) return 0;
  auto fitted = load_fitted_picture(file, FitOptions{});
  if (!fitted) return 0;
  if (fitted->width != 256 || fitted->height != 192) __builtin_trap();
  ConversionOptions options;
  options.candidates = 1;
  if (!convert_picture(*fitted, options)) __builtin_trap();
  return 0;
}
