// The sample stage of the decoder: the pulses of one channel of a recording.
//
// Real recordings carry DC offset and drift, mains hum, noise, a level that changes and
// fades, and edges that a recorder or a lossy codec has rounded off. So the signal is
// band-limited first (a high-pass removes offset, drift and hum; a low-pass removes the
// noise above the tape's own band), then sliced by a Schmitt trigger whose thresholds
// follow the signal's envelope (automatic gain), and each edge is placed where the
// filtered signal crossed zero, interpolated between samples. The polarity does not
// matter: only the lengths between edges are read.
//
// How wide the trigger's hysteresis is follows the noise, measured where the signal is
// regular: in a long tone (a pilot) every pulse should last as long as the one of its
// level before it, and on clean sound its edges agree to a few hundredths of a sample.
// Noise moves each crossing; the mean difference between such pulses, in samples, is
// the measure. Clean and band-limited sound (a low sample rate,
// a lossy codec) is sliced with a narrow hysteresis, which keeps the faint short pulses
// whose ringing overshoot leaves them below a wide one; noisy sound with a wide one, so
// that noise near zero makes no edges.
//
// A rendering (every sample at one of two levels) needs none of this: it is sliced as it
// is, about the middle of its levels, so that pulses one sample long and levels held for
// many milliseconds come through as they were made.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/pulses.h"

namespace zx::audio {

struct FinderOptions {
  double highpass_hz = 150;   // removes DC, drift and 50 Hz hum
  // Removes noise above the tape band (capped below Nyquist). 6 kHz rather than 7: over
  // the corpus at 8 dB of noise it reads 7 blocks more, and costs a few fast turbo bits
  // and some MP3 blocks at 32 kbit/s.
  double lowpass_hz = 6000;
  // The trigger's thresholds, as a fraction of the envelope: from quiet_hysteresis on
  // clean sound to hysteresis on noisy sound (and until a tone has been measured).
  double hysteresis = 0.3;
  double quiet_hysteresis = 0.15;
  double gate = 0.08;         // below this fraction of the long-term level it is silence
};

// A second-order section (biquad), direct form I. The sum is grouped so that only the
// last multiply and subtract wait for the output before: the filters are the decoder's
// hot loop, and this halves the chain of dependent operations per sample.
struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  static Biquad highpass(double sample_rate, double hz);
  static Biquad lowpass(double sample_rate, double hz);
  float step(float x) {
    float y = ((b0 * x + b1 * x1) + (b2 * x2 - a2 * y2)) - a1 * y1;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

class PulseFinder {
 public:
  PulseFinder(double sample_rate, PulseSink& out, FinderOptions options = {});
  // Samples of one channel, in order; any number at a time.
  void process(std::span<const float> samples);
  // The end of the recording: the level held since the last edge becomes the last pulse.
  void finish();

 private:
  void filter(std::span<const float> samples);  // into filtered_
  void choose_chain(std::span<const float> samples);
  void slice(std::span<const float> filtered);
  void edge(double at_sample);
  void measure_noise(double length);
  void emit_until(std::uint64_t tstates, bool high);

  PulseSink& out_;
  double tstates_per_sample_;
  FinderOptions options_;
  Biquad highpass_;
  Biquad lowpass_;
  float envelope_ = 0;
  float envelope_decay_;
  float level_ = 0;  // long-term level (for the silence gate)
  float level_decay_;
  float previous_ = 0;
  double last_crossing_ = 0;  // sample position where the signal last crossed zero
  bool high_ = false;
  // The noise measure: the last two pulse lengths (samples), how many pulses in a row
  // matched the one two before (jitter_ and hysteresis_ below).
  double last_edge_ = 0;
  double previous_length_ = 0, before_previous_length_ = 0;
  unsigned tone_run_ = 0;
  std::uint64_t sample_ = 0;       // samples processed
  std::uint64_t edge_tstates_ = 0;  // where the current pulse began
  std::vector<float> filtered_;     // one piece of samples, filtered
  double jitter_;                   // mean difference of tone pulses, samples
  float hysteresis_;                // the hysteresis that jitter_ gives
  // Sound that is a clean square wave (a rendering, not a recording) is sliced as it is,
  // about the middle of its two levels: no filter to take pulses one sample long away,
  // or to split a level held for many milliseconds by its undershoot.
  bool clean_ = false;
  float clean_middle_ = 0;
  float last_input_ = 0;
};

}  // namespace zx::audio
