// haskon: creates a new, empty FDI image from the template haskon.hdr.
#include <string>

#include "fdi/fdi.h"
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

  auto image = fdi::open_or_create_image(image_name, template_name);
  if (!image) {
    const auto& failure = image.error();
    switch (failure.kind) {
      case fdi::OpenImageFailure::Kind::create_failed:
        console::print("Error create file %s\n", image_name.c_str());
        return 1;
      case fdi::OpenImageFailure::Kind::template_missing:
        console::write("Creating new fdi-file...\n");
        console::print("Error open file %s\n", template_name.c_str());
        return 1;
      case fdi::OpenImageFailure::Kind::transfer:
        console::write("Creating new fdi-file...\n");
        platform::io_error_exit(failure.transfer.io,
                                failure.transfer.file == fdi::ImageError::File::image ? image_name : template_name);
    }
  }
  if (!image->created) {
    // An existing file is left exactly as it is.
    console::write("\n\nFile exist!\n");
  } else {
    console::write("Creating new fdi-file...\n");
    platform::xcheck(image->file.close(), image_name);
  }
  console::write("\nOK.\n");
  return 0;
}
