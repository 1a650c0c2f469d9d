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
#include "screens/program_names.h"
#include "screens/screen.h"

using namespace zx;

int main(int argc, char** argv) {
  console::write("Konwersja ZX scr do BMP\n");
  screens::FileNames names;
  if (argc == 3) {
    names = screens::names_from_arguments(argv[1], argv[2]);
  } else {
    console::write("File Name (*.scr):");
    auto answer = console::read_line();
    if (!answer) return 1;
    names = screens::names_from_answer(*answer, ".scr", ".bmp");
    console::write("\n");
  }
  const bmp::Template& header_template = bmp::kMonoTemplate;

  if (auto input = screens::input_overwritten_by(names.output, {names.source, header_template.name})) {
    console::print("Input and output are the same file: %s\n", input->c_str());
    return 1;
  }

  auto output = platform::File::create(names.output);
  if (!output) platform::io_error_exit(output.error(), names.output);

  auto header = bmp::read_template(header_template.name, header_template.copy_size);
  if (!header) {
    if (header.error().step == bmp::TemplateStep::open) {
      console::write("*** ERROR ***     No BMP header:\"header.bm\".");
      return 2;
    }
    platform::io_error_exit(header.error().error, header_template.name);
  }
  if (auto written = output->write_all(*header); !written) platform::io_error_exit(written.error(), names.output);

  auto input = platform::File::open_read(names.source);
  if (!input) platform::io_error_exit(input.error(), names.source);
  ByteVector bitmap(screen::kBitmapSize);
  if (auto read = input->read_exact(bitmap); !read) platform::io_error_exit(read.error(), names.source);

  ByteVector rows = convert::bitmap_to_inverted_mono_rows(bitmap);
  if (auto written = output->write_all(rows); !written) platform::io_error_exit(written.error(), names.output);
  if (auto closed = output->close(); !closed) platform::io_error_exit(closed.error(), names.output);
  return 0;
}
