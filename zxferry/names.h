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

// A name or path as it may be shown on a terminal: valid UTF-8 is kept, but every
// control byte (0x00-0x1F, 0x7F), every C1 control (U+0080-U+009F) and every byte that is
// not part of valid UTF-8 is written as "\xHH" (the bytes of a C1 control each so), so
// that a name never moves the cursor or changes the terminal's state. A backslash is kept.
std::string shown_text(std::string_view text);
std::string shown_text(ByteSpan text);

// The length of the valid UTF-8 sequence at the start of text (1 to 4), or 0 when its
// first byte does not start one (overlong forms, surrogates and values past U+10FFFF are
// not valid).
std::size_t utf8_sequence_length(std::string_view text);

// The stem an output takes from its input: the last component without its extension
// ("dir/game.tzx" gives "game"); a name whose only dot leads it (".hidden") is kept.
std::string input_stem(std::string_view path);
// The extension of the last component without its dot, in lower case ("" for none).
std::string lower_extension(std::string_view path);

}  // namespace zx::ferry
