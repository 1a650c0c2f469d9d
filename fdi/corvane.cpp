// corvane: copies one DOS file into an FDI image as a TR-DOS code file, creating the
// image from the template corvane.hdr when it does not exist.
#include <string>

#include "fdi/fdi.h"
#include "fdi/import_start.h"
#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/program.h"

namespace {

using namespace zx;

// The file as it is.
Result<ByteVector, int> read_whole(platform::File& source, const std::string& path) {
  // One byte more than a TR-DOS file can hold tells a source that is too long.
  ByteVector data(trdos::kMaxFileLength + 1);
  auto got = platform::xread_some(source, data, path);
  if (got > trdos::kMaxFileLength) {
    console::print("\n\nFile %s is longer than 65280 bytes, too long for a TR-DOS file\n", path.c_str());
    return fail(1);
  }
  data.resize(got);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  zx::platform::start_program();
  const fdi::ImportProgram corvane{
      .name = "corvane",
      .template_name = fdi::kCorvaneTemplate,
      .copying_separator = ": ",
      .open_error_prefix = "\n\n",
      .name_pad = 0x00,
      .ok_message = "\nOK.\n",
      .load = read_whole,
  };
  return fdi::run_import(argc, argv, corvane);
}
