// Reading recorded sound through libsndfile: WAV of every PCM width and float, FLAC,
// Ogg Vorbis and Opus, and MP3 as Debian's libsndfile reads them. Samples are delivered
// in blocks, as floats in -1..1, so a recording of any length is never held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace zx::audio {

enum class SoundError {
  cannot_open,      // no such file, no access, or not a sound format the library reads
  unsupported,      // a channel count or sample rate outside what the decoder takes
  read_failed,      // the library reported an error part way
};

const char* sound_error_text(SoundError error);

// The rates and channel counts the decoder takes.
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
constexpr int kMaxChannels = 2;

class SoundReader {
 public:
  static Result<SoundReader, SoundError> open_file(const std::string& path);
  // A recording held in memory (tests and the fuzzer); bytes must outlive the reader.
  static Result<SoundReader, SoundError> open_memory(ByteSpan bytes);
  // A recording read from an open file from its start, a piece at a time; the
  // descriptor stays the caller's and must outlive the reader.
  static Result<SoundReader, SoundError> open_descriptor(int fd);

  SoundReader(SoundReader&&) noexcept;
  SoundReader& operator=(SoundReader&&) noexcept;
  ~SoundReader();

  int sample_rate() const;
  int channels() const;
  // The recording's length in frames as the library reports it (0 when it cannot tell),
  // and the usual file extension of its format ("wav", "flac", "oga", "mp3"; "" when
  // unknown): for listings and progress only, never for decoding.
  std::uint64_t frames() const;
  std::string format_extension() const;
  // Whether the format begins with a signature of its own (WAV, RF64, W64, AIFF, CAF,
  // FLAC, Ogg), so that bytes it takes are that sound and nothing else; not for MP3,
  // whose frames the library finds in any bytes that happen to hold their sync pattern.
  bool has_signature() const;

  // Reads up to `frames` frames into `interleaved` (resized to what was read: frames times
  // channels). Returns the frames read, 0 at the end of the recording.
  Result<std::size_t, SoundError> read(std::vector<float>& interleaved, std::size_t frames);

  struct State;

 private:
  explicit SoundReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zx::audio
