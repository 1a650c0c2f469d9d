// Recordings for the tests of sound in zxferry: a tape played into pulses by the
// renderer, worn in chosen places (a bit's pulses moved towards the other bit's length),
// and written down as a WAV file through the audio library.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "audio/pulse_train.h"
#include "audio/render.h"
#include "audio/wav_writer.h"
#include "common/bytes.h"
#include "tape/tests/tape_builder.h"
#include "tape/tzx_write.h"

namespace zx::ferry::testing {

class PulseList final : public audio::PulseSink {
 public:
  void put(const audio::Pulse& pulse) override { pulses.push_back(pulse); }
  std::vector<audio::Pulse> pulses;
};

inline std::vector<audio::Pulse> tape_pulses(ByteSpan tape) {
  PulseList list;
  (void)audio::render_tape(tape, audio::tape_kind_of(tape), list);
  return std::move(list.pulses);
}

// The index of the first pulse of a data block's bits: the pulse after its two sync
// pulses (the ROM's 667 and 735 T-states), block counted from 0.
inline std::size_t first_bit_pulse(const std::vector<audio::Pulse>& pulses, std::size_t block) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i + 1 < pulses.size(); ++i)
    if (pulses[i].tstates == 667 && pulses[i + 1].tstates == 735 && seen++ == block) return i + 2;
  return pulses.size();
}

// Both pulses of a block's bit (counted from the flag's most significant bit) set to
// tstates: between the ROM's 855 and 1710 the bit becomes doubtful, at either it reads
// cleanly as that bit.
inline void wear_bit(std::vector<audio::Pulse>& pulses, std::size_t block, std::size_t bit, std::uint32_t tstates) {
  const std::size_t at = first_bit_pulse(pulses, block) + 2 * bit;
  pulses.at(at).tstates = tstates;
  pulses.at(at + 1).tstates = tstates;
}

// The index of the first bit of a block at or after from whose value is one.
inline std::size_t first_one_bit(ByteSpan data, std::size_t from) {
  for (std::size_t bit = from; bit < data.size() * 8; ++bit)
    if ((data[bit / 8] >> (7 - bit % 8)) & 1) return bit;
  return data.size() * 8;
}

// A TZX tape of a pure tone of 40 pulses of 3000 T-states, a pause, and a turbo block
// (pilot 1200 T-states, syncs 400, bits 500 and 1000) of a flag 0xFF, a counting body
// of body_length bytes and its checksum, with the pauses given.
struct FastTape {
  ByteVector tzx;
  ByteVector data;  // the turbo block's flag, body and checksum
};
inline FastTape fast_tape(std::size_t body_length, std::uint16_t pilot_pulses, std::uint16_t pause_ms,
                          std::uint16_t turbo_pause_ms) {
  FastTape fast;
  fast.data = tape::testing::tap_data(0xFF, tape::testing::counting_bytes(body_length));
  tape::TurboTimings timings;
  timings.pilot = 1200;
  timings.sync1 = timings.sync2 = 400;
  timings.zero = 500;
  timings.one = 1000;
  timings.pilot_pulses = pilot_pulses;
  fast.tzx = tape::testing::TzxBuilder(1, 20).pure_tone(3000, 40).pause(pause_ms).bytes();
  tape::append_tzx_turbo_block(fast.tzx, timings, turbo_pause_ms, fast.data);
  return fast;
}

inline bool write_wav(const std::string& path, const std::vector<audio::Pulse>& pulses, std::uint32_t rate = 44100) {
  auto writer = audio::WavWriter::open(path, {rate, 16, 0.5});
  if (!writer) return false;
  for (const audio::Pulse& pulse : pulses) (*writer)->put(pulse);
  return bool((*writer)->finish());
}

}  // namespace zx::ferry::testing

namespace zx::ferry::testing {

// Two takes of a tape as the two channels of one stereo WAV file (16-bit, at rate), each
// channel's samples placed and levelled as the WAV writer places a mono take's.
inline std::vector<short> pulse_samples(const std::vector<audio::Pulse>& pulses, std::uint32_t rate) {
  audio::SampleClock clock(rate);
  const audio::WavOptions wav{rate, 16, 0.5};
  std::vector<short> samples;
  for (const audio::Pulse& pulse : pulses)
    samples.insert(samples.end(), clock.add(pulse.tstates),
                   static_cast<short>(audio::wav_sample_value(wav, pulse.high)));
  return samples;
}

inline bool write_stereo_wav(const std::string& path, const std::vector<audio::Pulse>& left,
                             const std::vector<audio::Pulse>& right, std::uint32_t rate = 44100) {
  const std::vector<short> l = pulse_samples(left, rate), r = pulse_samples(right, rate);
  std::vector<short> frames;
  for (std::size_t i = 0; i < std::max(l.size(), r.size()); ++i) {
    frames.push_back(i < l.size() ? l[i] : l.back());
    frames.push_back(i < r.size() ? r[i] : r.back());
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const auto count = static_cast<sf_count_t>(frames.size() / 2);
  const bool written = sf_writef_short(file, frames.data(), count) == count;
  return sf_close(file) == 0 && written;
}

}  // namespace zx::ferry::testing
