// tovarin: a Spectrum screen, with or without its five-byte code header, to a 16-colour
// BMP in the screen's attribute colours. The BMP header is copied from header16.bm.
//
// Order of work: find and read the template, create the output, copy the template into
// it, read the screen (warnings do not stop the program), write the pixel rows. A failing file operation ends the program
// with the I/O error report; what was already written stays.
#include <string>

#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/program.h"
#include "screens/bmp.h"
#include "screens/convert.h"
#include "screens/template_start.h"

using namespace zx;

int main(int argc, char** argv) {
  zx::platform::start_program();
  console::write("Konwersja ZX scr do BMP.\n");
  auto started = screens::start_template_conversion(argc, argv, {"File Name (scr):", "scr", screens::kColourTemplate});
  if (!started) return started.error();
  const screens::FileNames& names = started->names;
  platform::File& output = started->output;

  auto input = platform::xopen_read(names.source);
  ByteVector head(screens::kScreenFileReadLimit);
  auto got = platform::xread_some(input, head, names.source);
  head.resize(got);

  auto screen = screens::read_screen_file(head);
  if (!screen) platform::io_error_exit(platform::kReadPastEnd, names.source);
  if (screen->no_header) console::write("*** Warning ***     No header.\n");
  if (screen->wrong_length) console::write("*** Warning ***     Wrong length of screen.");
  if (screen->non_standard) console::write("*** Warning ***     Non-standart screen.\n");
  if (screen->no_attributes) console::write("*** Warning ***     No attributes.\n");

  ByteVector rows = screens::screen_to_colour_rows(screen->bitmap, screen->attributes);
  platform::xwrite(output, rows, names.output);
  platform::xclose(output, names.output);
  return 0;
}
