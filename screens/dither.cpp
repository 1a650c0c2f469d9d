#include "screens/dither.h"

#include <array>

namespace zx::screens {
namespace {

constexpr std::array<NamedValue<Dither>, 13> kDitherRows = {{
    {"adaptive", Dither::adaptive, "diffusion where the cell has detail, an even 2 x 2 pattern where it is smooth"},
    {"none", Dither::none, "each pixel the nearer of its cell's two colours"},
    {"bayer2", Dither::bayer2, "ordered, Bayer 2 x 2 thresholds"},
    {"bayer4", Dither::bayer4, "ordered, Bayer 4 x 4 thresholds"},
    {"ordered", Dither::bayer4, "the same as bayer4"},
    {"bayer8", Dither::bayer8, "ordered, Bayer 8 x 8 thresholds"},
    {"floyd-steinberg", Dither::floyd_steinberg, "Floyd-Steinberg error diffusion over the screen"},
    {"atkinson", Dither::atkinson, "Atkinson error diffusion (six eighths of the error passed on)"},
    {"burkes", Dither::burkes, "Burkes error diffusion (two rows, a thirty-second each share)"},
    {"jarvis-judice-ninke", Dither::jarvis_judice_ninke, "Jarvis-Judice-Ninke error diffusion (three rows)"},
    {"stucki", Dither::stucki, "Stucki error diffusion (three rows, weighted nearer the pixel)"},
    {"sierra", Dither::sierra, "Sierra error diffusion (three rows)"},
    {"cell", Dither::cell, "diffusion within each cell's two colours; the rest goes to the next cells"},
}};

constexpr std::array<DiffusionShare, 4> kFloydSteinberg = {
    {{1, 0, 7.0f / 16}, {-1, 1, 3.0f / 16}, {0, 1, 5.0f / 16}, {1, 1, 1.0f / 16}}};
// Atkinson passes on six eighths and lets the rest go, which keeps highlights clean.
constexpr std::array<DiffusionShare, 6> kAtkinson = {
    {{1, 0, 0.125f}, {2, 0, 0.125f}, {-1, 1, 0.125f}, {0, 1, 0.125f}, {1, 1, 0.125f}, {0, 2, 0.125f}}};

// The wider kernels spread the error over two or three rows, which breaks up the worm
// patterns of Floyd-Steinberg at the cost of some sharpness.
constexpr std::array<DiffusionShare, 7> kBurkes = {{{1, 0, 8.0f / 32},
                                                    {2, 0, 4.0f / 32},
                                                    {-2, 1, 2.0f / 32},
                                                    {-1, 1, 4.0f / 32},
                                                    {0, 1, 8.0f / 32},
                                                    {1, 1, 4.0f / 32},
                                                    {2, 1, 2.0f / 32}}};
constexpr std::array<DiffusionShare, 12> kJarvisJudiceNinke = {
    {{1, 0, 7.0f / 48}, {2, 0, 5.0f / 48}, {-2, 1, 3.0f / 48}, {-1, 1, 5.0f / 48}, {0, 1, 7.0f / 48}, {1, 1, 5.0f / 48},
     {2, 1, 3.0f / 48}, {-2, 2, 1.0f / 48}, {-1, 2, 3.0f / 48}, {0, 2, 5.0f / 48}, {1, 2, 3.0f / 48}, {2, 2, 1.0f / 48}}};
constexpr std::array<DiffusionShare, 12> kStucki = {
    {{1, 0, 8.0f / 42}, {2, 0, 4.0f / 42}, {-2, 1, 2.0f / 42}, {-1, 1, 4.0f / 42}, {0, 1, 8.0f / 42}, {1, 1, 4.0f / 42},
     {2, 1, 2.0f / 42}, {-2, 2, 1.0f / 42}, {-1, 2, 2.0f / 42}, {0, 2, 4.0f / 42}, {1, 2, 2.0f / 42}, {2, 2, 1.0f / 42}}};
constexpr std::array<DiffusionShare, 10> kSierra = {{{1, 0, 5.0f / 32},
                                                     {2, 0, 3.0f / 32},
                                                     {-2, 1, 2.0f / 32},
                                                     {-1, 1, 4.0f / 32},
                                                     {0, 1, 5.0f / 32},
                                                     {1, 1, 4.0f / 32},
                                                     {2, 1, 2.0f / 32},
                                                     {-1, 2, 2.0f / 32},
                                                     {0, 2, 3.0f / 32},
                                                     {1, 2, 2.0f / 32}}};

}  // namespace

NameTable<Dither> dither_names() { return kDitherRows; }

std::span<const DiffusionShare> floyd_steinberg_kernel() { return kFloydSteinberg; }

std::span<const DiffusionShare> diffusion_kernel(Dither dither) {
  switch (dither) {
    case Dither::floyd_steinberg:
    case Dither::adaptive: return kFloydSteinberg;
    case Dither::atkinson: return kAtkinson;
    case Dither::burkes: return kBurkes;
    case Dither::jarvis_judice_ninke: return kJarvisJudiceNinke;
    case Dither::stucki: return kStucki;
    case Dither::sierra: return kSierra;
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
