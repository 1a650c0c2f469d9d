// Pictures for the tests of the screen forms the command writes: a gradient to convert,
// and the pixels of a PNG it wrote, read back by the picture input.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "screens/picture_input.h"
#include "screens/screen_render.h"

namespace zx::testing {

// A PNG of 320 x 200: a smooth gradient of every hue, with a sharp white bar when asked.
inline ByteVector gradient_png(bool with_bar = false) {
  screens::RgbImage p{320, 200, {}};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      p.pixels.push_back(with_bar && x / 20 == 7
                             ? 0xFFFFFFu
                             : static_cast<std::uint32_t>((x * 255 / 319) << 16 | (y * 255 / 199) << 8 | (255 - x * 200 / 319)));
  return *screens::encode_picture({p}, screens::PictureFormat::png);
}

// The pixels of a PNG, as 0xRRGGBB.
inline std::vector<std::uint32_t> png_pixels(const ByteVector& png) {
  auto decoded = screens::decode_picture(png);
  EXPECT_TRUE(decoded);
  std::vector<std::uint32_t> out;
  if (!decoded) return out;
  for (std::size_t i = 0; i + 3 < decoded->rgba.size(); i += 4)
    out.push_back(std::uint32_t{decoded->rgba[i]} << 16 | std::uint32_t{decoded->rgba[i + 1]} << 8 | decoded->rgba[i + 2]);
  return out;
}

}  // namespace zx::testing
