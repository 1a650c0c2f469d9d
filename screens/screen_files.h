// Screens as files: writing a converted screen as SCR, as a Hobeta code file or as a TAP
// tape ready for LOAD "" SCREEN$, and finding the screens a file holds (an SCR, a TMX, a
// Hobeta screen, 6912-byte code blocks of a TAP or TZX tape, 6912-byte code files of a
// TRD disk image).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "screens/screen.h"

namespace zx::screens {

// A Hobeta file: type 'C', start 16384, length 6912; name cut to 8 characters.
ByteVector screen_hobeta_file(ByteSpan screen, std::string_view name);
// Whether a screen tape starts with a BASIC program that loads it: with one, a plain
// LOAD "" shows the screen; without, the tape needs LOAD "" SCREEN$.
enum class TapeLoader { basic, none };

// The loader's one line, tokenised: 10 LOAD "" SCREEN$ : PAUSE 0 (it loads the next code
// block as the screen and waits for a key).
ByteVector screen_loader_program();

// A TAP tape: by default the loader program (named like the screen, starting at line 10),
// then a code header (name cut to 10 characters, start 16384, length 6912) and the data
// block.
ByteVector screen_tap_file(ByteSpan screen, std::string_view name, TapeLoader loader = TapeLoader::basic);

// multicolour: an MLT file's 12288 bytes, an attribute for every 8 x 1 band (multicolour.h);
// flicker: an IMG file's two screens, shown in turn (flicker.h).
enum class ScreenLayout { spectrum, timex_hires, multicolour, flicker };

struct FoundScreen {
  std::string where;       // "screen", "block 3 \"name\"", "file \"name.C\"", ...
  ScreenLayout layout = ScreenLayout::spectrum;
  ByteVector bytes;        // 6912 bytes; for timex_hires the two 6144-byte bitmaps; for
                           // multicolour the 12288 bytes of the MLT file; for flicker
                           // the 13824 bytes of the IMG file
};

// TMX: the five-byte code header, the first bitmap, the 2048 bytes up to the second one,
// the second bitmap.
constexpr std::size_t kTmxSize = kCodeHeaderSize + 6144 + 2048 + 6144;

// Every screen the file holds, in file order; empty when it holds none. A file of 6144
// bytes is a bitmap without attributes (shown black on white); one of 12288 bytes is a
// multicolour screen (MLT), one of 13824 bytes two screens shown in turn (IMG).
std::vector<FoundScreen> find_screens(ByteSpan file);

}  // namespace zx::screens
