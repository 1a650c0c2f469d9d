// Checksum-guided repair of a data block read from sound.
//
// A block's bytes (flag, body, checksum) XOR to 0 when they were read right. When they do
// not, the XOR says which bit weights hold an odd number of errors; a single error at
// each such weight is the likeliest cause, and the likeliest bit at that weight is the
// one whose pulse pair lay nearest the decision threshold. Repair flips that bit at each
// weight, within a small bound on the number of flips, and only where the choice is
// clear: the candidate must be uncertain itself and clearly less certain than the next
// one, so that a repair rarely makes wrong bytes pass the checksum.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "audio/tape_items.h"
#include "common/bytes.h"

namespace zx::audio {

struct RepairLimits {
  unsigned max_flips = 2;          // at most this many bit weights may be wrong
  double max_margin = 0.5;         // a flipped bit lay at most this far from the threshold
  double min_separation = 1.5;     // and the next candidate at least this many times farther
};

Byte xor_of(ByteSpan bytes);

// The flips that make bytes XOR to 0, or nothing when none is clear enough. margins holds
// one value per bit, most significant bit of byte 0 first (bytes.size() * 8 values).
std::optional<std::vector<BitRepair>> find_repair(ByteSpan bytes, std::span<const float> margins,
                                                  const RepairLimits& limits);

// Flips the bits the repairs name.
void apply_repair(MutableByteSpan bytes, std::span<const BitRepair> repairs);

}  // namespace zx::audio
