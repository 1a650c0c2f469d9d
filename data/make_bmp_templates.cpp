// Writes the BMP header templates the screen-to-BMP converters copy their headers from:
//
//   header.bm    256 x 192, 2 colours:  entry 0 black (ink), entry 1 white (paper)
//   headtmx.bm   512 x 384, 2 colours:  entry 0 black (ink), entry 1 white (paper)
//   header16.bm  256 x 192, 16 colours: the usual 16-colour PC palette, in which
//                entries 9 to 15 are the bright Spectrum colours (light red, light
//                green, yellow, light blue, light magenta, light cyan, white)
//
// Usage: make_bmp_templates DIRECTORY
#include <cstdio>
#include <string>

#include "platform/file.h"
#include "screens/bmp.h"

using namespace zx;

namespace {

constexpr screens::PaletteEntry kBlackWhite[] = {{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}};

constexpr screens::PaletteEntry kSixteenColours[] = {
    {0x00, 0x00, 0x00},  // 0 black
    {0x80, 0x00, 0x00},  // 1 dark red
    {0x00, 0x80, 0x00},  // 2 dark green
    {0x80, 0x80, 0x00},  // 3 olive
    {0x00, 0x00, 0x80},  // 4 dark blue
    {0x80, 0x00, 0x80},  // 5 purple
    {0x00, 0x80, 0x80},  // 6 teal
    {0xC0, 0xC0, 0xC0},  // 7 light grey
    {0x80, 0x80, 0x80},  // 8 dark grey
    {0xFF, 0x00, 0x00},  // 9 light red
    {0x00, 0xFF, 0x00},  // 10 light green
    {0xFF, 0xFF, 0x00},  // 11 yellow
    {0x00, 0x00, 0xFF},  // 12 light blue
    {0xFF, 0x00, 0xFF},  // 13 light magenta
    {0x00, 0xFF, 0xFF},  // 14 light cyan
    {0xFF, 0xFF, 0xFF},  // 15 white
};

bool write_template(const std::string& directory, const screens::Template& which, const screens::Variant& variant,
                    std::span<const screens::PaletteEntry> palette) {
  std::string path = directory + "/" + which.name;
  ByteVector header = screens::encode_header(variant, palette);
  if (!platform::write_whole_file(path, header)) {
    std::fprintf(stderr, "make_bmp_templates: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: make_bmp_templates DIRECTORY\n");
    return 1;
  }
  const std::string directory = argv[1];
  bool ok = write_template(directory, screens::kMonoTemplate, screens::kMonoScreen, kBlackWhite);
  ok = write_template(directory, screens::kTmxTemplate, screens::kMonoTmx, kBlackWhite) && ok;
  ok = write_template(directory, screens::kColourTemplate, screens::kColourScreen, kSixteenColours) && ok;
  return ok ? 0 : 1;
}
