// The start that corvane and lurven share: open the FDI image, or create it from the
// program's template, with the messages of both programs. Program code: it prints, and
// ends the program with the I/O error report when a transfer fails.
#pragma once

#include <string>

#include "common/result.h"
#include "platform/file.h"

namespace zx::fdi {

// The open image, or the exit status to end with (1: it cannot be created, or the
// template of a new image cannot be opened).
Result<platform::File, int> open_image_for_import(const std::string& image_name, const std::string& template_name);

}  // namespace zx::fdi
