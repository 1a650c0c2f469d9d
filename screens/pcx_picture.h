// PCX pictures of every common kind, decoded whole into RGB (screens/pcx.h is the other
// reader, which draws a picture onto the display model by its own rules).
//
// Header fields (words little-endian), beside those screens/pcx.h reads:
//   0   1  manufacturer       10
//   1   1  version            0, 2, 3, 4, 5
//   2   1  encoding           0 stored, 1 run-length
//   3   1  bits per pixel     per plane: 1, 2, 4 or 8
//   4   8  Xmin, Ymin, Xmax, Ymax   the picture is (Xmax - Xmin + 1) x (Ymax - Ymin + 1)
//   16 48  16-colour palette  (red, green, blue) x 16
//   65  1  planes
//   66  2  bytes per line per plane
//
// Kinds:
//   1 bit, 1 plane       black and white (0 black, 1 white)
//   1 bit, 2 to 4 planes index from one bit of each plane (plane 0 the lowest); colours
//                        from the 16-colour header palette
//   2 or 4 bits, 1 plane packed indices, header palette
//   8 bits, 1 plane      the 256-colour palette after the marker 12 in the last 769 bytes;
//                        without the marker the values are grey levels
//   8 bits, 3 planes     red, green and blue lines of each row
// Each row is the planes one after another, each bytes-per-line long; the run-length
// code is the graphics program's (a byte C0h and above counts a run of the next byte),
// and runs may cross rows.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace zx::pcx {

struct PcxPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, top first
};

enum class PcxPictureError { not_pcx, unsupported_kind, bad_size, too_large, truncated };
const char* pcx_picture_error_text(PcxPictureError error);

// At most max_pixels pixels (width times height), or too_large.
Result<PcxPicture, PcxPictureError> decode_pcx_picture(ByteSpan file, std::uint64_t max_pixels);

}  // namespace zx::pcx
