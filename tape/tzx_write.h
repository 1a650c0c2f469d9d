// Writers of the TZX blocks that a decoded recording becomes: the turbo-speed data block
// (0x11), whose timings are the ones measured on the tape, the pure tone (0x12), pulse
// sequence (0x13) and pure data block (0x14), the direct recording (0x15), which keeps a
// stretch of signal as samples, the CSW recording (0x18), which keeps it as run lengths,
// and the pause (0x20). The standard-speed block (0x10) is append_tzx_standard_block in
// tape/tzx.h.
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

// 0x12 pure tone, after its ID byte: 0x00 pulse length (2), 0x02 number of pulses (2).
constexpr std::size_t kPureToneSize = 0x04;
void append_tzx_pure_tone(ByteVector& out, std::uint16_t pulse, std::uint16_t count);

// 0x13 pulse sequence, after its ID byte: 0x00 number of pulses N (1), then N pulse
// lengths (2 each). Holds 1 to 255 pulses.
constexpr std::size_t kMaxSequencePulses = 255;
void append_tzx_pulse_sequence(ByteVector& out, std::span<const std::uint16_t> pulses);

// 0x14 pure data block, after its ID byte:
//
//   offset size  field
//   0x00   2     zero-bit pulse length
//   0x02   2     one-bit pulse length
//   0x04   1     bits used in the last byte (1..8)
//   0x05   2     pause after the block (ms)
//   0x07   3     data length
//   0x0A   ...   data
constexpr std::size_t kPureDataHeaderSize = 0x0A;
void append_tzx_pure_data_block(ByteVector& out, std::uint16_t zero, std::uint16_t one, std::uint8_t used_bits,
                                std::uint16_t pause, ByteSpan data);

// 0x20 pause (silence) or "stop the tape" (0 ms), after its ID byte: 0x00 length in ms (2).
void append_tzx_pause(ByteVector& out, std::uint16_t pause_ms);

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

// 0x18 CSW recording, after its ID byte:
//
//   offset size  field
//   0x00   4     length of the rest of the block (from 0x04)
//   0x04   2     pause after the block (ms)
//   0x06   3     sample rate (Hz)
//   0x09   1     compression: 1 RLE (written here), 2 Z-RLE
//   0x0A   4     number of pulses stored
//   0x0E   ...   CSW data: each pulse's length in samples as a byte 1..255, or a 0 byte
//                and the length in 4 bytes
//
// Each pulse has the level opposite to the one before, so only lengths are kept: levels
// held on across several pulses are added into one.
constexpr std::size_t kCswHeaderSize = 0x0E;

// Builds the run lengths of a CSW recording from pulse lengths in T-states, placed on
// samples by accumulated time (no drift); a pulse that rounds to no sample joins the
// next one.
class CswRecordingBuilder {
 public:
  explicit CswRecordingBuilder(std::uint32_t sample_rate) : sample_rate_(sample_rate) {}
  void add(std::uint64_t tstates);
  std::uint32_t pulses() const { return pulses_; }
  std::size_t data_size() const { return data_.size(); }
  // Appends the 0x18 block and leaves the builder empty; an empty builder appends nothing.
  void append_to(ByteVector& out, std::uint16_t pause);

 private:
  std::uint32_t sample_rate_;
  std::uint64_t total_tstates_ = 0;
  std::uint64_t samples_ = 0;
  std::uint64_t carried_ = 0;  // samples of pulses not yet written
  std::uint32_t pulses_ = 0;
  ByteVector data_;
};

}  // namespace zx::tape
