// Writes seed inputs for the revision 1.20 TZX fuzzers: a file of every block of 1.20,
// loops, generalized data of both kinds, and a cut file.
#include <cstdio>
#include <string>

#include "fuzz/seed_directory.h"
#include "platform/file.h"
#include "tape/tests/tape_builder.h"

int main(int argc, char** argv) {
  using namespace zx::tape;
  using namespace zx::tape::testing;
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  auto save = [&](const std::string& name, const zx::ByteVector& bytes) { seeds->save(name, bytes); };
  const zx::ByteVector data = tap_data(0xFF, counting_bytes(20));
  TzxBuilder every(1, 20);
  every.standard(data).turbo(data).pure_data(data).csw(4).generalized(data).pure_tone().pulses(2);
  every.loop_start(3).standard(data).loop_end().call({1, 2}).return_from_call().select({"a", "b"});
  every.stop_if_48k().signal_level(1).text("t").archive_info("a").glue().unknown(0x16, 3);
  TzxBuilder odd(1, 20);
  odd.generalized_with(data, {{0, {855}}, {0, {1710}}}, 1, data.size() * 8, false);
  odd.generalized_with(data, {{0, {500, 500}}, {0, {600, 600}}, {0, {700, 700}}, {0, {800, 800}}}, 2, 80, true);
  save("every_120.tzx", every.bytes());
  save("odd_generalized.tzx", odd.bytes());
  zx::ByteVector cut = every.bytes();
  cut.resize(cut.size() / 2);
  save("cut.tzx", cut);
  save("nested_loops.tzx", TzxBuilder().loop_start(2).loop_start(3).standard(data).loop_end().loop_end().bytes());
  return 0;
}
