// Fitting a picture to the 256 x 192 screen, resampled in linear light.
//
//   fill  the picture covers the whole screen; what sticks out is cut off evenly on both
//         sides (the default)
//   fit   the whole picture is shown, as large as fits, centred on black
//   crop  the rectangle X, Y, W, H of the picture (in its pixels) fills the screen
//
// The resampling is the library's own: area (box) or Lanczos, on linear-light values.
#pragma once

#include <optional>
#include <string_view>

#include "common/named_values.h"
#include "common/result.h"
#include "screens/palette.h"
#include "screens/picture_input.h"

namespace zx::screens {

enum class FitMode { fill, fit, crop };
enum class Filter { area, lanczos };

struct CropRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct FitOptions {
  FitMode mode = FitMode::fill;
  CropRect crop;  // for crop
  Filter filter = Filter::lanczos;
  int width = 256;
  int height = 192;
};

// "X,Y,W,H" with W and H above 0.
std::optional<CropRect> parse_crop(std::string_view text);
NameTable<Filter> filter_names();  // lanczos, area

// Which part of the source goes where on the target.
struct FitGeometry {
  CropRect source;  // in source pixels
  CropRect target;  // in target pixels; the rest of the target is black
};
enum class FitError { crop_outside };
// The crop rectangle must lie inside the picture.
Result<FitGeometry, FitError> fit_geometry(int source_width, int source_height, const FitOptions& options);

// Decodes and fits a picture.
Result<LinearImage, PictureError> load_fitted_picture(ByteSpan file, const FitOptions& options);

}  // namespace zx::screens
