// Pulse-level tape files (CSW, PZX) as sources of tape blocks: their pulses are read into
// data blocks by the decoder's pulse stage, and what it cannot read is kept as direct
// recordings, so nothing of the signal is lost on the way to a TZX file.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "zxferry/convert.h"

namespace zx::ferry {

// The tape of a CSW or PZX file (as TZX blocks), or nothing when the bytes are neither
// (by their signatures). Blocks whose checksum is bad are named in warnings; the
// contents' summary counts what was found.
std::optional<Result<Contents, std::string>> read_pulse_file(ByteSpan bytes, const ConvertOptions& options,
                                                             std::vector<std::string>& warnings);

// The tape decoded from a recording (WAV, FLAC, Ogg, MP3: whatever libsndfile's own
// detection takes), or nothing when libsndfile does not take the bytes as sound.
std::optional<Result<Contents, std::string>> read_recording(ByteSpan bytes, const ConvertOptions& options,
                                                            std::vector<std::string>& warnings);

}  // namespace zx::ferry
