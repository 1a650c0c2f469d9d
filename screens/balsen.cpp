// balsen: a Spectrum screen's bitmap to a 2-colour BMP, always out.bmp.
//
// The whole 6206-byte picture is built in memory and written with one call, so nothing
// reaches out.bmp before the picture is complete. Every error ends with status 1.
#include <string>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/program.h"
#include "screens/bmp.h"
#include "screens/convert.h"
#include "screens/screen.h"

using namespace zx;

namespace {

constexpr const char* kOutput = "out.bmp";

int report_failure(const char* format, const std::string& name) {
  console::print(format, name.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  zx::platform::start_program();
  console::write("\nSCR to BMP prevadac - verzia 1.00\n");
  if (argc != 2) {
    console::write("Pouzitie: balsen obrazok.scr\n");
    console::write("Vystupny subor *.SCR je klasicky ZX Spektrum screen dlhy 6912 bajtov.\n");
    console::write("Vystupny subor OUT.BMP bude monochrom (2 farby) 256x192 bodov.\n");
    return 1;
  }
  const std::string source = argv[1];
  console::print("Zdrojovy text: %s  Cielovy text: %s\n", source.c_str(), kOutput);

  auto input = platform::File::open_read(source);
  if (!input) return report_failure("Nemozem otvorit %s\n", source);
  ByteVector bitmap(screens::kBitmapSize);
  auto got = input->read_some(bitmap);
  if (!got || *got < screens::kBitmapSize) return report_failure("Subor %s je prilis kratky.\n", source);
  (void)input->close();

  // The source is read, but out.bmp must not replace it: its attributes would be lost.
  if (platform::same_file(source, kOutput)) {
    return report_failure("Input and output are the same file: %s\n", kOutput);
  }

  ByteVector picture;
  auto header = screens::builtin_mono_header();
  append_bytes(picture, header);
  append_bytes(picture, screens::bitmap_to_mono_rows(bitmap));

  auto output = platform::File::create(kOutput);
  if (!output) return report_failure("Nemozem otvorit %s\n", kOutput);
  const bool regular = platform::is_regular(*output);
  if (!output->write_all(picture) || !output->close()) {
    // A write that failed part-way (a full disk, a file-size limit) would leave part of
    // a picture: the file is removed, unless it is no regular file of ours to remove.
    if (regular) (void)platform::remove_file(kOutput);
    return report_failure("Chyba pri zapise %s\n", kOutput);
  }
  return 0;
}
