// Conversions between Spectrum screens and BMP pixel data, one per picture converter,
// and the tolerant reading of a screen file that may carry a five-byte code header.
//
// Pixel data here means the bytes after a BMP header: rows bottom-up (see bmp.h).
#pragma once

#include <cstddef>

#include "common/bytes.h"
#include "common/result.h"

namespace zx::screens {

// Bitmap (6144 bytes) to 2-colour 256 x 192 pixel data, bytes unchanged (ink is palette
// index 1). Rows are taken top to bottom with the next-row-down step; screen row i lands
// at pixel offset 6112 - 32 i, so the top row becomes the last BMP row.
ByteVector bitmap_to_mono_rows(ByteSpan bitmap);

// Bitmap (6144 bytes) to 2-colour 256 x 192 pixel data, every byte inverted (ink is
// palette index 0), rows in the bottom-up walk.
ByteVector bitmap_to_inverted_mono_rows(ByteSpan bitmap);

// Two bitmaps of a TMX screen (6144 bytes each) to 2-colour 512 x 384 pixel data. Row y
// of the 512-pixel screen interleaves the byte columns: first[c], second[c], first[c+1],
// ...; every row is written twice, every byte inverted (ink is palette index 0).
ByteVector tmx_to_inverted_mono_rows(ByteSpan first, ByteSpan second);

// Bitmap (6144 bytes) and attributes (768 bytes) to 16-colour 256 x 192 pixel data. Each
// pixel takes its cell's ink or paper colour through the bright BMP palette indices;
// bright and flash do not matter. Four output bytes per bitmap byte, high nibble left.
ByteVector screen_to_colour_rows(ByteSpan bitmap, ByteSpan attributes);

// 2-colour 256 x 192 pixel data (6144 bytes, bottom row first) back to a bitmap, every
// byte inverted (palette index 0 becomes ink).
ByteVector inverted_mono_rows_to_bitmap(ByteSpan rows);

// One group of 8 pixels of 8 bits (bit 7 for the first): a pixel is ink when its palette
// index is not 0.
Byte pack_group(ByteSpan eight_pixels);

// 6144 packed groups in file order (bottom BMP row first) to a bitmap. Bitmap positions
// are visited in Spectrum order, rows 0 to 191 and byte columns 31 down to 0, and take
// the packed bytes from the last one backwards, so the picture comes out upright.
ByteVector packed_groups_to_bitmap(ByteSpan packed);

// A screen file that may start with the five-byte code header (first byte 3), with the
// bitmap and attributes it delivers. Whatever the file does not supply keeps its default
// (bitmap 0, attributes black ink on white paper).
struct ScreenFile {
  ByteVector bitmap;      // 6144 bytes
  ByteVector attributes;  // 768 bytes
  // The warnings, in the order they arise:
  bool no_header = false;      // first byte not 3: the file is a plain screen
  bool wrong_length = false;   // the bitmap ends early
  bool non_standard = false;   // length high byte neither 0x1B nor 0x18
  bool no_attributes = false;  // attributes announced but not all there
};

// The most bytes the reading looks at: code header, bitmap and attributes.
constexpr std::size_t kScreenFileReadLimit = 5 + 6144 + 768;

enum class ScreenFileError {
  too_short,  // fewer than the five bytes read first
};

// Reads a screen file from its first bytes (any count; bytes past kScreenFileReadLimit
// are never looked at):
// - The first five bytes are read as a code header. If the first is 3, the bitmap
//   follows them. Otherwise they are the start of the bitmap, and the file counts as a
//   full screen (length 6912).
// - The high byte of the length (0x1B for 6912, 0x18 for 6144): any other value is
//   unusual; above 0x1A the 768 attributes follow the bitmap, otherwise none are read.
Result<ScreenFile, ScreenFileError> read_screen_file(ByteSpan file);

}  // namespace zx::screens
