// The program side that haskon, corvane and lurven share: open the FDI image, or create
// it from the program's template, with the messages of all three; and the one import of
// corvane and lurven, which differ only in how the DOS file becomes the TR-DOS file's
// data and in a few message details. Program code: it prints, and ends the program with
// the I/O error report when a transfer fails.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "fdi/fdi.h"
#include "platform/file.h"

namespace zx::fdi {

// The open image and whether this run created it, or the exit status to end with (1: it
// cannot be created, or the template of a new image cannot be found or opened, and then
// nothing is created). "Creating new fdi-file..." is printed whenever a new image is
// made or its template is missing; a new image that fails while it is built is removed.
Result<OpenedImage, int> open_image_with_messages(const std::string& image_name, const std::string& template_name);

// What an importing program does its own way.
struct ImportProgram {
  std::string_view name;               // in the banner and the usage line
  std::string_view template_name;      // of a new image
  std::string_view copying_separator;  // after "Copying NAME"
  std::string_view open_error_prefix;  // before "File PATH not found or open error"
  Byte name_pad = 0;                   // of the catalogue name (see import_name)
  std::string_view ok_message;         // the last line
  // The TR-DOS file's data from the opened DOS file, or the exit status once the
  // program has said why not.
  Result<ByteVector, int> (*load)(platform::File& source, const std::string& path) = nullptr;
};

// The whole run of an importing program: banner, usage, the image, the first ordinary
// file that matches the pattern (none is no error), its data added as a code file, and
// the closing message. The result is the exit status.
int run_import(int argc, char** argv, const ImportProgram& program);

}  // namespace zx::fdi
