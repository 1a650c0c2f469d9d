// The error exit of the TZX and TAP converters (ormelt, gimbrel). This is program code
// shared by two mains, kept apart from the format library, which never prints or exits.
#pragma once

#include <string_view>

namespace zx::tape {

// Prints "\n-- Error: MESSAGE\n" on standard output and ends the program with status 1.
// Files still open are closed by the system; flush buffered output before calling it.
[[noreturn]] void Error(std::string_view message);

}  // namespace zx::tape
