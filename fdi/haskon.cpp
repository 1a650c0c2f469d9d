// haskon: creates a new, empty FDI image from the template haskon.hdr.
#include <string>

#include "fdi/fdi.h"
#include "fdi/import_start.h"
#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  zx::platform::start_program();
  using namespace zx;
  console::write("\nhaskon, 1996, zxferry\n\n");
  if (argc < 2) {
    console::write("Usage:  haskon <fdi_file>\n\n");
    return 1;
  }
  const std::string image_name = argv[1];
  const std::string template_name(fdi::kHaskonTemplate);

  auto image = fdi::open_image_with_messages(image_name, template_name);
  if (!image) return image.error();
  if (!image->created) {
    // An existing file is left exactly as it is.
    console::write("\n\nFile exist!\n");
  } else {
    platform::xcheck(image->file.close(), image_name);
  }
  console::write("\nOK.\n");
  return 0;
}
