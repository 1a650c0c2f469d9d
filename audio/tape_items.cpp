#include "audio/tape_items.h"

#include <algorithm>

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

namespace {
// A pulse in the spool's file: its length (32 bits, little-endian) and its level (a byte).
constexpr std::size_t kSpooledPulseSize = 5;
}  // namespace

StretchSpool::StretchSpool() : file_(std::tmpfile()) {}

StretchSpool::~StretchSpool() {
  if (file_ != nullptr) std::fclose(file_);
}

void StretchSpool::set_aside(PulseStretch& stretch) {
  if (file_ == nullptr || failed_ || std::fseek(file_, 0, SEEK_END) != 0) return;
  const long offset = std::ftell(file_);
  ByteVector bytes(stretch.pulses.size() * kSpooledPulseSize);
  for (std::size_t i = 0; i < stretch.pulses.size(); ++i) {
    put_le32(bytes, i * kSpooledPulseSize, stretch.pulses[i].tstates);
    bytes[i * kSpooledPulseSize + 4] = stretch.pulses[i].high ? 1 : 0;
  }
  failed_ = offset < 0 || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size();
  if (failed_) return;  // kept whole
  places_[{stretch.source, stretch.start}] = Place{offset, stretch.pulses.size()};
  const std::uint64_t length = stretch.length();
  stretch.pulses.clear();
  stretch.pulses.shrink_to_fit();
  for (std::uint64_t left = length; left > 0;) {
    const auto part = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 0xFFFFFFFFu));
    stretch.pulses.push_back(Pulse{part, false});
    left -= part;
  }
}

bool StretchSpool::take_back(PulseStretch& stretch) {
  const auto place = places_.find({stretch.source, stretch.start});
  if (place == places_.end()) return true;
  ByteVector bytes(place->second.count * kSpooledPulseSize);
  if (std::fseek(file_, place->second.offset, SEEK_SET) != 0 ||
      std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    return false;
  stretch.pulses.resize(place->second.count);
  for (std::size_t i = 0; i < stretch.pulses.size(); ++i)
    stretch.pulses[i] = Pulse{get_le32(bytes, i * kSpooledPulseSize), bytes[i * kSpooledPulseSize + 4] != 0};
  return true;
}

}  // namespace zx::audio
