// The adaptive conversion, the default: a Spectrum screen as an artist would draw a
// picture, with the attributes of a region chosen together and each cell's texture
// chosen for what the cell shows.
//
// 1. Pairs. Every cell's ink, paper and bright are scored on the picture itself, not on
//    error carried in from cells already drawn (which made one flat colour flip between
//    two pairs from cell to cell): how far the blurred picture lies from the colours the
//    pair mixes in linear light, the grain that mixing two colours far apart leaves (judged
//    on the cell's darker and lighter pixels, so that an edge between the two colours
//    leaves none), and how well the pair shows those darker and lighter pixels unblurred
//    (the light and dark of a face, text in a tinted box). Neighbouring cells whose picture
//    runs on smoothly across their border pay for taking different pairs, and more for
//    being shown (each cell's mean, its dots mixed) in colours further apart than the
//    picture's own: a seam. A few sweeps of iterated conditional modes settle every cell
//    on the pair that is best with its neighbours': a flat or smooth region keeps one
//    pair, and where it must change pairs, changes where they look alike.
// 2. Textures. Each cell is then drawn with its pair, or another one nearly as good,
//    in one of these ways, scored alike (the Oklab distance after the blur, less what the
//    eye does not see; the miss in luma; the loss of the picture's contrast and structure;
//    in a calm cell the miss of its mean colour; and the unblurred distance near the
//    picture's edges):
//      ordered    Bayer 2 x 2 or 8 x 8 thresholds on each pixel's place between the two
//                 colours, aligned to the screen: the 2 x 2 quarters are the finest even
//                 patterns, the 8 x 8 matrix follows the tone in 64 steps (a dark area
//                 gets the few dots its tone asks for), and as the matrices nest,
//                 neighbouring cells join into one continuous texture with no error
//                 carried to spread confetti
//      diffused   Floyd-Steinberg across the diffused cells, for detail and photos
//      plain      each pixel the nearer colour: text, outlines and flat art stay sharp
//    Neighbouring cells of a smooth region pay for taking different pairs or textures
//    here too, and for seams: a texture that shows the tone in coarser steps (the 2 x 2
//    quarters) beside one that shows it finely makes a blotch.
// 3. The cells are drawn in reading order; error is carried only between diffused cells.
#pragma once

#include <optional>
#include <vector>

#include "screens/attribute_fit.h"

namespace zx::screens {

// exact holds, for each cell in reading order, a cell the palette shows exactly (taken as
// it is) or none. The picture is 256 x 192.
ScreenBytes coherent_conversion(const LinearImage& picture, const ConversionOptions& options,
                                const std::vector<std::optional<ExactCell>>& exact);

}  // namespace zx::screens
