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

#include "platform/console.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "screens/bmp.h"
#include "screens/convert.h"
#include "screens/program_names.h"
#include "screens/screen.h"

using namespace zx;

namespace {

constexpr std::size_t kFirstBitmapOffset = 5;
constexpr std::size_t kSecondBitmapOffset = 5 + 6144 + 2048;
constexpr std::size_t kTmxReadSize = kSecondBitmapOffset + screen::kBitmapSize;

}  // namespace

int main(int argc, char** argv) {
  console::write("Konwersja TMX scr do BMP\n");
  screens::FileNames names;
  if (argc == 3) {
    names = screens::names_from_arguments(argv[1], argv[2]);
  } else {
    console::write("File Name (*.tmx):");
    auto answer = console::read_line();
    if (!answer) return 1;
    names = screens::names_from_answer(*answer, ".tmx", ".bmp");
    console::write("\n");
  }
  const bmp::Template& header_template = bmp::kTmxTemplate;

  if (auto input = screens::input_overwritten_by(names.output, {names.source, header_template.name})) {
    console::print("Input and output are the same file: %s\n", input->c_str());
    return 1;
  }

  auto output = platform::File::create(names.output);
  if (!output) platform::io_error_exit(output.error(), names.output);

  auto header = bmp::read_template(header_template.name, header_template.copy_size);
  if (!header) {
    if (header.error().step == bmp::TemplateStep::open) {
      console::write("*** ERROR ***     No BMP header:\"headtmx.bm\".");
      return 2;
    }
    platform::io_error_exit(header.error().error, header_template.name);
  }
  if (auto written = output->write_all(*header); !written) platform::io_error_exit(written.error(), names.output);

  auto input = platform::File::open_read(names.source);
  if (!input) platform::io_error_exit(input.error(), names.source);
  ByteVector tmx(kTmxReadSize);
  if (auto read = input->read_exact(tmx); !read) platform::io_error_exit(read.error(), names.source);

  ByteSpan all(tmx);
  ByteVector rows = convert::tmx_to_inverted_mono_rows(all.subspan(kFirstBitmapOffset, screen::kBitmapSize),
                                                      all.subspan(kSecondBitmapOffset, screen::kBitmapSize));
  if (auto written = output->write_all(rows); !written) platform::io_error_exit(written.error(), names.output);
  if (auto closed = output->close(); !closed) platform::io_error_exit(closed.error(), names.output);
  return 0;
}
