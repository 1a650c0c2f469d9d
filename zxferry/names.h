// File names in the command: names read from inside files (TR-DOS names, tape header
// names, archive member names) made safe, so that they never decide where a file goes,
// and the parts of a path that name an output or tell a format. Both parts work on the
// last path component only (platform/names.h), with trailing slashes dropped, so that a
// directory given as "dir/" is "dir".
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"

namespace zx::ferry {

// '/', '\', NUL, control bytes and bytes from 0x7F up become '_'; trailing spaces go; a
// leading '.' or '-' gets a '_' in front; an empty name becomes "_".
std::string safe_name(ByteSpan raw);
std::string safe_name(const std::string& raw);

// The stem an output takes from its input: the last component without its extension
// ("dir/game.tzx" gives "game"); a name whose only dot leads it (".hidden") is kept.
std::string input_stem(std::string_view path);
// The extension of the last component without its dot, in lower case ("" for none).
std::string lower_extension(std::string_view path);

}  // namespace zx::ferry
