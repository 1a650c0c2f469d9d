// The PCX reader drawing an arbitrary file onto the picture page of the display model,
// as the converter loads a picture. The first byte chooses the colour mode.
#include <cstddef>
#include <cstdint>

#include "screens/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static zx::display::Display display;
  if (size < 1) return 0;
  auto mode = static_cast<zx::pcx::ColourMode>(data[0] % 3);
  zx::ByteSpan file(data + 1, size - 1);

  display.set_graphics_mode();
  const zx::platform::ReadSome blocks = zx::platform::read_some_from(file);
  zx::pcx::Decoder decoder;
  zx::pcx::Header header;
  decoder.start(blocks, header);  // a short file keeps the empty header: nothing is drawn
  zx::pcx::Mapping mapping{};
  bool have_mapping = false;
  if (zx::pcx::picture_type(header) == zx::pcx::PictureType::colours256 && file.size() >= zx::pcx::kPaletteSize) {
    mapping = zx::pcx::build_mapping(file.last(zx::pcx::kPaletteSize), mode);
    have_mapping = true;
    for (std::uint8_t level : mapping) {
      if (level > 15) __builtin_trap();
    }
  }
  zx::display::ScriptedKeys keys;
  zx::pcx::draw_picture(display, header, decoder, blocks, have_mapping ? &mapping : nullptr, &keys);
  for (int x = 0; x < zx::display::kWidth; x += 37) {
    if (display.page_pixel(0, x, 0) > 15) __builtin_trap();
  }
  return 0;
}
