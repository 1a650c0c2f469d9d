// zefford: a Spectrum screen's bitmap to a 2-colour BMP, every byte inverted so that ink
// takes palette index 0. The BMP header is copied from header.bm.
//
// A failing file operation ends the program with the I/O error report; a missing
// template ends it with status 2 after its message, the output left empty.
#include <string>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "screens/bmp.h"
#include "screens/convert.h"
#include "screens/template_start.h"
#include "screens/screen.h"

using namespace zx;

int main(int argc, char** argv) {
  console::write("Konwersja ZX scr do BMP\n");
  auto started = screens::start_template_conversion(argc, argv, {"File Name (*.scr):", ".scr", screens::kMonoTemplate});
  if (!started) return started.error();
  const screens::FileNames& names = started->names;
  platform::File& output = started->output;

  auto input = platform::File::open_read(names.source);
  if (!input) platform::io_error_exit(input.error(), names.source);
  ByteVector bitmap(screens::kBitmapSize);
  if (auto read = input->read_exact(bitmap); !read) platform::io_error_exit(read.error(), names.source);

  ByteVector rows = screens::bitmap_to_inverted_mono_rows(bitmap);
  if (auto written = output.write_all(rows); !written) platform::io_error_exit(written.error(), names.output);
  if (auto closed = output.close(); !closed) platform::io_error_exit(closed.error(), names.output);
  return 0;
}
