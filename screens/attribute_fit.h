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
//   adaptive  (the default) the attributes of a region are chosen together on the picture
//             itself, and each cell is drawn in Bayer 8 x 8 order, by diffusion or plain,
//             as suits what it shows: see coherent_fit.h. With mono (one pair for the
//             whole screen) it only diffuses: a single pattern would lose the picture.
// For the dithered kinds the error of a pair is compared after a small blur in linear
// light (a 5 x 5 binomial kernel inside the cell), the way the eye sees dither; a quick
// measure of how far the cell's colours lie from the line between the pair picks the
// candidates that are dithered in full (all of them when candidates is 0).
//
// classic: the suite's own automatic conversion (the graphics program's nearest of its
// sixteen colours, the two commonest per cell, its ordered dither), on the same picture,
// as the baseline.
//
// mono: one attribute for the whole screen, chosen the same way over the whole picture,
// or the ink and paper the options name (one of them, or both). The screen's attributes
// then hold that ink and that paper.
//
// paper: one paper colour for every cell; each cell chooses its ink (and bright) to go
// with it, and its attribute holds that paper.
//
// Bright rules: auto chooses per cell; on and off set it everywhere; prefer-bright and
// prefer-half-bright choose per cell, but a pair of the other brightness must do better
// by a distance of 0.02 in every pixel of the cell.
//
// Exact cells. A cell whose 64 pixels show only colours of the palette (to the 8-bit
// sRGB value; or of another emulator's palette that the picture is drawn in, see
// EmulatorLevels), at most two of them and of one brightness (black goes with either), is
// one a screen shows exactly: every method and dither takes it as it is, pixel for
// pixel, and no diffused error enters or leaves it. A rendered screen, pixel art and
// text on flat colours convert back exactly. (Not with mono, whose one pair is the
// whole screen's, nor where the bright rule forbids the cell's brightness.)
//
// Canonical form. A cell's pixels can be stored in several ways (ink and paper swapped
// with the bitmap inverted; any ink under a cell of one colour); the conversion writes
// every cell (mono aside) in one form, so that converting a rendering of its own screen
// gives the same bytes again:
//   one colour    all paper (bitmap 0, as CLS leaves a cell), paper that colour, ink the
//                 one INK 9 gives it (white on black, blue, red, magenta; black on the
//                 others), bright only as the colour shows it (black: off, or on when the
//                 bright rule is on or prefer-bright)
//   two colours   the colour of fewer pixels is ink, as PRINT draws text on paper; of 32
//                 and 32 the ink is the lower colour number (as INK 0 on PAPER 7)
//   fixed paper   that colour is the paper of every cell, the other one the ink
// Flash is never set.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/named_values.h"
#include "common/result.h"
#include "screens/dither.h"
#include "screens/palette.h"
#include "screens/screen.h"

namespace zx::screens {

enum class BrightChoice { automatic, on, off, prefer_bright, prefer_half_bright };
enum class Method { search, classic };

NameTable<BrightChoice> bright_names();  // auto, on, off, prefer-bright, prefer-half-bright
NameTable<Method> method_names();        // search, classic

struct ConversionOptions {
  Method method = Method::search;
  Dither dither = Dither::adaptive;
  BrightChoice bright = BrightChoice::automatic;
  bool mono = false;
  // Error diffusion (the diffusing dithers, and adaptive's diffused cells): the share of
  // each pixel's error passed on (1 all of it, 0 none), and whether odd rows run right
  // to left.
  float dither_strength = 1.0f;
  bool serpentine = false;
  Palette palette = default_palette();
  // Pairs dithered in full per cell (0 tries every pair). Four give the same figures on
  // the benchmark pictures as eight, in two thirds of the time.
  int candidates = 4;
  // The search method's fixed colours (0..7): paper for every cell, and with mono the
  // ink too.
  std::optional<int> paper;
  std::optional<int> ink;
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
// The choices the options leave: those of the bright rule that hold the fixed paper, and
// with mono the fixed ink.
std::vector<CellChoice> allowed_choices(const ConversionOptions& options);
// What the bright rule adds, per pixel, to the error of a choice: 0.02 for a pair of the
// brightness a prefer- rule does not prefer (a pair of blacks has none), else 0.
float bright_preference(const CellChoice& choice, BrightChoice bright);

// The levels of a screen shown in another emulator's colours. Emulators draw a Spectrum
// colour with each primary either off or at one level, and differ in the levels: normal
// colours from 0xC0 to 0xD7 (0xC0, 0xC8, 0xCD, 0xD0 and 0xD7 are all in use), bright
// ones from 0xF0 to 0xFF. A picture whose pixels of that form, other than the
// palette's own colours, use one normal level and at most one bright level is taken as
// drawn in such a palette, and those colours are exact too. Pixels of that form at many
// levels (a photo's greys, a ramp of one primary) name no palette: none is taken.
struct EmulatorLevels {
  int normal = -1;  // the 8-bit level of normal colours, -1 for none
  int bright = -1;
};
EmulatorLevels emulator_levels(const LinearImage& picture, const Palette& palette);

// A cell the palette shows exactly: its choice and its eight bitmap rows (bit 7 the
// leftmost pixel, 1 for ink). None when the cell is not one (see Exact cells above).
// levels names the colours of another emulator's palette taken as the palette's own.
struct ExactCell {
  CellChoice choice;
  std::array<Byte, 8> rows{};
};
std::optional<ExactCell> exact_cell(const LinearImage& picture, int column, int row, const Palette& palette,
                                    BrightChoice bright, const EmulatorLevels& levels = {});
void put_exact_cell(ScreenBytes& screen, int column, int row, const ExactCell& cell);
// The same for a band of 8 pixels by rows (1 to 8) pixel rows of byte column `column`
// from pixel row `top`, as the cells of a multicolour screen are: rows[0] to rows[rows - 1]
// hold its bits.
std::optional<ExactCell> exact_band(const LinearImage& picture, int column, int top, int rows, const Palette& palette,
                                    BrightChoice bright, const EmulatorLevels& levels = {});
// A bright rule's bright for a cell of black alone: on for on and prefer-bright.
int bright_of_black(BrightChoice bright);

// Rewrites every cell in the canonical form above; the pixels shown stay the same. With a
// fixed paper, that colour is every cell's paper: a cell of one other colour is all ink.
void make_canonical(ScreenBytes& screen, BrightChoice bright, std::optional<int> paper = std::nullopt);

// The error the undithered conversion gives a cell with this choice: the sum over its 64
// pixels of the Oklab distance squared to the nearer of the two colours.
float undithered_cell_error(const LinearImage& picture, int column, int row, const CellChoice& choice,
                            const Palette& palette);

}  // namespace zx::screens
