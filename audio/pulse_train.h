// The two pieces every producer and consumer of pulses shares: a train that merges what
// it is given into whole pulses, and the clock that places pulses on sample positions.
//
// Placement: a pulse's edges are placed by the running total of T-states since the
// start, converted to a sample position and rounded there; a pulse's length in samples
// is the difference of its two edges' positions. No rounding error is carried from one
// pulse to the next, so over a whole tape the signal ends exactly where its T-states
// say (within half a sample) and the mean length error of a pulse is below half a
// sample. The same holds the other way, from samples to T-states.
#pragma once

#include <cstdint>

#include "audio/pulses.h"

namespace zx::audio {

// n T-states as samples at rate, and n samples as T-states, rounded to nearest.
// Exact for every 64-bit count that a tape can reach (the arithmetic never overflows
// for totals below about 10^17).
std::uint64_t tstates_to_samples(std::uint64_t tstates, std::uint32_t rate);
std::uint64_t samples_to_tstates(std::uint64_t samples, std::uint32_t rate);

// Levels held one after another, merged into pulses: holding the level of the pulse
// being built lengthens it; a hold of length 0 is nothing. A pulse goes to the sink
// when the level changes or at flush(); one longer than a Pulse can count goes as
// several pulses of the same level.
class PulseTrain {
 public:
  explicit PulseTrain(PulseSink& sink) : sink_(sink) {}
  void hold(bool high, std::uint64_t tstates);
  void flush();
  void stop_tape(bool only_48k);
  // Data bits for a sink that takes them as such (see PulseSink), lasting tstates.
  bool takes_data_bits() const { return sink_.takes_data_bits(); }
  void data_bits(const DataBits& bits, std::uint64_t tstates);
  // Every T-state held so far, flushed or not.
  std::uint64_t total_tstates() const { return total_; }
  std::uint64_t pulses_put() const { return pulses_put_; }

 private:
  PulseSink& sink_;
  bool pending_high_ = false;
  std::uint64_t pending_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t pulses_put_ = 0;
};

// Places pulses on samples at a rate: add() takes a pulse's T-states and says how many
// whole samples it covers from the edge where the previous one ended.
class SampleClock {
 public:
  explicit SampleClock(std::uint32_t rate) : rate_(rate) {}
  std::uint64_t add(std::uint64_t tstates) {
    tstates_ += tstates;
    const std::uint64_t end = tstates_to_samples(tstates_, rate_);
    const std::uint64_t count = end - samples_;
    samples_ = end;
    return count;
  }
  std::uint64_t samples() const { return samples_; }
  std::uint64_t tstates() const { return tstates_; }

 private:
  std::uint32_t rate_;
  std::uint64_t tstates_ = 0;
  std::uint64_t samples_ = 0;
};

// Counts what passes: for tests, fuzzers and a summary.
class PulseCounter : public PulseSink {
 public:
  void put(const Pulse& pulse) override {
    ++pulses;
    tstates += pulse.tstates;
  }
  void stop_tape(bool) override { ++stops; }
  std::uint64_t pulses = 0;
  std::uint64_t tstates = 0;
  std::uint64_t stops = 0;
};

}  // namespace zx::audio
