// zefford: a Spectrum screen's bitmap to a 2-colour BMP, every byte inverted so that ink
// takes palette index 0. The BMP header is copied from header.bm.
//
// A failing file operation ends the program with the I/O error report; a missing
// template ends it with status 2 after its message, the output left empty.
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

int main(int argc, char** argv) {
  zx::platform::start_program();
  console::write("Konwersja ZX scr do BMP\n");
  auto started = screens::start_template_conversion(argc, argv, {"File Name (*.scr):", "scr", screens::kMonoTemplate});
  if (!started) return started.error();
  const screens::FileNames& names = started->names;
  platform::File& output = started->output;

  auto input = platform::xopen_read(names.source);
  ByteVector bitmap(screens::kBitmapSize);
  platform::xread_exact(input, bitmap, names.source);

  ByteVector rows = screens::bitmap_to_inverted_mono_rows(bitmap);
  platform::xwrite(output, rows, names.output);
  platform::xclose(output, names.output);
  return 0;
}
