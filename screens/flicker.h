// The two-screen flicker mix (known as Gigascreen): a 128K Spectrum shows its two
// screens in turn, one each frame at 50 Hz, and the eye sees each pixel as the mean of
// its colours on the two. Every pixel of a cell then shows one of four mixes (ink or
// paper of the first screen with ink or paper of the second), from some 120 colours in
// all instead of 15.
//
// The IMG file (13824 bytes, no header):
//   0      6912  the first screen, as an SCR file (bitmap, then 768 attributes)
//   6912   6912  the second screen, likewise
// Drawn, each pixel is the mean of its two colours in linear light (the light the screen
// gives off over two frames), encoded back to sRGB (a colour with itself stays that
// colour); flash swaps ink and paper of the
// flashing cells of either screen as in render_screen.
//
// The conversion fits both screens together, cell by cell:
//   1. Every pair of attributes (each one of those the options allow: the bright rule, a
//      fixed paper) is scored on the cell's pixels in Oklab: the distance squared of each
//      pixel to the nearest of the four mixes, and per pixel the mean of the two
//      attributes' prefer- bright leanings. The best pair wins; a pair and its swap show
//      the same.
//   2. A cell whose pixels are all, to the 8-bit sRGB value, among the four mixes of that
//      pair is drawn as it is, and no diffused error enters or leaves it: the drawing of
//      a flicker screen converts back to the same picture. For the other cells, with a
//      diffusing dither, the pairs are scored again: half of the distance above, and for
//      each pixel what mixing two of the four mixes misses of the cell's mean colour (its
//      distance squared to the nearest of the six segments between them, with a twelfth
//      of the grain that mixing leaves, as in multicolour.h), so that a flat colour
//      between the mixes is reached by mixing them.
//   3. Every other cell is drawn in pixel order over the whole screen: each pixel takes the
//      nearest of its cell's four mixes, with the error passed on in linear light by the
//      dither's kernel (Floyd-Steinberg for cell and adaptive); none passes nothing. The
//      ordered dithers, made for two colours, have no flicker form.
//   4. Each screen is written in the canonical form of attribute_fit.h, cell by cell.
// Mono and the classic method make single screens only.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "common/bytes.h"
#include "common/result.h"
#include "screens/attribute_fit.h"
#include "screens/screen.h"
#include "screens/screen_render.h"

namespace zx::screens {

constexpr std::size_t kFlickerFirstOffset = 0;
constexpr std::size_t kFlickerSecondOffset = 6912;
constexpr std::size_t kFlickerSize = 13824;

using FlickerBytes = std::array<Byte, kFlickerSize>;

// The picture must be 256 x 192 (wrong_size); mono, the classic method and the ordered
// dithers are refused (wrong_kind).
enum class FlickerError { wrong_size, wrong_kind };
const char* flicker_error_text(FlickerError error);
Result<FlickerBytes, FlickerError> convert_picture_flicker(const LinearImage& picture, const ConversionOptions& options);

// A screen of 6912 bytes shown on both.
FlickerBytes flicker_of_screen(ByteSpan screen);
// The first screen, when the second shows the same pixels in both flash phases (so that
// the mix is that one screen); none when it does not.
std::optional<ScreenBytes> screen_of_flicker(ByteSpan flicker);

// Drawn 256 x 192 (times the scale), each pixel the mean of the two screens' colours.
RgbImage render_flicker(ByteSpan flicker, const RenderOptions& options);

}  // namespace zx::screens
