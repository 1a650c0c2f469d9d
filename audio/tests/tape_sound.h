// Test fixtures for the decoder: tape blocks as pulses, pulses as sound (a small
// square-wave renderer that places edges by accumulated time), and the ways a real
// recording goes wrong, applied in code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "audio/pulse_decoder.h"
#include "audio/pulse_finder.h"
#include "audio/pulses.h"
#include "audio/tape_items.h"
#include "common/bytes.h"
#include "tape/tzx_write.h"

namespace zx::audio::testing {

// flag, body, checksum
inline ByteVector block_bytes(Byte flag, ByteVector body) {
  ByteVector bytes{flag};
  Byte sum = flag;
  for (Byte b : body) {
    bytes.push_back(b);
    sum = static_cast<Byte>(sum ^ b);
  }
  bytes.push_back(sum);
  return bytes;
}

inline ByteVector random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  ByteVector bytes(count);
  for (Byte& b : bytes) b = static_cast<Byte>(random() & 0xFF);
  return bytes;
}

// Appends a block as the ROM saves it (or with other timings), then its pause.
inline void append_block(std::vector<Pulse>& pulses, ByteSpan bytes, std::uint32_t pause_ms,
                         const tape::TurboTimings& t = {}, bool standard_pilot_count = true) {
  bool level = pulses.empty() ? false : !pulses.back().high;
  auto put = [&](std::uint32_t length) {
    pulses.push_back(Pulse{length, level});
    level = !level;
  };
  std::uint32_t pilot_pulses = standard_pilot_count ? (bytes[0] < 0x80 ? 8063u : 3223u) : t.pilot_pulses;
  for (std::uint32_t i = 0; i < pilot_pulses; ++i) put(t.pilot);
  put(t.sync1);
  put(t.sync2);
  for (Byte b : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      std::uint32_t length = (b >> bit) & 1 ? t.one : t.zero;
      put(length);
      put(length);
    }
  }
  if (pause_ms > 0) put(pause_ms * (kTstatesPerSecond / 1000));
}

// Square wave, sample and hold, edges at their accumulated time; scale stretches time
// (1.1 plays 10% slow).
inline std::vector<float> render(const std::vector<Pulse>& pulses, double rate, double scale = 1.0,
                                 float amplitude = 0.5f) {
  std::vector<float> samples;
  double t = 0;
  for (const Pulse& pulse : pulses) {
    t += pulse.tstates * scale;
    auto end = static_cast<std::size_t>(t * rate / kTstatesPerSecond);
    samples.resize(std::max(samples.size(), end), pulse.high ? amplitude : -amplitude);
  }
  return samples;
}

inline void add_noise(std::vector<float>& s, double snr_db, unsigned seed = 1) {
  // A square wave's power is its amplitude squared.
  double peak = 0;
  for (float x : s) peak = std::max(peak, static_cast<double>(std::fabs(x)));
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, static_cast<float>(peak / std::pow(10.0, snr_db / 20)));
  for (float& x : s) x += noise(random);
}

// A two-pole filter independent of the decoder's own: two one-pole sections.
inline void low_pass(std::vector<float>& s, double rate, double hz) {
  double a = std::exp(-2 * std::numbers::pi * hz / rate);
  for (int pass = 0; pass < 2; ++pass) {
    double y = 0;
    for (float& x : s) x = static_cast<float>(y = (1 - a) * x + a * y);
  }
}

inline void add_sine(std::vector<float>& s, double rate, double hz, double amplitude) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] += static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
}

// A recording made at a lower rate the way a resampler makes one: the sound low-passed
// just below the new Nyquist frequency by a windowed sinc (so short pulses come out as
// faint, ringing swings, not as held levels), kept at every factor-th sample, and
// clipped to full scale as a sample format clips it.
inline std::vector<float> resample_down(const std::vector<float>& s, std::size_t factor) {
  constexpr int kTaps = 16;  // on either side, in output samples
  const double cutoff = 0.45 / static_cast<double>(factor);  // cycles per input sample
  const auto half = static_cast<std::ptrdiff_t>(kTaps * factor);
  std::vector<double> kernel(static_cast<std::size_t>(2 * half + 1));
  for (std::ptrdiff_t k = -half; k <= half; ++k) {
    double x = static_cast<double>(k);
    double sinc = k == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
    double window = 0.42 + 0.5 * std::cos(std::numbers::pi * x / static_cast<double>(half)) +
                    0.08 * std::cos(2 * std::numbers::pi * x / static_cast<double>(half));
    kernel[static_cast<std::size_t>(k + half)] = sinc * window;
  }
  std::vector<float> out;
  const auto n = static_cast<std::ptrdiff_t>(s.size());
  for (std::ptrdiff_t i = 0; i < n; i += static_cast<std::ptrdiff_t>(factor)) {
    double sum = 0;
    for (std::ptrdiff_t k = -half; k <= half; ++k) {
      if (i + k >= 0 && i + k < n) sum += kernel[static_cast<std::size_t>(k + half)] * s[static_cast<std::size_t>(i + k)];
    }
    out.push_back(static_cast<float>(std::clamp(sum, -1.0, 1.0)));
  }
  return out;
}

// Wow: the recording's time runs at 1 + depth * sin(2 pi hz t).
inline std::vector<float> wow(const std::vector<float>& s, double rate, double hz, double depth) {
  std::vector<float> out;
  double position = 0;
  for (std::size_t i = 0; position + 1 < static_cast<double>(s.size()); ++i) {
    auto k = static_cast<std::size_t>(position);
    out.push_back(s[k]);
    position += 1 + depth * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
  }
  return out;
}

// Decodes mono samples as the recording decoder does one channel.
inline std::vector<TapeItem> decode_samples(const std::vector<float>& samples, double rate,
                                            PulseDecodeOptions options = {}) {
  TapeItemVector items;
  PulseDecoder decoder(items, options);
  PulseFinder finder(rate, decoder);
  finder.process(samples);
  finder.finish();
  decoder.finish();
  return std::move(items.items);
}

inline std::vector<ByteVector> data_of(const std::vector<TapeItem>& items) {
  std::vector<ByteVector> blocks;
  for (const TapeItem& item : items) {
    if (const auto* block = std::get_if<DataBlock>(&item)) blocks.push_back(block->bytes);
  }
  return blocks;
}

}  // namespace zx::audio::testing
