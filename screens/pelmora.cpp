// pelmora: a 256-colour 256 x 192 BMP to a Spectrum screen in a Hobeta code file. Every
// pixel whose palette index is not 0 becomes ink; every attribute is white ink on black
// paper.
//
// The picture is taken as exactly 6144 groups of 8 pixel bytes after the 1078-byte
// header, once the header says it is such a picture: a BMP of another kind is refused
// with what it is (status 1), a picture with fewer bytes ends on the read error, bytes
// after the last group are ignored. The whole picture is read before the output is
// created, so neither a refused nor a short picture leaves an output; a failing file
// operation ends the program with the I/O error report.
#include <string>

#include "hobeta/hobeta.h"
#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/names.h"
#include "platform/program.h"
#include "screens/bmp.h"
#include "screens/convert.h"
#include "screens/screen.h"
#include "trdos/file_record.h"

using namespace zx;

namespace {

constexpr const char* kDefaultOutput = "zx.$c";
constexpr std::size_t kGroupSize = 8;
constexpr std::size_t kGroups = screens::kBitmapSize;  // one packed byte per group
constexpr std::size_t kGroupsPerMark = 200;

// The progress box: 30 marks fill its middle line. On a terminal the cursor goes into
// the box, to the first column inside the frame; elsewhere the marks follow the box on
// a line of their own.
class ProgressBox {
 public:
  ProgressBox() : terminal_(console::output_is_terminal()) {
    console::write(console::cp437_to_utf8("\xDA" + std::string(30, '\xC2') + "\xBF\n"));
    console::write(console::cp437_to_utf8("\xB3" + std::string(30, ' ') + "\xB3\n"));
    console::write(console::cp437_to_utf8("\xC0" + std::string(30, '\xC1') + "\xD9\n"));
    if (terminal_) console::write("\x1b[2A\x1b[1C");
  }
  void mark() {
    console::write(console::cp437_to_utf8("\xB1"));
    console::flush();
  }
  // Leaves the cursor on the line after the box (terminal) or after the marks.
  void finish() { console::write(terminal_ ? "\n\n" : "\n"); }

 private:
  bool terminal_;
};

// The Hobeta name: the output's file name up to its first dot, at most 8 characters.
std::array<Byte, trdos::kNameSize> name_for(const std::string& output) {
  std::string name = platform::last_component(output);
  name = name.substr(0, name.find('.'));
  return trdos::make_name(name);
}

}  // namespace

int main(int argc, char** argv) {
  zx::platform::start_program();
  console::write("Convert PC BMP_File To ZX_Screen\n");
  if (argc != 2 && argc != 3) {
    console::write("Usage:  pelmora <sourcefilename.bmp> [destinationfilename.scr]\n");
    return 0;
  }
  const std::string source = argv[1];
  const std::string output_name = argc == 3 ? argv[2] : kDefaultOutput;

  console::write("Please Wait........\n");
  if (platform::same_file(source, output_name)) {
    console::print("Input and output are the same file: %s\n", source.c_str());
    return 1;
  }
  auto input = platform::xopen_read(source);
  auto pixels = screens::read_pixels(input, screens::kIndexedScreen);
  if (!pixels) {
    if (pixels.error().error) platform::io_error_exit(*pixels.error().error, source);
    console::print("%s: %s; pelmora reads %s\n", source.c_str(), pixels.error().what.c_str(),
                   screens::reader_files(screens::kIndexedScreen).c_str());
    return 1;
  }
  auto output = platform::xcreate(output_name);

  hobeta::HobetaHeader header;
  header.fname = name_for(output_name);
  header.type = 'C';
  header.start = screens::kLoadAddress;
  header.length = screens::kFullScreenLength;
  header.sectors = static_cast<Byte>(trdos::sector_count(screens::kScreenSize));
  platform::xwrite(output, hobeta::encode_header(header), output_name);

  ProgressBox progress;
  ByteVector packed(kGroups);
  for (std::size_t group = 1; group <= kGroups; ++group) {
    if (group % kGroupsPerMark == 0) progress.mark();
    packed[group - 1] = screens::pack_group(ByteSpan(*pixels).subspan((group - 1) * kGroupSize, kGroupSize));
  }
  progress.finish();

  ByteVector screen_bytes = screens::packed_groups_to_bitmap(packed);
  screen_bytes.resize(screens::kScreenSize, screens::kWhiteOnBlack);
  platform::xwrite(output, screen_bytes, output_name);
  platform::xclose(output, output_name);
  return 0;
}
