/*
 * Writes a small picture with write_png() and compares the pixels that a separate decoder reads
 * from it.
 */
#include "platform/display/png.h"

#include <gtest/gtest.h>

#include "testing/program_runner.h"

namespace zx::display {
namespace {

// An independent decoder reads the PNG back: Python's imaging library.
TEST(Png, AnImageDecoderReadsThePixelsBack) {
  // Unequal sides reveal swapped dimensions, and the growing colours (102030, 1B3559 and so on)
  // reveal swapped channels or pixels.
  const int w = 5, h = 3;
  std::vector<std::uint32_t> px;
  for (int i = 0; i < w * h; ++i) px.push_back(static_cast<std::uint32_t>(i * 0x0B1529 + 0x102030) & 0xFFFFFFu);
  zx::testing::TempDir dir;
  ASSERT_TRUE(write_png(dir.file("t.png"), w, h, px).ok());
  // The command runs inside the temporary directory, so the script can open the picture by its
  // bare name.
  auto run = zx::testing::run_command_in(
      dir, {"/usr/bin/python3", "-c",
            "from PIL import Image\n"
            "im = Image.open('t.png'); print(im.size[0], im.size[1], im.mode)\n"
            "print(' '.join('%06X' % (r << 16 | g << 8 | b) for r, g, b in im.getdata()))"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string expected = "5 3 RGB\n";
  for (int i = 0; i < w * h; ++i) {
    // Six digits and the terminator need seven bytes.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X", px[static_cast<std::size_t>(i)]);
    expected += (i ? " " : "") + std::string(buf);
  }
  EXPECT_EQ(run.out, expected + "\n");
}

}  // namespace
}  // namespace zx::display
