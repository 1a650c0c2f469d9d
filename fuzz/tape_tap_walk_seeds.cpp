// Writes seed inputs for the TAP walk fuzzer: ordinary tapes, custom flags, a zero
// length word, a cut last block.
#include <string>

#include "fuzz/seed_directory.h"
#include "tape/tests/tape_builder.h"

int main(int argc, char** argv) {
  using namespace zx::tape;
  using namespace zx::tape::testing;
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  auto save = [&](const std::string& name, const zx::ByteVector& bytes) { seeds->save(name, bytes); };
  TapBuilder tape;
  tape.header(kProgram, "loader", 10, 10, 10).block(kFlagData, counting_bytes(10)).code("code", 32768, counting_bytes(30));
  tape.block(0x42, counting_bytes(5));
  save("mixed.tap", tape.bytes());
  TapBuilder zero = tape;
  zero.raw(zx::ByteVector{0x00, 0x00, 0x03, 0x00, 0xFF, 0x01, 0xFE});
  save("zero_length.tap", zero.bytes());
  zx::ByteVector cut = tape.bytes();
  cut.resize(cut.size() - 2);
  save("cut.tap", cut);
  save("empty.tap", {});
  return 0;
}
