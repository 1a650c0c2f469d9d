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

// Data bits as a tape block plays them: each bit two pulses of one length (zero or one
// T-states), most significant bit first, every pulse beginning with an edge; the first
// pulse has the level first_high.
struct DataBits {
  std::uint16_t zero = 0;
  std::uint16_t one = 0;
  bool first_high = false;
  const std::uint8_t* bytes = nullptr;  // ceil(count / 8) bytes
  std::uint32_t count = 0;              // bits
};

// Where a producer of pulses puts them, one after another.
//
// Two pulses in a row may have the same level: together they are one longer pulse (a
// level held longer than 32 bits of T-states can count arrives so). A producer puts no
// pulse of length 0.
class PulseSink {
 public:
  virtual ~PulseSink() = default;
  virtual void put(const Pulse& pulse) = 0;
  // The tape stops here until the user starts it again (TZX's "stop the tape", PZX's
  // STOP): always, or only on a 48K Spectrum. Sinks that cannot mark a stop (sound)
  // keep the signal going; the level is held low from here to the next pulse.
  virtual void stop_tape(bool only_48k) { (void)only_48k; }
  // A sink that keeps data bits as bits (PZX's DATA block) says so here; a producer
  // that knows a stretch to be data bits then hands them over with put_data_bits
  // instead of their pulses. Every other sink gets the pulses.
  virtual bool takes_data_bits() const { return false; }
  virtual void put_data_bits(const DataBits& bits) { (void)bits; }
};

}  // namespace zx::audio
