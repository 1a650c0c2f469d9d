// Writes seed inputs for the convert fuzzer: a small tape of each form (a TZX with a
// loop among them, so that expanding it is tried) and a small disk.
#include <string>

#include "fuzz/seed_directory.h"
#include "tape/tests/tape_builder.h"
#include "trdos/disk_files.h"

int main(int argc, char** argv) {
  using namespace zx::tape::testing;
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  auto save = [&](const std::string& name, const zx::ByteVector& bytes) { seeds->save(name, bytes); };
  save("tape.tap", TapBuilder().header(zx::tape::kProgram, "loader", 20, 10, 20).block(0xFF, counting_bytes(20))
                       .code("code", 32768, counting_bytes(30)).bytes());
  save("loop.tzx", TzxBuilder(1, 20)
                       .standard(tap_data(0xFF, counting_bytes(9)))
                       .loop_start(3)
                       .standard(tap_data(0xFF, counting_bytes(5)))
                       .loop_end()
                       .bytes());
  zx::trdos::Disk disk = zx::trdos::new_disk(zx::trdos::kDiskType40x1);
  (void)zx::trdos::add_file(disk, zx::trdos::make_code_file("game", 32768, counting_bytes(300)));
  if (auto trd = zx::trdos::write_trd(disk)) save("disk.trd", *trd);
  return 0;
}
