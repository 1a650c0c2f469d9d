#include "fdi/import_start.h"

#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/dirsearch.h"
#include "platform/io_error.h"

namespace zx::fdi {

Result<OpenedImage, int> open_image_with_messages(const std::string& image_name, const std::string& template_name) {
  auto image = open_or_create_image(image_name, template_name);
  if (image) {
    if (image->created) console::write("Creating new fdi-file...\n");
    return std::move(*image);
  }
  const auto& failure = image.error();
  if (failure.kind == OpenImageFailure::Kind::create_failed) {
    console::print("Error create file %s\n", image_name.c_str());
    return fail(1);
  }
  // The message of a new image comes first, as it always did; a missing template has
  // created nothing, and a new image whose building failed has been removed again.
  console::write("Creating new fdi-file...\n");
  if (failure.kind == OpenImageFailure::Kind::template_missing) {
    console::print("Error open file %s\n", template_name.c_str());
    return fail(1);
  }
  platform::io_error_exit(failure.transfer.io,
                          failure.transfer.file == ImageError::File::image ? image_name : template_name);
}

int run_import(int argc, char** argv, const ImportProgram& program) {
  const std::string name(program.name);
  console::print("\n%s, 1996, zxferry\n\n", name.c_str());
  if (argc < 3) {
    console::print("Usage:  %s <fdi_file> <msdos_file>\n\n", name.c_str());
    return 1;
  }
  const std::string image_name = argv[1];
  const std::string pattern = argv[2];
  const std::string template_name(program.template_name);

  auto opened = open_image_with_messages(image_name, template_name);
  if (!opened) return opened.error();
  platform::File& image = opened->file;

  // Only the first ordinary file that matches is imported; none is no error.
  auto found = platform::find_files(pattern, platform::EntryKinds::regular_files);
  bool failed = false;
  if (found && !found->empty()) {
    const platform::DirEntry& match = found->front();
    console::print("Copying %s%s", match.name.c_str(), std::string(program.copying_separator).c_str());
    auto source = platform::File::open_read(match.path);
    if (!source) {
      console::print("%sFile %s not found or open error\n", std::string(program.open_error_prefix).c_str(),
                     match.path.c_str());
      return 1;
    }
    auto data = program.load(*source, match.path);
    if (!data) return data.error();

    auto added = from_msd(image, match.name, program.name_pad, *data);
    if (!added) {
      if (added.error().error == trdos::AddError::io) platform::io_error_exit(added.error().io, image_name);
      console::write("Not enough space on fdi_disk.\n");
      failed = true;
    }
  }
  platform::xclose(image, image_name);
  console::write(program.ok_message);
  return failed ? 1 : 0;
}

}  // namespace zx::fdi
