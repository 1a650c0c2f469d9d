// Fuzzes the pulse-level file readers: CSW (both versions, RLE and Z-RLE), PZX, and the
// CSW data of a TZX 0x18 block taken raw in both compressions. A PZX file that reads
// must write back into one that reads to the same pulses: the same count of stops and
// the same length in T-states.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/csw.h"
#include "audio/pulse_train.h"
#include "audio/pzx.h"

namespace {

using namespace zx::audio;

// Counts what passes and hands it on.
class CountingTee : public PulseSink {
 public:
  explicit CountingTee(PulseSink& next) : next_(next) {}
  void put(const Pulse& pulse) override {
    if (pulse.tstates == 0) std::abort();  // a reader puts no pulse of length 0
    counter.put(pulse);
    next_.put(pulse);
  }
  void stop_tape(bool only_48k) override {
    counter.stop_tape(only_48k);
    next_.stop_tape(only_48k);
  }
  PulseCounter counter;

 private:
  PulseSink& next_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zx::ByteSpan file(data, size);
  PulseCounter csw_pulses;
  (void)read_csw(file, csw_pulses);
  for (CswCompression compression : {CswCompression::rle, CswCompression::zrle})
    (void)for_each_csw_pulse(file, compression, [](std::uint32_t) {});

  PzxWriter writer;
  CountingTee tee(writer);
  if (read_pzx(file, tee)) {
    const zx::ByteVector again = writer.finish();
    PulseCounter reread;
    if (!read_pzx(again, reread)) std::abort();
    if (reread.tstates != tee.counter.tstates || reread.stops != tee.counter.stops) std::abort();
  }
  return 0;
}
