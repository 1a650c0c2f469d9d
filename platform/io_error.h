// The I/O error report: the one way a program ends on an unexpected failure of a file
// operation. It prints "I/O error N: TEXT: NAME" on standard output and exits with N.
#pragma once

#include <string>
#include <string_view>

#include "platform/file.h"

namespace zx::platform {

// The text of a report number ("File not found" for 2, ...).
std::string_view io_error_text(int code);
// The whole report line, with its line end.
std::string io_error_line(int code, std::string_view name);
[[noreturn]] void io_error_exit(int code, std::string_view name);
[[noreturn]] inline void io_error_exit(const IoError& error, std::string_view name) {
  io_error_exit(error.code, name);
}

}  // namespace zx::platform
