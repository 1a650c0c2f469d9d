// Sound as a source of tape blocks: pulse-level tape files (CSW, PZX) and recordings
// (WAV, FLAC, Ogg, MP3: whatever libsndfile's own detection takes). The decoder reads
// their pulses into data blocks, and what it cannot read is kept as direct recordings,
// so nothing of the signal is lost on the way to a TZX file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/sound_reader.h"
#include "audio/tape_items.h"
#include "common/bytes.h"
#include "common/result.h"
#include "platform/file.h"
#include "zxferry/convert.h"
#include "zxferry/file_system.h"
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

// A recording read from a regular file as it is decoded, never whole, so that its length
// never sets the memory used.
struct SoundStream {
  platform::File file;
  audio::SoundReader reader;  // reads file, declared after it so that it goes first
  std::uint64_t size = 0;     // the file's size in bytes
};

// The input as such a stream: a regular file holding a recording in a format with a
// signature of its own (WAV, FLAC, Ogg and the like, audio::SoundReader::has_signature),
// unless --from names a format. Nothing otherwise: the input is then read whole and
// decode_sound_input decides what it is. (A file that begins with such a signature is
// that sound: no tape, disk or picture format begins so.)
std::optional<SoundStream> open_sound_stream(FileSystem& files, const std::string& path, const ConvertOptions& options);

// The decoding of a stream with each item handed to sink as soon as it is final, in the
// order of the recording; the decoding returned holds no items.
Result<SoundDecoding, std::string> decode_sound_stream(SoundStream& stream, const ConvertOptions& options,
                                                       audio::TapeItemSink& sink);

// What converting a stream into a TZX or TAP file gave, for the caller's messages: they
// are those the whole-input way gives (contents_of_decoding, then write_target).
struct StreamedTape {
  std::optional<std::string> input_error;   // the recording could not be read to its end
  std::optional<std::string> output_error;  // the output could not be written
  std::string summary;
  std::vector<std::string> sound_warnings;   // each block whose checksum stays bad
  std::vector<std::string> target_warnings;  // what a TAP file cannot hold (--to tap)
  bool warned() const { return !sound_warnings.empty() || !target_warnings.empty(); }
};
// Decodes the stream into output as a TZX (the decoder's own, as contents_of_decoding
// makes it) or TAP file (its data blocks), each item's blocks written as it comes, so
// that only a fixed window of the recording and of the tape is held. Nothing is left
// behind when the recording breaks off, the output fails, or strict is given and there
// is a warning.
StreamedTape convert_sound_stream(SoundStream& stream, Format target, FileSystem& files, const std::string& output,
                                  const OutputOptions& out, const ConvertOptions& options, bool strict);

// The decoded items as tape contents (a whole TZX file), with the summary line and a
// warning for each block whose checksum stays bad. When the items' stretches were set
// aside in spool, each comes back from it only while its blocks are written.
Result<Contents, std::string> contents_of_decoding(const SoundDecoding& decoding, const ConvertOptions& options,
                                                   std::vector<std::string>& warnings,
                                                   audio::StretchSpool* spool = nullptr);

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
// One more item counted in a tally.
void count_item(SoundTally& tally, const audio::TapeItem& item);
// "12 blocks found: 11 good, 1 repaired, 0 bad; 2 stretches kept as pulses" (a voted
// block counts as repaired).
std::string summary_text(const SoundTally& tally);

// The progress of decoding one recording at a time, for ConvertOptions::sound_progress:
// shown by the report with the recording's name (on a terminal only).
std::function<void(double, double)> sound_progress_for(Report& report, const std::string& name);

// A place or a length in the sound as m:ss.mmm.
std::string sound_time(std::uint64_t tstates);

}  // namespace zx::ferry
