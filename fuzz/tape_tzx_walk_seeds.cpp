// Writes seed inputs for the TZX walk fuzzer: files of every block kind, a cut file,
// newer and development revisions.
#include <string>

#include "fuzz/seed_directory.h"
#include "tape/tests/tape_builder.h"

int main(int argc, char** argv) {
  using namespace zx::tape;
  using namespace zx::tape::testing;
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  auto save = [&](const std::string& name, const zx::ByteVector& bytes) { seeds->save(name, bytes); };
  const zx::ByteVector data = tap_data(0xFF, counting_bytes(20));
  TzxBuilder every;
  every.archive_info("t").hardware(1).text("x").group_start("g").standard(data).pure_tone().pulses(3);
  every.turbo(data).pure_data(data).direct_recording(4).group_end().pause(0).jump(-1).message(1, "m");
  every.emulation_info().custom_info("c", 2).snapshot(3).glue().unknown(0x16, 2).unknown(0x28, 0);
  save("every_kind.tzx", every.bytes());
  save("standard.tzx", TzxBuilder().standard(data).standard(tap_data(0x00, counting_bytes(17))).bytes());
  zx::ByteVector cut = every.bytes();
  cut.resize(cut.size() - 3);
  save("cut.tzx", cut);
  save("newer.tzx", TzxBuilder(1, 20).standard(data).bytes());
  save("development.tzx", TzxBuilder(0, 5).standard(data).bytes());
  save("header_only.tzx", TzxBuilder().bytes());
  return 0;
}
