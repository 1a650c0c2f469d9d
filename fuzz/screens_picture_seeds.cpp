// Seed inputs for the picture fuzzer: a drawn screen and a small picture, each written as
// PNG, BMP and GIF, whole and cut in half.
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "fuzz/seed_directory.h"
#include "screens/screen.h"
#include "screens/screen_render.h"

int main(int argc, char** argv) {
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  zx::ByteVector screen(zx::screens::kScreenSize);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<zx::Byte>(i * 37 + i / 256);
  zx::screens::RgbImage drawn = zx::screens::render_screen(screen, zx::screens::RenderOptions{});
  // A small picture too, so that the fitting scales up as well as down.
  zx::screens::RgbImage small{13, 7, std::vector<std::uint32_t>(13 * 7)};
  for (std::size_t i = 0; i < small.pixels.size(); ++i) small.pixels[i] = static_cast<std::uint32_t>(i * 0x10305u);
  const struct {
    const char* name;
    zx::screens::PictureFormat format;
  } kinds[] = {{"png", zx::screens::PictureFormat::png},
               {"bmp", zx::screens::PictureFormat::bmp},
               {"gif", zx::screens::PictureFormat::gif}};
  for (const auto& kind : kinds) {
    for (const auto& [label, image] : {std::pair{"screen", &drawn}, std::pair{"small", &small}}) {
      auto encoded = zx::screens::encode_picture({*image}, kind.format);
      if (!encoded) continue;
      const std::string name = std::string(label) + "." + kind.name;
      seeds->save(name, *encoded);
      seeds->save("cut-" + name, zx::ByteSpan(*encoded).first(encoded->size() / 2));
    }
  }
  return 0;
}
