#include "audio/repair.h"

#include <limits>

namespace zx::audio {

Byte xor_of(ByteSpan bytes) {
  Byte sum = 0;
  for (Byte b : bytes) sum = static_cast<Byte>(sum ^ b);
  return sum;
}

std::optional<std::vector<BitRepair>> find_repair(ByteSpan bytes, std::span<const float> margins,
                                                  const RepairLimits& limits) {
  const unsigned syndrome = xor_of(bytes);
  if (syndrome == 0 || margins.size() < bytes.size() * 8) return std::nullopt;
  unsigned wrong_weights = 0;
  for (unsigned bit = 0; bit < 8; ++bit) wrong_weights += (syndrome >> bit) & 1u;
  if (wrong_weights > limits.max_flips) return std::nullopt;

  std::vector<BitRepair> repairs;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if (((syndrome >> bit) & 1u) == 0) continue;
    // The bit of weight `bit` in byte i is bit number i * 8 + (7 - bit): bytes are sent
    // most significant bit first.
    double best = std::numeric_limits<double>::infinity();
    double second = std::numeric_limits<double>::infinity();
    std::size_t best_byte = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      double margin = margins[i * 8 + (7 - bit)];
      if (margin < best) {
        second = best;
        best = margin;
        best_byte = i;
      } else if (margin < second) {
        second = margin;
      }
    }
    if (best > limits.max_margin) return std::nullopt;
    if (second < best * limits.min_separation) return std::nullopt;
    double sureness = second == std::numeric_limits<double>::infinity() || second <= 0 ? 1.0 : 1.0 - best / second;
    repairs.push_back(BitRepair{best_byte, bit, best, sureness});
  }
  return repairs;
}

void apply_repair(MutableByteSpan bytes, std::span<const BitRepair> repairs) {
  for (const BitRepair& repair : repairs) {
    bytes[repair.byte] = static_cast<Byte>(bytes[repair.byte] ^ (1u << repair.bit));
  }
}

}  // namespace zx::audio
