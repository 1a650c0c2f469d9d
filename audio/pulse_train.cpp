#include "audio/pulse_train.h"

#include <limits>

namespace zx::audio {

namespace {

// a * b / c rounded to nearest, with a split into whole multiples of c and a remainder
// so that neither product overflows (b and c are below 2^32).
std::uint64_t scale(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const std::uint64_t whole = a / c;
  const std::uint64_t rest = a % c;
  return whole * b + (rest * b + c / 2) / c;
}

}  // namespace

std::uint64_t tstates_to_samples(std::uint64_t tstates, std::uint32_t rate) {
  return scale(tstates, rate, kTstatesPerSecond);
}

std::uint64_t samples_to_tstates(std::uint64_t samples, std::uint32_t rate) {
  return rate == 0 ? 0 : scale(samples, kTstatesPerSecond, rate);
}

void PulseTrain::hold(bool high, std::uint64_t tstates) {
  if (tstates == 0) return;
  total_ += tstates;
  if (pending_ > 0 && pending_high_ != high) flush();
  pending_high_ = high;
  pending_ += tstates;
}

void PulseTrain::flush() {
  constexpr std::uint64_t kLongest = std::numeric_limits<std::uint32_t>::max();
  while (pending_ > 0) {
    const std::uint64_t part = pending_ < kLongest ? pending_ : kLongest;
    sink_.put(Pulse{static_cast<std::uint32_t>(part), pending_high_});
    ++pulses_put_;
    pending_ -= part;
  }
}

void PulseTrain::data_bits(const DataBits& bits, std::uint64_t tstates) {
  flush();
  sink_.put_data_bits(bits);
  total_ += tstates;
}

void PulseTrain::stop_tape(bool only_48k) {
  flush();
  sink_.stop_tape(only_48k);
}

}  // namespace zx::audio
