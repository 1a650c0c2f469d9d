// A pulse sink that keeps everything it is given, and small views of what it kept, for
// the tests of the renderer, the readers and the writers.
#pragma once

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "audio/pulses.h"

namespace zx::audio {

inline bool operator==(const Pulse& a, const Pulse& b) { return a.tstates == b.tstates && a.high == b.high; }
inline std::ostream& operator<<(std::ostream& out, const Pulse& p) {
  return out << p.tstates << (p.high ? "H" : "L");
}

namespace testing {

constexpr bool H = true;
constexpr bool L = false;

class PulseRecorder : public PulseSink {
 public:
  void put(const Pulse& pulse) override { pulses.push_back(pulse); }
  void stop_tape(bool only_48k) override { stops.push_back({pulses.size(), only_48k}); }
  std::uint64_t total() const {
    std::uint64_t sum = 0;
    for (const Pulse& p : pulses) sum += p.tstates;
    return sum;
  }
  std::vector<Pulse> pulses;
  std::vector<std::pair<std::size_t, bool>> stops;  // pulses before the stop, 48K only
};

// Lengths as runs of equal pulses: {2168, 8063}, {667, 1}, ...
inline std::vector<std::pair<std::uint32_t, std::size_t>> runs_of(const std::vector<Pulse>& pulses) {
  std::vector<std::pair<std::uint32_t, std::size_t>> runs;
  for (const Pulse& p : pulses) {
    if (!runs.empty() && runs.back().first == p.tstates)
      ++runs.back().second;
    else
      runs.push_back({p.tstates, 1});
  }
  return runs;
}

}  // namespace testing
}  // namespace zx::audio
