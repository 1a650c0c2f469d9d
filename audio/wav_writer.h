// Tape sound as a WAV file, written through libsndfile as the pulses arrive: only a
// block of samples is held, so an hour of tape takes no more memory than a second.
//
// The signal's shape: a square wave, mono. A high pulse is +level of full scale, a low
// pulse -level; nothing lies between. Silence (a pause, a stop's gap) is the low level
// held, which is what the pulse train says: the tape is low there. A sound card's
// output is AC-coupled, so a long low settles to the middle without an edge a loader
// could take for a pulse, and keeping the low level means the edge at a pause's end is
// as steep as every other.
//
// Placement: each pulse's edges are placed by the running total of T-states (see
// audio/pulse_train.h), so the sound's length is the tape's to within half a sample.
//
//   auto wav = WavWriter::open("game.wav", {});
//   render_tape(bytes, TapeKind::tzx, **wav);
//   auto written = (*wav)->finish();
//
// Or into a file descriptor that is already open (an output's replacement file):
//   auto wav = WavWriter::open(fd, {});
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/pulses.h"
#include "common/bytes.h"
#include "common/result.h"

namespace zx::audio {

// The RIFF header's sizes count bytes in 32 bits: a WAV file ends at 4 GiB less a byte.
inline constexpr std::uint64_t kWavLargestFile = 0xFFFFFFFFu;

struct WavOptions {
  std::uint32_t sample_rate = 44100;  // 8 000 to 192 000
  unsigned bits = 16;                 // 8 (unsigned samples) or 16 (signed)
  double level = 0.5;                 // of full scale, above 0 and at most 1
  // The largest file written. A WAV file's RIFF sizes are 32-bit, so no WAV file holds
  // more than 4 GiB; a sound that would pass this is refused with the limit named, and
  // nothing more is written (tests set a small one).
  std::uint64_t max_bytes = kWavLargestFile;
};

// Why the options cannot be used, or nothing.
Status<std::string> check_wav_options(const WavOptions& options);

// The sample value of a level at the options' width, as the file holds it:
// 16-bit signed, or 8-bit unsigned around 128.
int wav_sample_value(const WavOptions& options, bool high);

class WavWriter : public PulseSink {
 public:
  // Creates (or truncates) the file at path; fails for bad options or when it cannot be
  // created.
  static Result<std::unique_ptr<WavWriter>, std::string> open(const std::string& path, const WavOptions& options);
  // Writes into an open file descriptor, from its current place; it must be seekable
  // (libsndfile goes back to fill in the header's sizes), and it stays open.
  static Result<std::unique_ptr<WavWriter>, std::string> open(int fd, const WavOptions& options);
  ~WavWriter() override;
  void put(const Pulse& pulse) override;
  // Writes what is held and closes the file; the first failure of any write, or of the
  // closing, is reported here. Also run (without a report) when the writer is destroyed.
  Status<std::string> finish();
  std::uint64_t samples_written() const;

 private:
  WavWriter();
  // Takes over an SNDFILE opened for writing (void*, so sndfile.h stays out of this header).
  static std::unique_ptr<WavWriter> start(void* sound_file, const WavOptions& options);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zx::audio
