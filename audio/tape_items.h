// What a decoded recording holds, as data: the data blocks found on it, each with where
// it lies in the recording, its measured timings and how well it was read, and the
// stretches of signal that held no readable block, kept as pulses so that nothing on the
// tape is lost.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "audio/pulses.h"
#include "common/bytes.h"

namespace zx::audio {

enum class ChecksumState {
  good,      // the bytes XOR to 0 as they were read
  bad,       // they do not, and no repair was found or repair was off
  repaired,  // bits were flipped to make them XOR to 0 (see the repairs)
  voted,     // no take was good; a byte-wise vote of three or more takes is
};

const char* checksum_state_name(ChecksumState state);

// One bit flipped by checksum-guided repair. The margin is how far the bit's pulse pair
// lay from the decision threshold, in half the distance between the zero and one
// lengths (0: on the threshold, 1: exactly a zero or a one); sureness compares it with
// the next least certain bit of the same weight (0: just as likely, 1: the only
// candidate).
struct BitRepair {
  std::size_t byte = 0;  // index in the block's bytes (the flag is byte 0)
  unsigned bit = 0;      // bit weight: 0 is the least significant bit
  double margin = 0;
  double sureness = 0;
};

// The timings measured on the recording, in T-states (fractions kept for the report).
struct BlockTimings {
  double pilot = 0;
  double sync1 = 0;
  double sync2 = 0;
  double zero = 0;
  double one = 0;
  std::uint32_t pilot_pulses = 0;
};

struct DataBlock {
  std::uint64_t start = 0;  // T-states from the start of the recording to the pilot
  std::uint64_t end = 0;    // to the end of the last bit
  BlockTimings timings;
  bool standard_speed = false;   // timings a ROM loader reads (within the speed tolerance)
  std::uint32_t pause_ms = 0;    // silence after the block, up to the next signal
  ByteVector bytes;              // flag, body, checksum, after any repair
  ByteVector raw_bytes;          // as read, before repair or vote (empty when unchanged)
  ChecksumState checksum = ChecksumState::bad;
  std::vector<BitRepair> repairs;
  double confidence = 0;         // mean bit margin, capped at 1 per bit
  std::uint32_t weak_bits = 0;   // bits whose margin was below a quarter
  bool cut = false;              // the signal broke off inside it (a dropout): bad, never repaired
  bool misshapen = false;        // its pulses show edges lost or added (pairs far from both bit
                                 // lengths, or no whole number of bytes): bad, never repaired
  unsigned source = 0;           // the channel or take it was taken from
  std::uint8_t used_bits = 8;    // bits of the last byte that were on the tape (1 to 8)
};

// A stretch of signal with no readable block in it, kept as the pulses that were found.
struct PulseStretch {
  std::uint64_t start = 0;  // T-states from the start of the recording
  std::vector<Pulse> pulses;
  std::uint32_t pause_ms = 0;
  unsigned source = 0;

  std::uint64_t length() const {
    std::uint64_t total = 0;
    for (const Pulse& pulse : pulses) total += pulse.tstates;
    return total;
  }
};

using TapeItem = std::variant<DataBlock, PulseStretch>;

// Where the decoder puts what it finds, in the order of the recording.
class TapeItemSink {
 public:
  virtual ~TapeItemSink() = default;
  virtual void put(TapeItem item) = 0;
};

class TapeItemVector final : public TapeItemSink {
 public:
  void put(TapeItem item) override { items.push_back(std::move(item)); }
  std::vector<TapeItem> items;
};

// The pulses of stretches put aside in an unnamed temporary file, for a caller that must
// keep every item of a decoding until its end (the merge of a stereo recording's channels,
// or of several takes) but needs the pulses again only of the stretches it writes: an
// hour of noise holds tens of millions of them. A stretch set aside keeps its place and
// its length (in as few pulses as hold it); its pulses come back by its source and start,
// which no two stretches of one source share. When the file cannot be made or written, a
// stretch stays whole in memory: nothing is lost.
class StretchSpool {
 public:
  StretchSpool();
  ~StretchSpool();
  StretchSpool(const StretchSpool&) = delete;
  StretchSpool& operator=(const StretchSpool&) = delete;

  void set_aside(PulseStretch& stretch);
  // Its pulses back (a stretch never set aside is left as it is); false when the file
  // could not be read back.
  bool take_back(PulseStretch& stretch);

 private:
  struct Place {
    long offset = 0;
    std::size_t count = 0;
  };
  std::FILE* file_;
  bool failed_ = false;
  std::map<std::pair<unsigned, std::uint64_t>, Place> places_;
};

}  // namespace zx::audio
