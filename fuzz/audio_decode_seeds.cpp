// Writes seed inputs for the decoder fuzzer: a short block rendered as 16-bit samples at
// 22 050 Hz, the same with noise, and silence.
#include <algorithm>
#include <string>

#include "audio/tests/tape_sound.h"
#include "fuzz/seed_directory.h"

int main(int argc, char** argv) {
  using namespace zx::audio::testing;
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  auto as_samples = [](const std::vector<float>& samples) {
    zx::ByteVector bytes{2};  // 22 050 Hz
    for (float x : samples) {
      zx::append_le16(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767)));
    }
    return bytes;
  };
  std::vector<zx::audio::Pulse> pulses;
  zx::tape::TurboTimings short_pilot;
  short_pilot.pilot_pulses = 300;
  append_block(pulses, block_bytes(0xFF, random_bytes(8, 1)), 20, short_pilot, false);
  std::vector<float> clean = render(pulses, 22050);
  seeds->save("block.raw", as_samples(clean));
  add_noise(clean, 10);
  seeds->save("noisy.raw", as_samples(clean));
  seeds->save("silence.raw", as_samples(std::vector<float>(2000, 0.0f)));
  return 0;
}
