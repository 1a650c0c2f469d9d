#include "screens/picture_fit.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <tuple>

#include "screens/imaging_module.h"

namespace zx::screens {

std::optional<CropRect> parse_crop(std::string_view text) {
  int values[4];
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    auto [next, ec] = std::from_chars(p, end, values[i]);
    if (ec != std::errc() || values[i] < 0) return std::nullopt;
    p = next;
    if (i < 3) {
      if (p == end || *p != ',') return std::nullopt;
      ++p;
    }
  }
  if (p != end || values[2] <= 0 || values[3] <= 0) return std::nullopt;
  return CropRect{values[0], values[1], values[2], values[3]};
}

namespace {

constexpr std::array<NamedValue<Filter>, 2> kFilterRows = {{
    {"lanczos", Filter::lanczos, "Lanczos resampling, sharp"},
    {"area", Filter::area, "the mean of the pixels each screen pixel covers"},
}};

}  // namespace

NameTable<Filter> filter_names() { return kFilterRows; }

Result<FitGeometry, FitError> fit_geometry(int sw, int sh, const FitOptions& options) {
  FitGeometry g;
  const int tw = options.width, th = options.height;
  g.source = {0, 0, sw, sh};
  g.target = {0, 0, tw, th};
  switch (options.mode) {
    case FitMode::crop: {
      const CropRect& c = options.crop;
      if (c.width <= 0 || c.height <= 0 || c.x < 0 || c.y < 0 || c.x > sw - c.width || c.y > sh - c.height)
        return fail(FitError::crop_outside);
      g.source = c;
      break;
    }
    case FitMode::fill: {
      // Cut the longer side so that the rest has the target's proportions.
      if (static_cast<long>(sw) * th > static_cast<long>(sh) * tw) {
        int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(sh) * tw / th)));
        g.source = {(sw - w) / 2, 0, w, sh};
      } else {
        int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(sw) * th / tw)));
        g.source = {0, (sh - h) / 2, sw, h};
      }
      break;
    }
    case FitMode::fit: {
      if (static_cast<long>(sw) * th > static_cast<long>(sh) * tw) {
        int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(sh) * tw / sw)));
        g.target = {0, (th - h) / 2, tw, h};
      } else {
        int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(sw) * th / sh)));
        g.target = {(tw - w) / 2, 0, w, th};
      }
      break;
    }
  }
  return g;
}

Result<LinearImage, PictureError> load_fitted_picture(ByteSpan file, const FitOptions& options) {
  auto kind = sniff_picture(file);
  if (!kind) return fail(PictureError{PictureErrorKind::not_a_picture, ""});
  // A JPEG may be decoded at a reduced scale that still leaves at least twice the target
  // resolution over the part that is used: its size first, without the pixels.
  int reduce_w = 0, reduce_h = 0;
  int sw = 0, sh = 0;
  if (*kind == PictureKind::jpeg) {
    auto size = detail::ping_picture(file);
    if (!size) return fail(size.error());
    std::tie(sw, sh) = *size;
    auto geometry = fit_geometry(sw, sh, options);
    if (!geometry) return fail(PictureError{PictureErrorKind::unreadable, "the crop rectangle is not inside the picture"});
    double scale = std::min(static_cast<double>(geometry->target.width) / geometry->source.width,
                            static_cast<double>(geometry->target.height) / geometry->source.height);
    if (scale < 0.5) {
      reduce_w = static_cast<int>(std::ceil(sw * scale * 2));
      reduce_h = static_cast<int>(std::ceil(sh * scale * 2));
    }
  }
  auto decoded = detail::decode_stored(file, reduce_w, reduce_h);
  if (!decoded) return fail(decoded.error());
  const int dw = decoded->width, dh = decoded->height;
  if (sw == 0) sw = dw, sh = dh;
  auto geometry = fit_geometry(sw, sh, options);
  if (!geometry) return fail(PictureError{PictureErrorKind::unreadable, "the crop rectangle is not inside the picture"});
  FitGeometry g = *geometry;
  if (dw != sw || dh != sh) {
    // Decoded at a smaller scale: the same rectangle in the decoded pixels.
    double fx = static_cast<double>(dw) / sw, fy = static_cast<double>(dh) / sh;
    CropRect s = g.source;
    int x0 = static_cast<int>(std::lround(s.x * fx)), y0 = static_cast<int>(std::lround(s.y * fy));
    int x1 = static_cast<int>(std::lround((s.x + s.width) * fx)), y1 = static_cast<int>(std::lround((s.y + s.height) * fy));
    x0 = std::min(x0, dw - 1), y0 = std::min(y0, dh - 1);
    g.source = {x0, y0, std::max(1, std::min(x1, dw) - x0), std::max(1, std::min(y1, dh) - y0)};
  }
  // The part that is used, turned into linear light by table (transparent pixels are
  // shown on black, like the border around the picture); then the resampler.
  const bool alpha = decoded->channels == 4;
  const std::size_t channels = static_cast<std::size_t>(decoded->channels);
  std::vector<float> light(static_cast<std::size_t>(g.source.width) * static_cast<std::size_t>(g.source.height) * 3);
  std::size_t o = 0;
  for (int y = g.source.y; y < g.source.y + g.source.height; ++y) {
    const std::uint16_t* row = decoded->samples.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(dw) +
                                                          static_cast<std::size_t>(g.source.x)) * channels;
    for (int x = 0; x < g.source.width; ++x, row += channels, o += 3) {
      float a = alpha ? static_cast<float>(row[3]) / 65535.0f : 1.0f;
      light[o] = srgb16_to_linear(row[0]) * a;
      light[o + 1] = srgb16_to_linear(row[1]) * a;
      light[o + 2] = srgb16_to_linear(row[2]) * a;
    }
  }
  decoded->samples = {};
  // A picture that already has the target's size is taken as it is, pixel for pixel.
  std::optional<std::vector<float>> resampled;
  if (g.source.width == g.target.width && g.source.height == g.target.height)
    resampled = std::move(light);
  else if (detail::imaging() == nullptr)
    return fail(PictureError{PictureErrorKind::no_imaging, imaging_load_error()});
  else
    resampled = detail::resample(light, g.source.width, g.source.height, g.target.width, g.target.height,
                                 options.filter);
  if (!resampled) return fail(PictureError{PictureErrorKind::unreadable, "the resampler failed"});
  const std::vector<float>& rgb = *resampled;
  LinearImage out;
  out.width = options.width;
  out.height = options.height;
  out.pixels.assign(static_cast<std::size_t>(out.width * out.height), Linear{});
  for (int y = 0; y < g.target.height; ++y)
    for (int x = 0; x < g.target.width; ++x) {
      std::size_t i = static_cast<std::size_t>(y * g.target.width + x) * 3;
      out.at(g.target.x + x, g.target.y + y) = {std::clamp(rgb[i], 0.0f, 1.0f), std::clamp(rgb[i + 1], 0.0f, 1.0f),
                                                std::clamp(rgb[i + 2], 0.0f, 1.0f)};
    }
  return out;
}

}  // namespace zx::screens
