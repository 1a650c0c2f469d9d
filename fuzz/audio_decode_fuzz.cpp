// Fuzzes the decoder of recordings: any bytes taken as 16-bit samples (the first byte
// picks the sample rate). Every block read must be whole, a block called good or repaired
// must XOR to 0, and the TZX written of it all must walk cleanly. The converse does not
// hold: a block cut short (a dropout, the recording's end) is bad even when its bytes
// happen to XOR to 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/decoder.h"
#include "audio/repair.h"
#include "tape/tzx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx::audio;
  if (size < 1) return 0;
  constexpr std::array<int, 6> kRates{8000, 11025, 22050, 44100, 96000, 192000};
  int rate = kRates[data[0] % kRates.size()];
  std::vector<float> samples;
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[i] | data[i + 1] << 8));
    samples.push_back(static_cast<float>(value) / 32768.0f);
  }
  TapeItemVector items;
  PulseDecoder decoder(items);
  PulseFinder finder(rate, decoder);
  // In two parts, as a stream arrives.
  std::size_t half = samples.size() / 2;
  finder.process(std::span<const float>(samples).first(half));
  finder.process(std::span<const float>(samples).subspan(half));
  finder.finish();
  decoder.finish();
  for (const TapeItem& item : items.items) {
    if (const auto* block = std::get_if<DataBlock>(&item)) {
      if (block->bytes.empty()) std::abort();
      bool xor_good = xor_of(block->bytes) == 0;
      if ((block->checksum == ChecksumState::good || block->checksum == ChecksumState::repaired) && !xor_good) std::abort();
    } else if (std::get<PulseStretch>(item).pulses.empty()) {
      std::abort();
    }
  }
  zx::ByteVector tzx = tzx_of(items.items, tstates_per_sample(rate));
  if (!zx::tape::read_tzx_header(tzx)) std::abort();
  zx::tape::TzxWalker walker(zx::ByteSpan(tzx).subspan(zx::tape::kTzxHeaderSize));
  while (walker.next()) {
  }
  if (walker.truncated()) std::abort();
  return 0;
}
