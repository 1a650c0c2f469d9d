// The dithers a cell's two colours can be mixed by, their names, and the fixed facts each
// one needs: the threshold matrix of an ordered dither, the kernel of an error diffusion.
//
//   none      each pixel takes the nearer of the two colours
//   ordered   Bayer 2 x 2, 4 x 4 or 8 x 8 thresholds on the pixel's place between the two
//             colours in linear light
//   floyd-steinberg, atkinson, burkes, jarvis-judice-ninke, stucki, sierra
//             error diffusion in linear light across the whole screen
//   cell      the part of a pixel's colour that lies between the cell's two colours is
//             diffused inside the cell; the rest goes on to the next cells
//   adaptive  Floyd-Steinberg diffusion or an even 2 x 2 pattern, chosen per cell
// How the conversion uses each of them is told in attribute_fit.h.
#pragma once

#include <span>

#include "common/named_values.h"

namespace zx::screens {

enum class Dither {
  none,
  bayer2,
  bayer4,
  bayer8,
  floyd_steinberg,
  atkinson,
  burkes,
  jarvis_judice_ninke,
  stucki,
  sierra,
  cell,
  adaptive
};

// The names of the dithers (ordered is bayer4 by another name).
NameTable<Dither> dither_names();

// One share of a pixel's error: passed to the pixel dx to the right and dy below.
struct DiffusionShare {
  int dx, dy;
  float weight;
};
// The shares the dither passes a pixel's error on in; empty for a dither that does not
// diffuse across the screen (none, the ordered ones, cell).
std::span<const DiffusionShare> diffusion_kernel(Dither dither);
// Floyd-Steinberg's kernel, which the cell dither also uses inside its cell.
std::span<const DiffusionShare> floyd_steinberg_kernel();

// The side of an ordered dither's Bayer matrix (2, 4 or 8); 0 for the other dithers.
int bayer_size(Dither dither);
// The Bayer threshold of an n x n matrix (n a power of two) at (x, y), as
// (index + 0.5) / n^2: between 0 and 1.
float bayer_threshold(int n, int x, int y);

}  // namespace zx::screens
