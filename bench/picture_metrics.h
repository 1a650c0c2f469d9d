// Measures of a converted screen against the picture it was made from, as a Spectrum
// artist would judge it. Each takes the fitted picture (256 x 192 in linear light, what
// the conversion was given) and the screen as drawn in the palette (render_screen).
//
//   blurred_error      mean Oklab distance per pixel times 100 after a Gaussian of sigma
//                      1 pixel on both (the eye at a viewing distance: dithering counts as
//                      the mixture it shows)
//   ssim               SSIM of the luma of the same two blurred pictures
//   flat_breaks        in regions the picture shows flat, how often two neighbouring cells
//                      come out visibly different (seams and blotches where there were none)
//   chroma_error       the hue patches: mean Oklab a/b distance times 100 after a Gaussian of
//                      sigma 6 pixels, lightness left out
//   edge_f1            how well the screen keeps the picture's lightness edges and adds none
//                      (line art, logos, text, pixel art)
//   exact_cells        of the cells the screen can show exactly, how many it does
#pragma once

#include <vector>

#include "screens/palette.h"
#include "screens/screen_render.h"

namespace zx::bench {

using screens::LinearImage;
using screens::RgbImage;

// Separable Gaussian in linear light, edges clamped, radius 3 sigma.
LinearImage gaussian_blur(const LinearImage& image, float sigma);

// The lightness of each pixel in sRGB gamma (0.2126 R + 0.7152 G + 0.0722 B of the sRGB
// values), for SSIM.
std::vector<float> luma(const LinearImage& image);

// SSIM with the usual 11 x 11 Gaussian window of sigma 1.5 and the constants for range 1.
double ssim(const std::vector<float>& a, const std::vector<float>& b, int width, int height);

double blurred_error(const LinearImage& picture, const LinearImage& shown);

// A cell is flat when the root mean square Oklab distance of its picture pixels from their
// mean is below kFlatSpread; a pair of neighbouring cells (side by side or one above the
// other) counts when both are flat and so is the 16 x 8 or 8 x 16 region they make
// together, so that a pair across an edge of the picture never counts. The pair breaks
// when its two cells' colours as shown (the mean over each cell in linear light, the
// mixture its dots show from a distance; a blur first would only carry the neighbours'
// colours in) lie more than kBreakDistance further apart than the picture's own two
// cell means do. 0.02 is about one just noticeable difference in Oklab; the break
// threshold is one and a half of them, so that the slight unevenness of any dither
// between two cells does not count.
constexpr float kFlatSpread = 0.02f;
constexpr float kBreakDistance = 0.03f;
struct FlatBreaks {
  int pairs = 0;   // pairs of neighbouring cells in flat regions
  int breaks = 0;  // of them, the ones shown noticeably different
  double share() const;  // breaks / pairs, NaN when there are no pairs
};
FlatBreaks flat_breaks(const LinearImage& picture, const LinearImage& shown);

double chroma_error(const LinearImage& picture, const LinearImage& shown);

// Edges are the pixels whose Oklab lightness gradient (Sobel, divided by 4 so that a
// step of 1 gives 1) is at least kEdgeStep, on the screen's own 256 x 192 grid, without
// blur: 0.1 is a step a viewer sees as a line (black to white is 1; black to Spectrum
// blue about 0.45). Precision is the share of the screen's edge pixels that have a
// picture edge pixel within one pixel (either way, diagonals included), recall the share
// of the picture's edge pixels that have a screen edge pixel within one, and F1 their
// harmonic mean: 1 when both have no edges at all, 0 when only one has none.
constexpr float kEdgeStep = 0.1f;
double edge_f1(const LinearImage& picture, const LinearImage& shown);

// A cell of the picture is exactly representable when each of its pixels lies within
// kExactDistance (Oklab) of a colour of the palette, and those colours are at most two,
// of one brightness (black belongs to both). The screen reproduces the cell when each
// of its pixels shows exactly the palette colour nearest to the picture's pixel.
constexpr float kExactDistance = 0.02f;
struct ExactCells {
  int representable = 0;
  int reproduced = 0;
  double share() const;  // reproduced / representable, NaN when none is representable
};
ExactCells exact_cells(const LinearImage& picture, const RgbImage& shown, const screens::Palette& palette);

}  // namespace zx::bench
