// Writers of the TZX blocks that a decoded recording becomes: the turbo-speed data block
// (0x11), whose timings are the ones measured on the tape, and the direct recording
// (0x15), which keeps a stretch of signal as samples when it holds no readable data.
// The standard-speed block (0x10) is append_tzx_standard_block in tape/tzx.h.
#pragma once

#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace zx::tape {

// 0x11 turbo-speed data block, after its ID byte:
//
//   offset size  field
//   0x00   2     pilot pulse length (T-states)
//   0x02   2     first sync pulse length
//   0x04   2     second sync pulse length
//   0x06   2     zero-bit pulse length
//   0x08   2     one-bit pulse length
//   0x0A   2     pilot tone length (pulses)
//   0x0C   1     bits used in the last byte (1..8)
//   0x0D   2     pause after the block (ms)
//   0x0F   3     data length
//   0x12   ...   data
constexpr std::size_t kTurboHeaderSize = 0x12;
constexpr std::size_t kMaxTzx24Length = 0xFFFFFF;

struct TurboTimings {
  std::uint16_t pilot = 2168;
  std::uint16_t sync1 = 667;
  std::uint16_t sync2 = 735;
  std::uint16_t zero = 855;
  std::uint16_t one = 1710;
  std::uint16_t pilot_pulses = 3223;
  std::uint8_t used_bits = 8;
};

// Appends a 0x11 block; data holds at most kMaxTzx24Length bytes.
void append_tzx_turbo_block(ByteVector& out, const TurboTimings& timings, std::uint16_t pause,
                            ByteSpan data);

// 0x15 direct recording, after its ID byte:
//
//   offset size  field
//   0x00   2     T-states per sample
//   0x02   2     pause after the block (ms)
//   0x04   1     samples used in the last byte (1..8)
//   0x05   3     length of the sample bytes
//   0x08   ...   samples, one bit each, most significant bit first; 1 is a high level
constexpr std::size_t kDirectHeaderSize = 0x08;

// Builds the samples of a direct recording from levels held for lengths of time, placed
// by accumulated T-states so that rounding never drifts over a long stretch.
class DirectRecordingBuilder {
 public:
  explicit DirectRecordingBuilder(std::uint16_t tstates_per_sample) : tstates_per_sample_(tstates_per_sample) {}
  void add(std::uint32_t tstates, bool high);
  std::uint64_t samples() const { return samples_; }
  // Appends the 0x15 block (or several, when the samples pass the 24-bit length field)
  // and leaves the builder empty; an empty builder appends nothing.
  void append_to(ByteVector& out, std::uint16_t pause);

 private:
  void put_sample(bool high);
  std::uint16_t tstates_per_sample_;
  std::uint64_t total_tstates_ = 0;  // T-states added so far
  std::uint64_t samples_ = 0;        // samples written so far
  ByteVector bits_;
};

}  // namespace zx::tape
