// rendal: 2-colour 256 x 192 BMP pictures to bitmap-only Spectrum screens, one after
// another until the user declines. Palette index 0 of the BMP becomes ink. Optionally
// each screen starts with the five-byte code header 03 00 18 00 40 (code, 6144 bytes,
// address 16384).
//
// For each picture: open NAME.bmp (a name typed with ".bmp" as typed; NAME.BMP when only
// that exists), check its header and read its 6144 pixel bytes (from byte 62), then
// create NAME.scr, write the code header when wanted and the bitmap. A BMP
// of another kind is refused with what it is (status 1); a failing file operation ends
// the program with the I/O error report. Either way nothing is created for a picture
// that could not be read whole. The end of standard input counts as a refusal at either
// question and ends the program (status 0) at the name prompt.
#include <optional>
#include <string>

#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/program.h"
#include "screens/bmp.h"
#include "screens/convert.h"
#include "screens/program_names.h"
#include "screens/screen.h"

using namespace zx;

namespace {

bool is_refusal(const std::optional<std::string>& answer) {
  return !answer || *answer == "n" || *answer == "N" || *answer == "nie";
}

// Converts one picture; returns 1 when it refused the picture or to overwrite its input,
// else 0.
int convert_picture(const std::string& name, bool with_header) {
  const screens::FileNames names = screens::names_from_answer(name, "bmp", "scr");
  const std::string& source = names.source;
  const std::string& output_name = names.output;
  if (platform::same_file(source, output_name)) {
    console::print("Input and output are the same file: %s\n", source.c_str());
    return 1;
  }
  auto input = platform::xopen_read(source);
  auto rows = screens::read_pixels(input, screens::kMonoScreen);
  if (!rows) {
    if (rows.error().error) platform::io_error_exit(*rows.error().error, source);
    console::print("%s: %s; rendal reads %s\n", source.c_str(), rows.error().what.c_str(),
                   screens::reader_files(screens::kMonoScreen).c_str());
    return 1;
  }
  auto output = platform::xcreate(output_name);
  if (with_header) {
    auto header = screens::encode_code_header({screens::kCodeType, screens::kBitmapOnlyLength, screens::kLoadAddress});
    platform::xwrite(output, header, output_name);
  }

  ByteVector bitmap = screens::inverted_mono_rows_to_bitmap(*rows);
  platform::xwrite(output, bitmap, output_name);
  platform::xclose(output, output_name);
  return 0;
}

}  // namespace

int main() {
  zx::platform::start_program();
  console::write("Konwersja BMP do ZX scr\n");
  console::write("Z naglowkiem? [t/n]  ");
  const bool with_header = !is_refusal(console::read_line());
  for (;;) {
    console::write("---------------------XXXXXXXX\n");
    console::write("Nazwa rysunku (.bmp):");
    auto name = console::read_line();
    if (!name) return 0;
    console::write("\n");
    if (int refused = convert_picture(*name, with_header); refused != 0) return refused;
    console::write("OK.\n");
    console::write("\n");
    console::write("Jeszcze jeden ? :");
    if (is_refusal(console::read_line())) return 0;
  }
}
