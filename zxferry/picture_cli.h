// The picture side of the zxferry command: options and runs for converting pictures to
// screens, screens to pictures, and the screens a tape or disk file holds. A command-line
// framework adds these to its own subcommands with the add_ functions and calls run_.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "common/bytes.h"
#include "screens/adjust.h"
#include "screens/attribute_fit.h"
#include "screens/multicolour.h"
#include "screens/picture_fit.h"
#include "screens/screen_files.h"
#include "screens/screen_render.h"
#include "zxferry/file_system.h"
#include "zxferry/report.h"

namespace zx::cli {

// The options of a picture run, held as the library's own option values (their defaults
// are the library's).
struct PictureSettings {
  std::string input;
  std::string output;
  std::optional<screens::ScreenOutput> format;  // none: by the output's extension
  std::string preview;                          // a PNG of the converted screen, beside the main output
  bool force = false;
  bool strict = false;  // a warning fails the picture
  // Fitting: --fill (the default) or --fit set the mode; --crop gives the rectangle,
  // checked when the run starts.
  screens::FitOptions fit;
  std::string crop;  // X,Y,W,H
  screens::PictureAdjust adjust;  // tone and colour, applied to the fitted picture
  // Conversion; its palette is the one the screen is drawn in, set when the run starts.
  screens::ConversionOptions conversion;
  bool auto_dither = false;  // --dither auto: the dither picked per picture (auto_pick.h)
  // The attribute cells of the converted screen; none: 8 x 1 for an mlt output, else 8 x 8.
  std::optional<screens::CellHeight> cell;
  std::string name;  // tape and Hobeta name; default: the input's base name
  screens::TapeLoader loader = screens::TapeLoader::basic;  // a screen tape's BASIC loader
  // Rendering.
  screens::PaletteKind palette = screens::kDefaultPaletteKind;
  int scale = 1;
  screens::FlashShow flash = screens::FlashShow::stored;
  int screen = 1;  // which of the screens a file holds
};

// Adds the picture options to a convert subcommand (input, output, --format and --force
// included when with_files is true; a command that has its own leaves them out).
void add_picture_convert_options(CLI::App& convert, PictureSettings& settings, bool with_files = true);

// Whether the bytes are something the picture convert handles: a picture of a kind it
// reads, or a file that holds a screen.
bool is_picture_input(ByteSpan file);

// Runs one conversion of the input's bytes (read once, by the caller), writing through
// the command's file system; messages go to the outcome. Exit status 0 done, 1 failed,
// 2 usage error.
int run_picture_convert(const PictureSettings& settings, ByteSpan input, ferry::FileSystem& files,
                        ferry::Outcome& outcome);

}  // namespace zx::cli
