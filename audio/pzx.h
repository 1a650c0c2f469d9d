// PZX tape files: a tape signal as blocks of pulses, data bits and pauses.
//
// A file is a row of blocks, each a 4-letter tag, its size in 32 bits and that many
// bytes; the first block is the header:
//   PZXT  0 major (8, 1) | 1 minor (8) | 2 texts, each ending in 0: a title, then pairs
//         of a kind and a value
//   PULS  pulses, the first low, each one turning the level over; each entry is
//         16 bits d, and
//           d > 0x8000:  a repetition count (d & 0x7FFF) and a further 16-bit d follows;
//           d >= 0x8000: a long pulse ((d & 0x7FFF) << 16 | the next 16 bits);
//           else:        a pulse of d T-states.
//         A pulse of 0 turns the level over without time (so a first pulse may be high).
//   DATA  0 bits (32: bit 31 the first pulse's level, bits 0-30 the count) | 4 tail
//         (16: a pulse after the last bit, 0 for none) | 6 p0 (8) | 7 p1 (8) | 8 p0 pulse
//         lengths of bit 0 | p1 lengths of bit 1 (16 each) | the bits, most significant
//         first, in ceil(count / 8) bytes
//   PAUS  0 (32: bit 31 the level, bits 0-30 the length): a level held, no edge at its end
//   BRWS  a text for browsing to this place
//   STOP  0 flags (16: 0 always, 1 only on a 48K Spectrum)
// A block of any other tag is passed over. Every pulse of a block begins with an edge
// from the level of the one before it, within the block; a block's first pulse takes
// the level the block gives.
//
// Writing: the data bits of a tape's data blocks (0x10, 0x11, 0x14, TAP) become DATA
// blocks when the renderer plays into the writer (data_blocks, on by default: it hands
// them over as bits); every other pulse goes into PULS blocks, where a pilot tone takes
// a few bytes, as repeated pulses are counted. A level held for pause_tstates or longer
// becomes a PAUS block, and every stop mark a STOP block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/pulses.h"
#include "common/bytes.h"
#include "common/result.h"

namespace zx::audio {

constexpr std::size_t kPzxBlockHeadSize = 8;
constexpr std::size_t kPzxDataFixedSize = 8;
constexpr Byte kPzxMajor = 1;
constexpr Byte kPzxMinor = 0;

// A DATA block as found, its bits viewed in the file's bytes.
struct PzxDataBlock {
  std::size_t offset = 0;  // of its tag
  std::uint32_t bits = 0;
  bool first_high = false;
  std::uint16_t tail = 0;
  std::vector<std::uint16_t> zero;  // the pulses of bit 0 and of bit 1
  std::vector<std::uint16_t> one;
  ByteSpan bytes;
};

struct PzxInfo {
  Byte major = 0;
  Byte minor = 0;
  std::size_t blocks = 0;
  std::size_t stops = 0;
  std::vector<PzxDataBlock> data;
  std::vector<std::string> browse;  // BRWS texts
};

// Reads a whole PZX file into sink, pulses and stop marks in order. Fails when the file
// does not start with a header block, its major version is not 1, or a block or its
// fields run past the end.
Result<PzxInfo, std::string> read_pzx(ByteSpan file, PulseSink& sink);

struct PzxWriteOptions {
  std::uint64_t pause_tstates = kTstatesPerSecond / 10;
  bool data_blocks = true;
};

class PzxWriter : public PulseSink {
 public:
  explicit PzxWriter(const PzxWriteOptions& options = {});
  ~PzxWriter() override;
  void put(const Pulse& pulse) override;
  void stop_tape(bool only_48k) override;
  bool takes_data_bits() const override;
  void put_data_bits(const DataBits& bits) override;
  // The whole file.
  ByteVector finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zx::audio
