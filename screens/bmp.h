// The BMP subset the picture programs exchange with the PC.
//
// A writer puts a complete header in front of the pixel data, built in or copied from the
// first bytes of a template file. A reader takes the pixel rows at the fixed offset of
// the variant it expects, after checking the header fields that reading depends on, so
// that a file of another kind is refused with what it is instead of becoming a wrong
// screen.
//
// File header (14 bytes) and information header (40 bytes), all fields little-endian:
//   0   signature      2   "BM"
//   2   file size      4   header bytes + pixel bytes
//   6   reserved       2   0
//   8   reserved       2   0
//   10  pixel offset   4   the header size of the variant
//   14  info size      4   40
//   18  width          4
//   22  height         4   positive: rows stored bottom-up
//   26  planes         2   1
//   28  bits per pixel 2   1, 4 or 8
//   30  compression    4   0
//   34  pixel size     4   pixel bytes
//   38  x resolution   4
//   42  y resolution   4
//   46  colours used   4   0
//   50  important      4   0
//   54  palette        4 per entry: blue, green, red, 0
//
// Pixel rows run from the bottom row of the picture to the top one. Every width used
// here gives rows of a multiple of 4 bytes, so no row carries fill bytes. At 1 bit per
// pixel bit 7 is the leftmost pixel; at 4 bits the high nibble is the left one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/file.h"

namespace zx::screens {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kPaletteEntrySize = 4;

constexpr std::size_t kSignatureOffset = 0;
constexpr std::size_t kFileSizeOffset = 2;
constexpr std::size_t kReserved1Offset = 6;
constexpr std::size_t kReserved2Offset = 8;
constexpr std::size_t kPixelOffsetOffset = 10;
constexpr std::size_t kInfoSizeOffset = 14;
constexpr std::size_t kWidthOffset = 18;
constexpr std::size_t kHeightOffset = 22;
constexpr std::size_t kPlanesOffset = 26;
constexpr std::size_t kBitsPerPixelOffset = 28;
constexpr std::size_t kCompressionOffset = 30;
constexpr std::size_t kPixelSizeOffset = 34;
constexpr std::size_t kXResolutionOffset = 38;
constexpr std::size_t kYResolutionOffset = 42;
constexpr std::size_t kColoursUsedOffset = 46;
constexpr std::size_t kImportantColoursOffset = 50;
constexpr std::size_t kPaletteOffset = 54;

// One of the fixed headers the suite writes or skips.
struct Variant {
  std::size_t header_size;
  std::uint32_t width;
  std::uint32_t height;
  std::uint16_t bits_per_pixel;
  std::size_t palette_entries;
  std::size_t row_bytes;
  std::size_t pixel_bytes;
  constexpr std::size_t file_size() const { return header_size + pixel_bytes; }
};

// 256 x 192, 2 colours: written from a screen's bitmap, read back into one.
inline constexpr Variant kMonoScreen{62, 256, 192, 1, 2, 32, 6144};
// 512 x 384, 2 colours: a TMX screen with every row doubled.
inline constexpr Variant kMonoTmx{62, 512, 384, 1, 2, 64, 24576};
// 256 x 192, 16 colours: a screen in its attribute colours.
inline constexpr Variant kColourScreen{118, 256, 192, 4, 16, 128, 24576};
// 256 x 192, 256 colours: read into a screen, non-zero index as ink.
inline constexpr Variant kIndexedScreen{1078, 256, 192, 8, 256, 256, 49152};

struct PaletteEntry {
  Byte red;
  Byte green;
  Byte blue;
};

// The header of a variant with the given palette (palette.size() entries are written,
// the rest of the variant's entries are zero) and resolution fields.
ByteVector encode_header(const Variant& variant, std::span<const PaletteEntry> palette,
                         std::uint32_t resolution = 0);

// The header built into the bitmap-to-BMP converter: the 2-colour 256 x 192 variant,
// resolutions 0, palette entry 0 black and entry 1 white (so ink shows white on black).
std::array<Byte, 62> builtin_mono_header();

// The template files: looked up by bare name in the current directory; the first
// copy_size bytes are copied to the start of the output unexamined.
struct Template {
  const char* name;
  std::size_t copy_size;
};
inline constexpr Template kMonoTemplate{"header.bm", 62};
inline constexpr Template kTmxTemplate{"headtmx.bm", 62};
inline constexpr Template kColourTemplate{"header16.bm", 118};

// Reading a template fails in one of two places: it cannot be opened (the program's own
// message), or it holds fewer than copy_size bytes (the program's read error).
enum class TemplateStep { open, read };
struct TemplateError {
  TemplateStep step;
  platform::IoError error;
};
Result<ByteVector, TemplateError> read_template(const std::string& path, std::size_t copy_size);

// What a fixed-offset reader makes of the first bytes of a file.
//
// The fields its reading depends on must be those of the expected variant: the signature,
// bits per pixel, compression, width and height (rows stored bottom-up), and the offset
// of the pixel data. The information header must be at least the 40-byte one, whose
// fields the later versions (108 and 124 bytes) keep at the same places. Tolerant on
// purpose: the file size, planes, resolutions, colour counts and the palette are not
// looked at, since no reader uses them (palette index 0 is ink whatever its colour).
enum class HeaderVerdict {
  expected,    // the variant: its pixel rows start right after the bytes given
  cut_short,   // what is there fits, but the file ends inside the header
  other_kind,  // a file of another kind (see what)
};
struct HeaderCheck {
  HeaderVerdict verdict;
  std::string what;  // other_kind: what the file is, for a message ("a 24-bit BMP")
};
// first holds the file's first bytes, up to the header size of the variant.
HeaderCheck check_header(ByteSpan first, const Variant& expected);

// The files a reader of the variant takes, for messages: "2-colour 256 x 192 BMP files
// with a 40-byte information header (pixels at byte 62)".
std::string reader_files(const Variant& variant);

// Reading a picture fails because the file is of another kind (what), or on a file
// operation (a file that ends before its header or pixels are complete is the read error).
struct ReadError {
  std::optional<platform::IoError> error;
  std::string what;
};
// Reads a picture of the variant from the start of a file: the header, checked, then
// exactly the variant's pixel bytes (bytes after them are not read). Nothing is taken
// from a file of another kind.
Result<ByteVector, ReadError> read_pixels(platform::File& file, const Variant& expected);

}  // namespace zx::screens
