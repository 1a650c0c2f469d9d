// Seeds for the decoder target: encoder streams of every configuration.
#include <string>

#include "archive/tests/implode_encoder.h"
#include "archive/tests/sample_data.h"
#include "fuzz/seed_directory.h"

int main(int argc, char** argv) {
  using namespace zx::archive;
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  const ImplodeConfig configs[] = {ImplodeConfig::large_text, ImplodeConfig::small_text, ImplodeConfig::binary};
  int n = 0;
  for (int c = 0; c < 3; ++c) {
    for (std::size_t size : {0u, 1u, 300u, 5000u, 40000u}) {
      zx::ByteVector data = c == 2 ? testkit::sample_binary(size, 11) : testkit::sample_text(size, 11);
      zx::ByteVector stream = testkit::implode(data, configs[c]);
      zx::ByteVector seed = {static_cast<zx::Byte>(c), static_cast<zx::Byte>(size), static_cast<zx::Byte>(size >> 8)};
      seed.insert(seed.end(), stream.begin(), stream.end());
      seeds->save("explode-" + std::to_string(n++), seed);
    }
  }
  return 0;
}
