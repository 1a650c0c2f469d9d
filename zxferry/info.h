// What a file is and what it holds, as one JSON value per file (the manual page
// documents the schema), and the text form printed from that value, so that both forms
// always say the same.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/bytes.h"
#include "zxferry/recognise.h"

namespace zx::ferry {

// The description of one file. Never fails: a file that is not recognised is described
// as such, with the nearest guess and the reason.
nlohmann::json describe_file(const std::string& path, ByteSpan bytes);

// Takes a tape's blocks one at a time as they are described, so that a listing never
// holds them all: begin gets the file's description complete but for its "blocks" (and
// their count), then block gets each block in order.
class BlockListing {
 public:
  virtual ~BlockListing() = default;
  virtual void begin(const nlohmann::json& file, std::size_t blocks) = 0;
  virtual void block(const nlohmann::json& block) = 0;
};
// The description of one file with its blocks given to listing instead of kept; the
// value returned has no "blocks". Nothing is added to it after begin.
nlohmann::json describe_file(const std::string& path, ByteSpan bytes, BlockListing& listing);
// A file that could not be read at all: its "error" is the message, said once as
// "cannot read: ..." whether or not the message already began so.
nlohmann::json describe_unreadable(const std::string& path, const std::string& message);

// The kind and size of a screen or picture file, added to its description.
void describe_picture(nlohmann::json& file, Format format, ByteSpan bytes);
// What a disk image, a Hobeta file or an archive holds (TRD, SCL, FDI, Hobeta, archive),
// added to its description.
void describe_disk_image(nlohmann::json& file, Format format, ByteSpan bytes);

// Spectrum and TR-DOS names as text: printable ASCII kept, every other byte as '?'.
std::string printable(ByteSpan bytes);

// Makes a description printable as JSON without losing a byte: every string that is not
// valid UTF-8 (a file name on Linux may be any bytes) gets each invalid byte replaced by
// U+FFFD, and beside it, under its key with "_bytes" added, its exact bytes in hex
// ("path": "a\uFFFD.tap", "path_bytes": "61ff2e746170"). Strings in lists are replaced
// only. Valid strings are left as they are.
void make_json_safe(nlohmann::json& value);

// The text form of a description: a heading line and one line per block, file or member.
std::string render_text(const nlohmann::json& file);
// The same in parts, for a listing that streams its blocks: the heading (with the count
// of blocks when it has them), each block's line, and the rest after the blocks.
std::string render_text_heading(const nlohmann::json& file, std::optional<std::size_t> blocks);
std::string render_text_block(const nlohmann::json& block);
std::string render_text_rest(const nlohmann::json& file);

// The tape-header fields of a data block (flag 0x00 and 17 body bytes), as JSON.
nlohmann::json describe_tape_header(ByteSpan data);
// The fields of a tape data block (flag, body, checksum): length, flag, checksum and the
// header when it is one.
void describe_tape_data(nlohmann::json& block, ByteSpan data);

}  // namespace zx::ferry
