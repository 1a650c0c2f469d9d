// ulmsted: a TMX screen (512 x 192, two interleaved Spectrum bitmaps) to a 2-colour
// 512 x 384 BMP, every row doubled and every byte inverted (ink is palette index 0).
// The BMP header is copied from headtmx.bm.
//
// TMX file as read:
//   0              5     code header, skipped unexamined
//   5              6144  first bitmap (memory from 0x4000)
//   6149           2048  the memory up to 0x6000 (attributes and the rest), skipped
//   8197           6144  second bitmap (memory from 0x6000)
// Anything after these 14341 bytes is ignored.
#include <string>

#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/program.h"
#include "screens/bmp.h"
#include "screens/convert.h"
#include "screens/template_start.h"
#include "screens/screen.h"

using namespace zx;

namespace {

constexpr std::size_t kFirstBitmapOffset = 5;
constexpr std::size_t kSecondBitmapOffset = 5 + 6144 + 2048;
constexpr std::size_t kTmxReadSize = kSecondBitmapOffset + screens::kBitmapSize;

}  // namespace

int main(int argc, char** argv) {
  zx::platform::start_program();
  console::write("Konwersja TMX scr do BMP\n");
  auto started = screens::start_template_conversion(argc, argv, {"File Name (*.tmx):", "tmx", screens::kTmxTemplate});
  if (!started) return started.error();
  const screens::FileNames& names = started->names;
  platform::File& output = started->output;

  auto input = platform::xopen_read(names.source);
  ByteVector tmx(kTmxReadSize);
  platform::xread_exact(input, tmx, names.source);

  ByteSpan all(tmx);
  ByteVector rows = screens::tmx_to_inverted_mono_rows(all.subspan(kFirstBitmapOffset, screens::kBitmapSize),
                                                      all.subspan(kSecondBitmapOffset, screens::kBitmapSize));
  platform::xwrite(output, rows, names.output);
  platform::xclose(output, names.output);
  return 0;
}
