// zxferry info on sound (recordings, CSW and PZX files): what the decoder found, item by
// item, as JSON values (the manual page documents them), and their text form.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/bytes.h"
#include "zxferry/convert.h"
#include "zxferry/info.h"
#include "zxferry/sound_sources.h"

namespace zx::ferry {

// The description of a sound input with its items given to listing, or nothing when the
// bytes are not sound (decode_sound_input's rule). A recording that cannot be read to
// its end is described with its error.
std::optional<nlohmann::json> describe_sound(const std::string& path, ByteSpan bytes, const ConvertOptions& options,
                                             BlockListing& listing);

// The same of a recording read as a stream (open_sound_stream): each item is described
// as the decoder finds it, and only the descriptions are kept until the listing.
nlohmann::json describe_sound_stream(const std::string& path, SoundStream& stream, const ConvertOptions& options,
                                     BlockListing& listing);

// One decoded item as JSON: number counts from 1, in the order of the sound. The TZX
// block(s) named are those convert writes for it at tstates_per_sample (keep_raw: a
// repaired block as it was read, as with --no-repair).
nlohmann::json describe_sound_item(const audio::TapeItem& item, std::size_t number, bool stereo,
                                   std::uint16_t tstates_per_sample, bool keep_raw);

// The text forms, for info_text.cpp: the heading's details ("44100 Hz, mono, 0:12.345"),
// one item's line, and the summary line; each empty for a description that is not sound.
std::string sound_heading_text(const nlohmann::json& file);
std::string sound_item_text(const nlohmann::json& item);
std::string sound_summary_line(const nlohmann::json& file);

}  // namespace zx::ferry
