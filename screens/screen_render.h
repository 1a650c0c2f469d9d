// Drawing screens as pictures, and writing pictures as PNG, BMP or animated GIF.
//
// A Spectrum screen is drawn 256 x 192 (times the scale) in the palette's colours; a cell
// with flash set shows ink and paper swapped in the second phase. A Timex hi-res screen
// (two bitmaps whose byte columns alternate on a 512-pixel row) is drawn black ink on
// white paper, each row twice, 512 x 384 (times the scale), as the suite draws it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/named_values.h"
#include "common/result.h"
#include "screens/palette.h"
#include "screens/screen_files.h"

namespace zx::screens {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB
};

constexpr int kMaxScale = 16;

struct RenderOptions {
  Palette palette = default_palette();
  int scale = 1;        // 1..kMaxScale
  int flash_phase = 0;  // 0: as stored, 1: flashing cells swapped
};

// screen holds 6912 bytes.
RgbImage render_screen(ByteSpan screen, const RenderOptions& options);
RgbImage render_found(const FoundScreen& found, const RenderOptions& options);
bool has_flash(ByteSpan screen);

// The picture of a converted screen in linear light (what the screen shows), for
// measuring it.
LinearImage linear_of_render(const RgbImage& image);

// How flashing cells are drawn: as stored, with ink and paper swapped, or (in a GIF) as
// an animation of both phases.
enum class FlashShow { stored, swapped, animated };
NameTable<FlashShow> flash_names();  // 0, 1, gif

enum class PictureFormat { png, bmp, gif };

// What a screen can be written as: the screen's own bytes (scr), a Hobeta code file, a
// tape, a multicolour screen (mlt, multicolour.h), two screens shown in turn (img,
// flicker.h), or a picture of it.
enum class ScreenOutput { scr, hobeta, tap, png, bmp, gif, mlt, img };
NameTable<ScreenOutput> screen_output_names();
// The picture format of a picture output; none for scr, hobeta and tap.
std::optional<PictureFormat> picture_format_of(ScreenOutput output);

// no_imaging: BMP and GIF are written by the imaging module, which cannot be loaded
// (imaging_load_error says why); PNG needs no module.
enum class EncodeError { no_frames, library, no_imaging };
// One frame as PNG or 24-bit BMP; for GIF every frame, shown in turn for delay_cs
// hundredths of a second each, looping (the Spectrum swaps flash every 16 frames of
// 50 Hz: 32 hundredths).
Result<ByteVector, EncodeError> encode_picture(const std::vector<RgbImage>& frames, PictureFormat format,
                                               int delay_cs = 32);

}  // namespace zx::screens
