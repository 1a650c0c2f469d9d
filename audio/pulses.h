// The tape signal as pulses: the level of the signal held for a length of time, as a
// Spectrum's EAR input sees it. Every form of tape sound meets here: the renderer turns
// tape blocks into pulses and pulses into samples; CSW, PZX and TZX's pulse-level blocks
// are pulses written down; the decoder finds pulses in a recording and reads data blocks
// from them.
//
// Lengths are in T-states of the 48K Spectrum's 3.5 MHz clock, the unit every tape
// format times its signal in. A pulse train is streamed from producer to consumer, so
// that an hour of tape is never held in memory.
#pragma once

#include <cstdint>

namespace zx::audio {

inline constexpr std::uint32_t kTstatesPerSecond = 3'500'000;

struct Pulse {
  std::uint32_t tstates = 0;  // how long the level is held
  bool high = false;          // the level: high (EAR bit 1) or low
};

// Where a producer of pulses puts them, one after another.
class PulseSink {
 public:
  virtual ~PulseSink() = default;
  virtual void put(const Pulse& pulse) = 0;
};

}  // namespace zx::audio
