// Sound as a source of tape blocks: pulse-level tape files (CSW, PZX) and recordings
// (WAV, FLAC, Ogg, MP3: whatever libsndfile's own detection takes). The decoder reads
// their pulses into data blocks, and what it cannot read is kept as direct recordings,
// so nothing of the signal is lost on the way to a TZX file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/tape_items.h"
#include "common/bytes.h"
#include "common/result.h"
#include "zxferry/convert.h"
#include "zxferry/report.h"

namespace zx::ferry {

// What the decoder found in one sound input.
struct SoundDecoding {
  // "csw", "pzx", or a recording's usual extension as libsndfile names its format
  // ("wav", "flac", "oga", "mp3"; "sound" when it names none).
  std::string format;
  int sample_rate = 0;        // a recording's or a CSW file's; 0 for PZX, which counts T-states
  int channels = 0;           // a recording's; 0 for a pulse file
  std::uint64_t tstates = 0;  // the sound's length
  std::vector<audio::TapeItem> items;
  bool recording() const { return channels > 0; }
  // T-states per sample that a kept stretch is written at in a TZX file: at the file's
  // own rate, or at the usual 44 100 Hz for PZX (which counts T-states).
  std::uint16_t stretch_tstates_per_sample() const;
};

// The decoding of a CSW or PZX file (by their signatures), or nothing when the bytes are
// neither.
std::optional<Result<SoundDecoding, std::string>> decode_pulse_file(ByteSpan bytes, const ConvertOptions& options);
// The decoding of a recording, or nothing when libsndfile does not take the bytes as
// sound. options.sound_progress, when set, is told how far the decoding has come.
std::optional<Result<SoundDecoding, std::string>> decode_recording(ByteSpan bytes, const ConvertOptions& options);
// Either of the two, by the same rule as every input: a pulse file by its signature; a
// recording unless --from names a format or the bytes are certainly something else.
std::optional<Result<SoundDecoding, std::string>> decode_sound_input(ByteSpan bytes, const std::string& path,
                                                                     const ConvertOptions& options);

// The decoded items as tape contents (a whole TZX file), with the summary line and a
// warning for each block whose checksum stays bad.
Result<Contents, std::string> contents_of_decoding(const SoundDecoding& decoding, const ConvertOptions& options,
                                                   std::vector<std::string>& warnings);

// The tape of a CSW or PZX file (as TZX blocks), or nothing when the bytes are neither.
std::optional<Result<Contents, std::string>> read_pulse_file(ByteSpan bytes, const ConvertOptions& options,
                                                             std::vector<std::string>& warnings);
// The tape decoded from a recording, or nothing when libsndfile does not take the bytes.
std::optional<Result<Contents, std::string>> read_recording(ByteSpan bytes, const ConvertOptions& options,
                                                            std::vector<std::string>& warnings);

// What a decoding holds, counted: the blocks by their checksum, and the stretches.
struct SoundTally {
  std::size_t blocks = 0, good = 0, repaired = 0, voted = 0, bad = 0, stretches = 0;
};
SoundTally tally_of(const std::vector<audio::TapeItem>& items);
// "12 blocks found: 11 good, 1 repaired, 0 bad; 2 stretches kept as pulses" (a voted
// block counts as repaired).
std::string summary_text(const SoundTally& tally);

// The progress of decoding one recording at a time, for ConvertOptions::sound_progress:
// shown by the report with the recording's name (on a terminal only).
std::function<void(double, double)> sound_progress_for(Report& report, const std::string& name);

// A place or a length in the sound as m:ss.mmm.
std::string sound_time(std::uint64_t tstates);

}  // namespace zx::ferry
