// Seeds for the floskar target: each direction and geometry, with and without a fault,
// and a whole image of the diskette's geometry for the copies to the diskette.
#include <string>

#include "common/bytes.h"
#include "fuzz/seed_directory.h"

int main(int argc, char** argv) {
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  int n = 0;
  for (int geometry = 0; geometry < 4; ++geometry) {
    const int cylinders = (geometry & 1) != 0 ? 40 : 80;
    const int sides = (geometry & 2) != 0 ? 1 : 2;
    for (int variant = 0; variant < 4; ++variant) {
      const bool to_diskette = (variant & 1) != 0;
      const bool fault = (variant & 2) != 0;
      zx::ByteVector seed = {static_cast<zx::Byte>(geometry | (to_diskette ? 4 : 0)), 3, 0x85, 0x10,
                             static_cast<zx::Byte>(fault ? 12 : 0), 0, 'R', 'I'};
      if (to_diskette) {
        zx::ByteVector image(static_cast<std::size_t>(cylinders * sides) * 4096, 0);
        image[2048 + 0xE3] = static_cast<zx::Byte>((sides == 2 ? 0x16 : 0x18) | (cylinders == 40 ? 1 : 0));
        image[2048 + 0xE7] = 0x10;
        for (std::size_t i = 4096; i < image.size(); ++i) image[i] = static_cast<zx::Byte>(i / 4096);
        seed.insert(seed.end(), image.begin(), image.end());
      }
      seeds->save("floskar-" + std::to_string(n++), seed);
    }
  }
  return 0;
}
