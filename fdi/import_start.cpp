#include "fdi/import_start.h"

#include "fdi/fdi.h"
#include "platform/console.h"
#include "platform/io_error.h"

namespace zx::fdi {

Result<platform::File, int> open_image_for_import(const std::string& image_name, const std::string& template_name) {
  auto image = open_or_create_image(image_name, template_name);
  if (image) {
    if (image->created) console::write("Creating new fdi-file...\n");
    return std::move(image->file);
  }
  const auto& failure = image.error();
  if (failure.kind == OpenImageFailure::Kind::create_failed) {
    console::print("Error create file %s\n", image_name.c_str());
    return fail(1);
  }
  // The new image exists by now; what went wrong came while it was being built.
  console::write("Creating new fdi-file...\n");
  if (failure.kind == OpenImageFailure::Kind::template_missing) {
    console::print("Error open file %s\n", template_name.c_str());
    return fail(1);
  }
  platform::io_error_exit(failure.transfer.io,
                          failure.transfer.file == ImageError::File::image ? image_name : template_name);
}

}  // namespace zx::fdi
