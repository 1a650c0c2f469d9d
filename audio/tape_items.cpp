#include "audio/tape_items.h"

namespace zx::audio {

const char* checksum_state_name(ChecksumState state) {
  switch (state) {
    case ChecksumState::good: return "good";
    case ChecksumState::bad: return "bad";
    case ChecksumState::repaired: return "repaired";
    case ChecksumState::voted: return "voted";
  }
  return "bad";
}

}  // namespace zx::audio
