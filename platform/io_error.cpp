#include "platform/io_error.h"

#include <cstdlib>

#include "platform/console.h"

namespace zx::platform {

std::string_view io_error_text(int code) {
  switch (code) {
    case kFileNotFound: return "File not found";
    case kPathNotFound: return "Path not found";
    case kTooManyOpenFiles: return "Too many open files";
    case kAccessDenied: return "File access denied";
    case kReadPastEnd: return "Disk read error";
    case kWriteFailed: return "Disk write error";
    case kInvalidNumber: return "Invalid numeric format";
    default: return "I/O error";
  }
}

std::string io_error_line(int code, std::string_view name) {
  return "I/O error " + std::to_string(code) + ": " + std::string(io_error_text(code)) + ": " + std::string(name) +
         "\n";
}

void io_error_exit(int code, std::string_view name) {
  console::write(io_error_line(code, name));
  console::flush();
  std::exit(code);
}

}  // namespace zx::platform
