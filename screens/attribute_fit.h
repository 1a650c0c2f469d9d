// Conversion of a 256 x 192 picture in linear light into a Spectrum screen: a bitmap and
// one attribute (ink, paper, bright) per 8 x 8 cell.
//
// Every cell takes the ink, paper and bright that give the least error, measured in Oklab,
// after the cell is dithered with that pair:
//   none      each pixel takes the nearer of the two colours; the error is the sum of the
//             pixels' Oklab distances, and every pair is tried
//   ordered   Bayer 2 x 2, 4 x 4 or 8 x 8 thresholds on the pixel's place between the two
//             colours in linear light
//   floyd-steinberg, atkinson
//             error diffusion in linear light across the whole screen; each pixel takes the
//             nearer of its cell's two colours and passes what is left to its neighbours
//   cell      the part of a pixel's colour that lies between the cell's two colours is
//             diffused inside the cell; what the two colours cannot show at all is carried
//             to the next cell to the right and the cell below
// For the dithered kinds the error of a pair is compared after a small blur in linear
// light (a 3 x 3 binomial kernel inside the cell), the way the eye sees dither; a quick
// measure of how far the cell's colours lie from the line between the pair picks the
// candidates that are dithered in full (all of them when candidates is 0).
//
// classic: the suite's own automatic conversion (the graphics program's nearest of its
// sixteen colours, the two commonest per cell, its ordered dither), on the same picture,
// as the baseline.
//
// mono: one attribute for the whole screen, chosen the same way over the whole picture.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "screens/palette.h"
#include "screens/screen.h"

namespace zx::screens {

enum class Dither { none, bayer2, bayer4, bayer8, floyd_steinberg, atkinson, cell };
enum class BrightChoice { automatic, on, off };
enum class Method { search, classic };

std::optional<Dither> dither_by_name(std::string_view name);  // none, bayer2/4/8, ordered (= bayer4), ...
std::string_view dither_name(Dither dither);
std::optional<BrightChoice> bright_by_name(std::string_view name);  // auto, on, off

struct ConversionOptions {
  Method method = Method::search;
  Dither dither = Dither::floyd_steinberg;
  BrightChoice bright = BrightChoice::automatic;
  bool mono = false;
  Palette palette = default_palette();
  // Pairs dithered in full per cell (0 tries every pair). Four give the same figures on
  // the benchmark pictures as eight, in two thirds of the time.
  int candidates = 4;
};

using ScreenBytes = std::array<Byte, kScreenSize>;

enum class ConversionError { wrong_size };
const char* conversion_error_text(ConversionError error);

// The picture must be 256 x 192.
Result<ScreenBytes, ConversionError> convert_picture(const LinearImage& picture, const ConversionOptions& options);

// One choice of a cell.
struct CellChoice {
  int ink = 0;
  int paper = 0;
  int bright = 0;
};
// Every choice the search may make under a bright rule, ink >= paper (a pair in the other
// order shows the same pixels with the bitmap inverted); a pair of blacks only once.
std::vector<CellChoice> cell_choices(BrightChoice bright);

// The error the undithered conversion gives a cell with this choice: the sum over its 64
// pixels of the Oklab distance squared to the nearer of the two colours.
float undithered_cell_error(const LinearImage& picture, int column, int row, const CellChoice& choice,
                            const Palette& palette);

}  // namespace zx::screens
