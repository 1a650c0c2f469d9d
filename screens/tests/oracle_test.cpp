// An independent image decoder (Pillow, through /usr/bin/python3) reads every BMP the
// screen-to-BMP converters write, and writes the BMP files the BMP-to-screen converters
// read. A missing decoder is a failure, not a skip.
#include <gtest/gtest.h>

#include "screens/tests/fixtures.h"
#include "testing/program_runner.h"

namespace zx::screens {
namespace {

using namespace zx::screens::testing;
using zx::testing::ProgramRun;
using zx::testing::run_command_in;
using zx::testing::run_program_in;
using zx::testing::TempDir;

constexpr const char* kPython = "/usr/bin/python3";

// Decodes each BMP named on the command line to NAME.rgb (8-bit R, G, B per pixel, top
// row first) and prints its size.
constexpr const char* kDecode = R"(
import sys
from PIL import Image
for name in sys.argv[1:]:
    with Image.open(name) as im:
        im.load()
        print(name, im.format, im.size[0], im.size[1])
        open(name + '.rgb', 'wb').write(im.convert('RGB').tobytes())
)";

// Writes mono.bmp (mode "1") from mono.raw (one byte per pixel, 0 black, 255 white) and
// indexed.bmp (mode "P", a full 256-entry palette) from indexed.raw (one palette index
// per pixel), both 256 x 192.
constexpr const char* kEncode = R"(
from PIL import Image
mono = Image.frombytes('L', (256, 192), open('mono.raw', 'rb').read())
mono.convert('1', dither=Image.Dither.NONE).save('mono.bmp')
indexed = Image.frombytes('P', (256, 192), open('indexed.raw', 'rb').read())
indexed.putpalette(bytes((i * 7) % 256 for i in range(768)))
indexed.save('indexed.bmp')
)";

struct Rgb {
  Byte r, g, b;
  bool operator==(const Rgb&) const = default;
};
const Rgb kBlackRgb{0, 0, 0}, kWhiteRgb{255, 255, 255};

// A Spectrum colour at full intensity: bit 0 blue, bit 1 red, bit 2 green.
Rgb bright_rgb(int colour) {
  return {static_cast<Byte>(colour & 2 ? 255 : 0), static_cast<Byte>(colour & 4 ? 255 : 0),
          static_cast<Byte>(colour & 1 ? 255 : 0)};
}

void decode(TempDir& dir, const std::vector<std::string>& names) {
  std::vector<std::string> command{kPython, "-c", kDecode};
  command.insert(command.end(), names.begin(), names.end());
  ProgramRun run = run_command_in(dir, command);
  ASSERT_EQ(run.status, 0) << "the image decoder failed: " << run.err;
}

// Compares a decoded picture with what each pixel must show.
template <class Expect>
void expect_pixels(const TempDir& dir, const std::string& name, int width, int height, Expect expected) {
  ByteVector rgb = dir.read(name + ".rgb");
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(3 * width * height)) << name;
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::size_t at = static_cast<std::size_t>(3 * (y * width + x));
      Rgb got{rgb[at], rgb[at + 1], rgb[at + 2]};
      if (!(got == expected(x, y)) && ++wrong <= 5) ADD_FAILURE() << name << ": pixel " << x << ", " << y;
    }
  }
  EXPECT_EQ(wrong, 0) << name;
}

TEST(ImageDecoder, ReadsEveryPictureTheConvertersWrite) {
  TempDir dir;
  ByteVector screen = pattern_screen(31);
  ByteVector first = pattern_bytes(6144, 32), second = pattern_bytes(6144, 33);
  dir.write("plain.scr", screen);  // balsen and zefford know no code header
  dir.write("pic.scr", concat({ByteVector{3, 0, 0x1B, 0, 0x40}, screen}));
  dir.write("pic.tmx", concat({ByteVector(5, 0), first, ByteVector(2048, 0), second}));
  for (const char* name : {"header.bm", "header16.bm", "headtmx.bm"}) dir.write(name, shipped(name));

  ASSERT_EQ(run_program_in(dir, "balsen", {"plain.scr"}).status, 0);
  ASSERT_EQ(run_program_in(dir, "zefford", {"plain.scr", "zefford.bmp"}).status, 0);
  ASSERT_EQ(run_program_in(dir, "tovarin", {"pic.scr", "tovarin.bmp"}).status, 0);
  ASSERT_EQ(run_program_in(dir, "ulmsted", {"pic.tmx", "ulmsted.bmp"}).status, 0);
  decode(dir, {"out.bmp", "zefford.bmp", "tovarin.bmp", "ulmsted.bmp"});

  ByteSpan bitmap = ByteSpan(screen).first(6144), attributes = ByteSpan(screen).subspan(6144);
  // The built-in header shows ink white on black; the templates show ink black on white.
  expect_pixels(dir, "out.bmp", 256, 192, [&](int x, int y) { return ink_at(bitmap, x, y) ? kWhiteRgb : kBlackRgb; });
  expect_pixels(dir, "zefford.bmp", 256, 192, [&](int x, int y) { return ink_at(bitmap, x, y) ? kBlackRgb : kWhiteRgb; });
  expect_pixels(dir, "tovarin.bmp", 256, 192,
                [&](int x, int y) { return bright_rgb(colour_at(bitmap, attributes, x, y)); });
  // The TMX screen is 512 pixels wide, byte columns alternating between the bitmaps, and
  // every screen row shows as two picture rows.
  expect_pixels(dir, "ulmsted.bmp", 512, 384, [&](int x, int y) {
    int column = x / 8;
    ByteSpan half = column % 2 == 0 ? ByteSpan(first) : ByteSpan(second);
    return ink_at(half, (column / 2) * 8 + x % 8, y / 2) ? kBlackRgb : kWhiteRgb;
  });
}

TEST(ImageDecoder, ItsPicturesConvertToTheScreensTheyShow) {
  TempDir dir;
  ByteVector mono = pattern_bytes(256 * 192, 34), indexed = pattern_bytes(256 * 192, 35);
  for (auto& v : mono) v = v < 100 ? 0 : 255;
  for (std::size_t i = 0; i < indexed.size(); i += 2) indexed[i] = 0;
  dir.write("mono.raw", mono);
  dir.write("indexed.raw", indexed);
  ProgramRun made = run_command_in(dir, {kPython, "-c", kEncode});
  ASSERT_EQ(made.status, 0) << "the image encoder failed: " << made.err;

  // The converters skip a fixed header and read no field, so the files must have exactly
  // the header sizes they skip.
  ByteVector mono_bmp = dir.read("mono.bmp"), indexed_bmp = dir.read("indexed.bmp");
  ASSERT_EQ(mono_bmp.size(), 62u + 6144u);
  ASSERT_EQ(get_le32(mono_bmp, 10), 62u);
  ASSERT_EQ(get_le32(mono_bmp, 54), 0u) << "palette entry 0 must be black";
  ASSERT_EQ(indexed_bmp.size(), 1078u + 49152u);
  ASSERT_EQ(get_le32(indexed_bmp, 10), 1078u);

  zx::testing::RunOptions answers;
  answers.stdin_text = "n\nmono\nn\n";
  ProgramRun rendal = run_program_in(dir, "rendal", {}, answers);
  ASSERT_EQ(rendal.status, 0) << rendal.out;
  ProgramRun pelmora = run_program_in(dir, "pelmora", {"indexed.bmp", "indexed.$c"});
  ASSERT_EQ(pelmora.status, 0) << pelmora.out;

  // Black (palette index 0) is ink for rendal; any index but 0 is ink for pelmora.
  ByteVector scr = dir.read("mono.scr");
  ByteVector hobeta = dir.read("indexed.$c");
  ASSERT_EQ(scr.size(), 6144u);
  ASSERT_EQ(hobeta.size(), 17u + 6912u);
  ByteSpan from_indexed = ByteSpan(hobeta).subspan(17, 6144);
  int wrong = 0;
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 256; ++x) {
      std::size_t pixel = static_cast<std::size_t>(256 * y + x);
      if (ink_at(scr, x, y) != (mono[pixel] == 0) && ++wrong <= 5) ADD_FAILURE() << "rendal pixel " << x << ", " << y;
      if (ink_at(from_indexed, x, y) != (indexed[pixel] != 0) && ++wrong <= 5) {
        ADD_FAILURE() << "pelmora pixel " << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ImageDecoder, PelmoraRefusesAPictureWithAShortPalette) {
  // A 256-colour BMP whose palette has only two entries has a 62-byte header. Taken at
  // byte 1078, 1016 of its pixel bytes would go with the header: the file is refused.
  TempDir dir;
  ProgramRun made = run_command_in(dir, {kPython, "-c", R"(
from PIL import Image
im = Image.new('P', (256, 192), 1)
im.putpalette([0, 0, 0, 255, 255, 255])
im.save('short.bmp')
)"});
  ASSERT_EQ(made.status, 0) << made.err;
  ByteVector file = dir.read("short.bmp");
  ASSERT_EQ(get_le32(file, 10), 62u);
  ProgramRun run = run_program_in(dir, "pelmora", {"short.bmp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("short.bmp: an 8-bit 256 x 192 BMP with its pixels at byte 62; pelmora reads 256-colour"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(dir.exists("zx.$c"));
}

}  // namespace
}  // namespace zx::screens
