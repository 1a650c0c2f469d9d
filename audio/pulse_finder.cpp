#include "audio/pulse_finder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zx::audio {

namespace {
// Butterworth sections (Q = 1/sqrt 2), from the bilinear transform.
constexpr double kButterworthQ = 0.70710678118654752;
// The envelope falls to 1/e in this time (about a hundred bit periods would be too
// slow for a fade, a few too fast to bridge a run of long pulses).
constexpr double kEnvelopeSeconds = 0.02;
// The long-term level, for the silence gate, falls to 1/e in this time.
constexpr double kLevelSeconds = 2.0;
// The quietest signal that is sliced at all (full scale is 1): below it all is silence.
constexpr float kFloor = 1e-3f;
// Samples filtered at a time: small enough to stay in the nearest cache.
constexpr std::size_t kPieceSamples = 4096;
// A level held longer than this is passed on in parts, so no pulse length overflows.
constexpr std::uint64_t kLongestPulse = kTstatesPerSecond;
// The noise measure. Pulses as long as a pilot's or a bit's (T-states) count; a pulse
// within kToneMatch of the one two before continues a tone, and after kToneSettle such
// pulses (a pilot: runs of equal bits are shorter, and a lossy codec blurs their
// shorter pulses more than the tone it was tuned on) their differences are averaged
// over about kJitterPulses pulses. A mean difference up to kQuietJitter samples is
// clean enough for the narrow hysteresis: a clean recording, resampled or through a
// lossy codec, stays below a fifth of a sample, and white noise 8 dB below the signal's
// RMS moves crossings by about 0.4 samples, which the narrow hysteresis still reads
// through. kNoisyJitter and more is noise that only the wide one keeps out (at 8 dB
// below the square wave's peak, a sample apart and unfiltered, crossings move by 0.9).
constexpr double kToneShortest = 400, kToneLongest = 6000;
constexpr double kToneMatch = 0.25;
constexpr unsigned kToneSettle = 256;
constexpr double kJitterPulses = 64;
constexpr double kQuietJitter = 0.3, kNoisyJitter = 0.8;
// A rendering is a square wave: its samples hold one of two levels (to within the
// dither of a change of volume: kLevelSpread of the distance between them), which no
// recording, resampling or codec leaves. A piece with more than kSquare of its samples
// at its lowest or highest level, and signal in it, is sliced unfiltered, about the
// middle of the two; a piece of one level only (a pause, digital silence) keeps the
// chain and middle it had.
constexpr double kSquare = 0.95;
constexpr float kLevelSpread = 0.002f;

// std::llround of a value at least 0 and below 2^52, without a call into the library (it
// is taken at every edge): the whole part, and one more from a half up.
std::uint64_t rounded(double value) {
  const auto whole = static_cast<std::uint64_t>(value);
  return value - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}
}  // namespace

Biquad Biquad::highpass(double sample_rate, double hz) {
  double w = 2 * std::numbers::pi * hz / sample_rate;
  double alpha = std::sin(w) / (2 * kButterworthQ);
  double c = std::cos(w);
  double a0 = 1 + alpha;
  Biquad q;
  q.b0 = static_cast<float>((1 + c) / 2 / a0);
  q.b1 = static_cast<float>(-(1 + c) / a0);
  q.b2 = q.b0;
  q.a1 = static_cast<float>(-2 * c / a0);
  q.a2 = static_cast<float>((1 - alpha) / a0);
  return q;
}

Biquad Biquad::lowpass(double sample_rate, double hz) {
  double w = 2 * std::numbers::pi * hz / sample_rate;
  double alpha = std::sin(w) / (2 * kButterworthQ);
  double c = std::cos(w);
  double a0 = 1 + alpha;
  Biquad q;
  q.b0 = static_cast<float>((1 - c) / 2 / a0);
  q.b1 = static_cast<float>((1 - c) / a0);
  q.b2 = q.b0;
  q.a1 = static_cast<float>(-2 * c / a0);
  q.a2 = static_cast<float>((1 - alpha) / a0);
  return q;
}

PulseFinder::PulseFinder(double sample_rate, PulseSink& out, FinderOptions options)
    : out_(out),
      tstates_per_sample_(kTstatesPerSecond / sample_rate),
      options_(options),
      highpass_(Biquad::highpass(sample_rate, options.highpass_hz)),
      lowpass_(Biquad::lowpass(sample_rate, std::min(options.lowpass_hz, 0.42 * sample_rate))),
      envelope_decay_(static_cast<float>(std::exp(-1.0 / (kEnvelopeSeconds * sample_rate)))),
      level_decay_(static_cast<float>(std::exp(-1.0 / (kLevelSeconds * sample_rate)))),
      filtered_(kPieceSamples),
      // Until a tone is measured the sound counts as noisy.
      jitter_(kNoisyJitter),
      hysteresis_(static_cast<float>(options.hysteresis)) {}

void PulseFinder::process(std::span<const float> samples) {
  // The hot path of the decoder, in two passes over a small piece at a time: the filters
  // first, in a loop with no call in it so that their state stays in registers, then the
  // slicer, whose rare edges call out.
  while (!samples.empty()) {
    std::size_t count = std::min(samples.size(), filtered_.size());
    filter(samples.first(count));
    slice(std::span<const float>(filtered_).first(count));
    samples = samples.subspan(count);
  }
  // A level held for a long time is passed on in parts.
  auto now = static_cast<std::uint64_t>(std::llround(static_cast<double>(sample_) * tstates_per_sample_));
  if (now > edge_tstates_ + kLongestPulse) emit_until(now - kLongestPulse / 2, high_);
}

void PulseFinder::choose_chain(std::span<const float> samples) {
  if (samples.empty()) return;
  float lowest = samples[0], highest = samples[0];
  for (float x : samples) {
    lowest = std::min(lowest, x);
    highest = std::max(highest, x);
  }
  if (highest - lowest <= 2 * kFloor) return;
  const float spread = kLevelSpread * (highest - lowest);
  const float low_level = lowest + spread, high_level = highest - spread;
  std::size_t at_a_level = 0;
  for (float x : samples) at_a_level += x <= low_level || x >= high_level ? 1 : 0;
  const bool clean = static_cast<double>(at_a_level) > kSquare * static_cast<double>(samples.size());
  if (clean) clean_middle_ = (highest + lowest) / 2;
  if (clean == clean_) return;
  // The filters take over where the raw signal left off, so that what they pass on
  // has no step: their state is that of a signal held at its last value.
  if (!clean) {
    const float held = last_input_ - clean_middle_;
    highpass_.x1 = highpass_.x2 = last_input_;
    highpass_.y1 = highpass_.y2 = held;
    lowpass_.x1 = lowpass_.x2 = lowpass_.y1 = lowpass_.y2 = held;
  }
  clean_ = clean;
}

void PulseFinder::filter(std::span<const float> samples) {
  choose_chain(samples);
  if (!samples.empty()) last_input_ = samples.back();
  if (clean_) {
    float* out = filtered_.data();
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] - clean_middle_;
    return;
  }
  Biquad highpass = highpass_;
  Biquad lowpass = lowpass_;
  float* out = filtered_.data();
  // Two samples a turn, each section's samples named by their place in it, so that
  // passing the state on costs no moves between registers; each sample is worked out as
  // Biquad::step works it out.
  const Biquad& h = highpass;
  const Biquad& l = lowpass;
  std::size_t i = 0;
  for (; i + 2 <= samples.size(); i += 2) {
    const float xa = samples[i], xb = samples[i + 1];
    const float ha = ((h.b0 * xa + h.b1 * h.x1) + (h.b2 * h.x2 - h.a2 * h.y2)) - h.a1 * h.y1;
    const float hb = ((h.b0 * xb + h.b1 * xa) + (h.b2 * h.x1 - h.a2 * h.y1)) - h.a1 * ha;
    const float la = ((l.b0 * ha + l.b1 * l.x1) + (l.b2 * l.x2 - l.a2 * l.y2)) - l.a1 * l.y1;
    const float lb = ((l.b0 * hb + l.b1 * ha) + (l.b2 * l.x1 - l.a2 * l.y1)) - l.a1 * la;
    out[i] = la;
    out[i + 1] = lb;
    highpass.x2 = xa, highpass.x1 = xb, highpass.y2 = ha, highpass.y1 = hb;
    lowpass.x2 = ha, lowpass.x1 = hb, lowpass.y2 = la, lowpass.y1 = lb;
  }
  for (; i < samples.size(); ++i) out[i] = lowpass.step(highpass.step(samples[i]));
  highpass_ = highpass;
  lowpass_ = lowpass;
}

void PulseFinder::slice(std::span<const float> filtered) {
  float envelope = envelope_, level = level_, previous = previous_;
  const float envelope_decay = envelope_decay_, level_decay = level_decay_;
  float hysteresis = hysteresis_;
  const auto gate = static_cast<float>(options_.gate);
  std::uint64_t sample = sample_;
  double last_crossing = last_crossing_;
  bool high = high_;
  const float* y_at = filtered.data();
  const float* const end = y_at + filtered.size();
  bool previous_positive = previous >= 0;
  while (y_at != end) {
    // Up to the next edge with no call in the loop, so that the envelopes stay in
    // registers (a call would send them through memory every sample); the edge is
    // placed after it. While high, the edge is where y falls below -threshold, that is
    // where -y rises above it.
    bool edge_found = false;
    const float toward = high ? -1.0f : 1.0f;
    while (y_at != end && !edge_found) {
      const float y = *y_at++;
      float magnitude = std::fabs(y);
      envelope = std::max(magnitude, envelope * envelope_decay);
      level = std::max(magnitude, level * level_decay);
      const bool positive = y >= 0;
      if (positive != previous_positive) {
        // Where the line between the two samples crosses zero.
        float fraction = previous / (previous - y);
        last_crossing = static_cast<double>(sample) - 1.0 + static_cast<double>(fraction);
      }
      float threshold = std::max(std::max(hysteresis * envelope, gate * level), kFloor);
      edge_found = toward * y > threshold;
      previous = y;
      previous_positive = positive;
      ++sample;
    }
    if (edge_found) {
      edge(last_crossing);
      high = high_;
      hysteresis = hysteresis_;
    }
  }
  envelope_ = envelope;
  level_ = level;
  previous_ = previous;
  sample_ = sample;
  last_crossing_ = last_crossing;
}

void PulseFinder::emit_until(std::uint64_t tstates, bool high) {
  while (tstates > edge_tstates_) {
    std::uint64_t length = std::min<std::uint64_t>(tstates - edge_tstates_, kLongestPulse);
    out_.put(Pulse{static_cast<std::uint32_t>(length), high});
    edge_tstates_ += length;
  }
}

void PulseFinder::edge(double at_sample) {
  // Edges are placed by their accumulated time, so rounding never drifts.
  const std::uint64_t at = rounded(std::max(0.0, at_sample) * tstates_per_sample_);
  emit_until(at, high_);
  high_ = !high_;
  measure_noise(at_sample - last_edge_);
  last_edge_ = at_sample;
}

void PulseFinder::measure_noise(double length) {
  const double tstates = length * tstates_per_sample_;
  const bool tone_like = tstates >= kToneShortest && tstates <= kToneLongest && before_previous_length_ > 0 &&
                         std::fabs(length - before_previous_length_) <= kToneMatch * before_previous_length_;
  tone_run_ = tone_like ? tone_run_ + 1 : 0;
  if (tone_run_ >= kToneSettle) {
    jitter_ += (std::fabs(length - before_previous_length_) - jitter_) / kJitterPulses;
    const double noisy = std::clamp((jitter_ - kQuietJitter) / (kNoisyJitter - kQuietJitter), 0.0, 1.0);
    hysteresis_ = static_cast<float>(options_.quiet_hysteresis + noisy * (options_.hysteresis - options_.quiet_hysteresis));
  }
  before_previous_length_ = previous_length_;
  previous_length_ = length;
}

void PulseFinder::finish() {
  auto now = static_cast<std::uint64_t>(std::llround(static_cast<double>(sample_) * tstates_per_sample_));
  emit_until(now, high_);
}

}  // namespace zx::audio
