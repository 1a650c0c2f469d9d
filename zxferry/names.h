// Names read from inside files (TR-DOS names, tape header names, archive member names)
// made safe as file names: they never decide where a file goes.
#pragma once

#include <string>

#include "common/bytes.h"

namespace zx::ferry {

// '/', '\', NUL, control bytes and bytes from 0x7F up become '_'; trailing spaces go; a
// leading '.' or '-' gets a '_' in front; an empty name becomes "_".
std::string safe_name(ByteSpan raw);
std::string safe_name(const std::string& raw);

}  // namespace zx::ferry
