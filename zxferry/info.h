// What a file is and what it holds, as one JSON value per file (the manual page
// documents the schema), and the text form printed from that value, so that both forms
// always say the same.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/bytes.h"
#include "zxferry/recognise.h"

namespace zx::ferry {

// The description of one file. Never fails: a file that is not recognised is described
// as such, with the nearest guess and the reason.
nlohmann::json describe_file(const std::string& path, ByteSpan bytes);
// A file that could not be read at all.
nlohmann::json describe_unreadable(const std::string& path, const std::string& message);

// The kind and size of a screen or picture file, added to its description.
void describe_picture(nlohmann::json& file, Format format, ByteSpan bytes);

// The text form of a description: a heading line and one line per block, file or member.
std::string render_text(const nlohmann::json& file);

// The tape-header fields of a data block (flag 0x00 and 17 body bytes), as JSON.
nlohmann::json describe_tape_header(ByteSpan data);
// The fields of a tape data block (flag, body, checksum): length, flag, checksum and the
// header when it is one.
void describe_tape_data(nlohmann::json& block, ByteSpan data);

}  // namespace zx::ferry
