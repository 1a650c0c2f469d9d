// Reads any bytes as a screen file that may carry a five-byte code header, and renders
// what it delivers as 16-colour pixel rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "screens/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zx::ByteSpan file(data, size);
  auto screen = zx::screens::read_screen_file(file);
  if (!screen) {
    if (size >= 5) std::abort();  // only a file without the five leading bytes is refused
    return 0;
  }
  if (screen->bitmap.size() != 6144 || screen->attributes.size() != 768) std::abort();
  if (zx::screens::screen_to_colour_rows(screen->bitmap, screen->attributes).size() != 24576) std::abort();
  return 0;
}
