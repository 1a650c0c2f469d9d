// The PCX reader of the picture converter: the header fields it uses, the run-length
// decoder, the 256-colour palette and its mapping onto the 16 display colours, and the
// drawing of a picture onto the picture page (graphics page 0) of the display model.
//
// PCX header (the first 128 bytes; words little-endian). Fields used:
//   0   1  manufacturer            10; only named when a picture cannot be read
//   1   1  version                 (not used)
//   2   1  encoding                must be 1 (run-length) for anything to be drawn
//   3   1  bits per pixel          8, or 1
//   4   2  Xmin                    (not used)
//   6   2  Ymin, top row           picture height = Ymax - Ymin + 1
//   8   2  Xmax                    (not used)
//   10  2  Ymax, bottom row
//   12 53  resolution, 16-colour palette, reserved (not used)
//   65  1  number of colour planes 1 or 4
//   66  2  bytes per line per plane row length; for 8-bit pictures also the pixels per row
//
// The pixel data follow from byte 128 on, read in blocks of 512 bytes. An 8-bit picture
// ends with its 256-colour palette: a marker byte (12) and 256 (red, green, blue) triples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "platform/display/display.h"
#include "platform/display/keys.h"
#include "platform/file.h"

namespace zx::pcx {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kPaletteSize = 769;  // marker byte + 768 colour bytes
constexpr std::size_t kManufacturerOffset = 0;
constexpr std::size_t kEncodingOffset = 2;
constexpr std::size_t kBitsPerPixelOffset = 3;
constexpr std::size_t kYminOffset = 6;
constexpr std::size_t kYmaxOffset = 10;
constexpr std::size_t kPlanesOffset = 65;
constexpr std::size_t kBytesPerLineOffset = 66;
constexpr Byte kPcxManufacturer = 10;
constexpr Byte kRunLengthEncoding = 1;
constexpr Byte kPaletteMarker = 12;

struct Header {
  Byte manufacturer = 0;
  Byte encoding = 0;
  Byte bits_per_pixel = 0;
  std::uint16_t ymin = 0;
  std::uint16_t ymax = 0;
  Byte planes = 0;
  std::uint16_t bytes_per_line = 0;
};

// header holds at least kHeaderSize bytes.
Header parse_header(ByteSpan header);

enum class PictureType { none, colours256, colours16, colours2 };
PictureType picture_type(const Header& header);
// What a picture of no type that is drawn is, for a message: "a 24-bit PCX picture (3
// planes of 8 bits)", "a PCX picture without run-length encoding", "not a PCX picture".
std::string describe_unreadable(const Header& header);
// The pictures that are drawn, for the same message.
inline constexpr const char* kReadablePictures =
    "256-colour (1 plane of 8 bits), 16-colour (4 planes of 1 bit) and 2-colour (1 plane of 1 bit) PCX pictures";
// Rows the picture has (Ymax - Ymin + 1), 0 when Ymax lies above Ymin.
int picture_rows(const Header& header);

// The decoder's 512-byte blocks come from a platform::ReadSome (platform/file.h: bytes in
// memory or a file). A block read gives as many bytes as there are, fewer at the end of
// the file, and stops at a failed read with what it has.

// The run-length decoder: a 512-byte input block, the read position in it, the current
// run value and the repetitions of it still owed. Its state outlives a load: a file too
// short for its first block leaves it as the previous picture left it.
//
// Format notes: a byte below C0h is a value. A byte b of C0h or more announces a run of
// (b - C0h) copies of the byte that follows; a run of length 0 gives no value at all.
// Runs may cross rows and planes: the decoder knows nothing of rows.
class Decoder {
 public:
  // Takes the first block of a file: the header is its first 128 bytes, the data start
  // right after it. False (and nothing changed but the block's first bytes) when the
  // file holds fewer than 512 bytes.
  bool start(const platform::ReadSome& source, Header& header);
  // One decoded value. A failed or short block read is not an error: the block keeps the
  // bytes it had where no new ones came (stale bytes are decoded, as the PC did).
  Byte next(const platform::ReadSome& source);

  std::size_t position() const { return position_; }
  unsigned owed() const { return owed_; }

 private:
  Byte take(const platform::ReadSome& source, int& blocks_read);

  std::array<Byte, kBlockSize> block_{};
  std::size_t position_ = 0;
  Byte run_value_ = 0;
  unsigned owed_ = 0;
};

// How a 256-colour picture's colours become display indices (or grey levels).
enum class ColourMode { colour, black_white, high_contrast };

using Mapping = std::array<Byte, 256>;

// The 6-bit palette of a 256-colour picture: palette holds the last 769 bytes of the
// file. With the marker 12 every byte is divided by 4; without it the bytes are taken as
// they stand (and may exceed 63).
std::array<std::array<int, 3>, 256> read_palette(ByteSpan palette);

// The mapping table for a mode. Every entry is 0..15, whatever the palette holds:
//   colour         the display index whose reference colour is nearest (squared
//                  distance; the lower index on a tie)
//   black_white    the integer part of (0.30 R + 0.59 G + 0.11 B) / 4
//   high_contrast  greys g = round(0.30 R + 0.59 G + 0.11 B) stretched from the smallest
//                  (at most 64) to the largest (at least 0) onto 0..15, rounded; a
//                  palette of one grey gives level 0 throughout
Mapping build_mapping(ByteSpan palette, ColourMode mode);

struct DrawResult {
  bool drawn = false;        // the picture was of a type that is drawn
  bool interrupted = false;  // Esc stopped a 256-colour picture
  int rows = 0;              // rows decoded
};

// Draws the picture onto page 0, its top-left corner at (0, 0), as its type asks:
//   256 colours  pixel by pixel through the mapping (which the caller built from the
//                palette); before each row a waiting Esc stops the drawing, another
//                waiting key is taken and ignored
//   16 colours   each row's four planes straight into the video planes (map mask 1, 2,
//                4, 8), PCX colour index = display index
//   2 colours    each row straight into all four planes: set bits index 15, clear 0
// Pictures larger than the page are clipped to it: rows from 350 on are not decoded,
// bytes past 80 per plane row and pixels past 640 are decoded but not stored. The map
// mask is left at all planes.
DrawResult draw_picture(display::Display& display, const Header& header, Decoder& decoder,
                        const platform::ReadSome& source, const Mapping* mapping, display::KeySource* keys);

}  // namespace zx::pcx
