// lurven: converts one DOS text to IS-DOS text (spaces packed) and copies it into an FDI
// image as a TR-DOS code file, creating the image from lurven.hdr when it does not exist.
#include <string>

#include "fdi/fdi.h"
#include "fdi/import_start.h"
#include "fdi/isdos.h"
#include "platform/checked_io.h"
#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/program.h"

namespace {

using namespace zx;

// The text converted in memory: no scratch file is made, so no file of the user's (such
// as one named tmp.tmp) can be touched.
Result<ByteVector, int> read_as_isdos_text(platform::File& source, const std::string& path) {
  auto text = fdi::txt_to_isdos(source, fdi::IsdosVariant::pack_spaces, trdos::kMaxFileLength);
  if (!text) {
    if (text.error().kind != fdi::ConvertError::Kind::too_long) platform::io_error_exit(text.error().io, path);
    console::print("File %s is longer than 65280 bytes as IS-DOS text, too long for a TR-DOS file\n", path.c_str());
    return fail(1);
  }
  return std::move(*text);
}

}  // namespace

int main(int argc, char** argv) {
  zx::platform::start_program();
  const fdi::ImportProgram lurven{
      .name = "lurven",
      .template_name = fdi::kLurvenTemplate,
      .copying_separator = "  ",
      .open_error_prefix = "",
      .name_pad = ' ',
      .ok_message = "OK.\n",
      .load = read_as_isdos_text,
  };
  return fdi::run_import(argc, argv, lurven);
}
