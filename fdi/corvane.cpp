// corvane: copies one DOS file into an FDI image as a TR-DOS code file, creating the
// image from the template corvane.hdr when it does not exist.
#include <string>

#include "fdi/fdi.h"
#include "fdi/import_start.h"
#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/dirsearch.h"
#include "platform/io_error.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  zx::platform::start_program();
  using namespace zx;
  console::write("\ncorvane, 1996, zxferry\n\n");
  if (argc < 3) {
    console::write("Usage:  corvane <fdi_file> <msdos_file>\n\n");
    return 1;
  }
  const std::string image_name = argv[1];
  const std::string pattern = argv[2];
  const std::string template_name(fdi::kCorvaneTemplate);

  auto image = fdi::open_image_for_import(image_name, template_name);
  if (!image) return image.error();

  // Only the first ordinary file that matches is imported; none is no error.
  auto found = platform::find_files(pattern, platform::EntryKinds::regular_files);
  bool failed = false;
  if (found && !found->empty()) {
    const platform::DirEntry& match = found->front();
    console::print("Copying %s: ", match.name.c_str());
    auto source = platform::File::open_read(match.path);
    if (!source) {
      console::print("\n\nFile %s not found or open error\n", match.path.c_str());
      return 1;
    }
    // One byte more than a TR-DOS file can hold tells a source that is too long.
    ByteVector data(trdos::kMaxFileLength + 1);
    auto got = platform::xread_some(*source, data, match.path);
    if (got > trdos::kMaxFileLength) {
      console::print("\n\nFile %s is longer than 65280 bytes, too long for a TR-DOS file\n", match.path.c_str());
      return 1;
    }
    data.resize(got);

    auto added = fdi::from_msd(*image, match.name, 0x00, data);
    if (!added) {
      if (added.error().error == trdos::AddError::io) platform::io_error_exit(added.error().io, image_name);
      console::write("Not enough space on fdi_disk.\n");
      failed = true;
    }
  }
  platform::xclose(*image, image_name);
  console::write("\nOK.\n");
  return failed ? 1 : 0;
}
