#include "screens/dither.h"

#include <array>

namespace zx::screens {
namespace {

constexpr std::array<NamedValue<Dither>, 9> kDitherRows = {{
    {"adaptive", Dither::adaptive, "diffusion where the cell has detail, an even 2 x 2 pattern where it is smooth"},
    {"none", Dither::none, "each pixel the nearer of its cell's two colours"},
    {"bayer2", Dither::bayer2, "ordered, Bayer 2 x 2 thresholds"},
    {"bayer4", Dither::bayer4, "ordered, Bayer 4 x 4 thresholds"},
    {"ordered", Dither::bayer4, "the same as bayer4"},
    {"bayer8", Dither::bayer8, "ordered, Bayer 8 x 8 thresholds"},
    {"floyd-steinberg", Dither::floyd_steinberg, "Floyd-Steinberg error diffusion over the screen"},
    {"atkinson", Dither::atkinson, "Atkinson error diffusion (six eighths of the error passed on)"},
    {"cell", Dither::cell, "diffusion within each cell's two colours; the rest goes to the next cells"},
}};

constexpr std::array<DiffusionShare, 4> kFloydSteinberg = {
    {{1, 0, 7.0f / 16}, {-1, 1, 3.0f / 16}, {0, 1, 5.0f / 16}, {1, 1, 1.0f / 16}}};
// Atkinson passes on six eighths and lets the rest go, which keeps highlights clean.
constexpr std::array<DiffusionShare, 6> kAtkinson = {
    {{1, 0, 0.125f}, {2, 0, 0.125f}, {-1, 1, 0.125f}, {0, 1, 0.125f}, {1, 1, 0.125f}, {0, 2, 0.125f}}};

}  // namespace

NameTable<Dither> dither_names() { return kDitherRows; }

std::span<const DiffusionShare> floyd_steinberg_kernel() { return kFloydSteinberg; }

std::span<const DiffusionShare> diffusion_kernel(Dither dither) {
  switch (dither) {
    case Dither::floyd_steinberg:
    case Dither::adaptive: return kFloydSteinberg;
    case Dither::atkinson: return kAtkinson;
    case Dither::none:
    case Dither::bayer2:
    case Dither::bayer4:
    case Dither::bayer8:
    case Dither::cell: break;
  }
  return {};
}

int bayer_size(Dither dither) {
  switch (dither) {
    case Dither::bayer2: return 2;
    case Dither::bayer4: return 4;
    case Dither::bayer8: return 8;
    default: return 0;
  }
}

float bayer_threshold(int n, int x, int y) {
  int value = 0;
  for (int bit = 1; bit < n; bit <<= 1) {
    int xb = (x & bit) != 0, yb = (y & bit) != 0;
    value = value * 4 + ((xb ^ yb) << 1 | yb);
  }
  // M(2n) = [[4M, 4M + 2], [4M + 3, 4M + 1]]: the finest bit of x and y is the highest
  // base-4 digit, so neighbouring thresholds lie far apart.
  return (static_cast<float>(value) + 0.5f) / static_cast<float>(n * n);
}

}  // namespace zx::screens
