// Writes seed inputs for the recognition fuzzer: a small file of every kind zxferry
// recognises.
#include <cstdio>
#include <string>

#include "fuzz/seed_directory.h"
#include "hobeta/hobeta.h"
#include "platform/file.h"
#include "tape/tests/tape_builder.h"
#include "trdos/disk_files.h"

int main(int argc, char** argv) {
  using namespace zx::tape::testing;
  const auto seeds = zx::fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  auto save = [&](const std::string& name, const zx::ByteVector& bytes) { seeds->save(name, bytes); };
  save("tape.tap", TapBuilder().code("code", 32768, counting_bytes(30)).bytes());
  save("tape.tzx", TzxBuilder(1, 20).standard(tap_data(0xFF, counting_bytes(9))).loop_start(2).loop_end().bytes());
  zx::trdos::Disk disk = zx::trdos::new_disk(zx::trdos::kDiskType40x1);
  (void)zx::trdos::add_file(disk, zx::trdos::make_code_file("game", 32768, counting_bytes(300)));
  if (auto trd = zx::trdos::write_trd(disk)) save("disk.trd", *trd);
  if (auto scl = zx::trdos::write_scl(disk)) save("disk.scl", scl->bytes);
  save("file.$C", zx::hobeta::make_hobeta_file(zx::trdos::make_name("f"), 'C', 1, 40, counting_bytes(40)));
  zx::ByteVector screen(6912, 0x38);
  save("screen.scr", screen);
  zx::ByteVector bmp{'B', 'M'};
  bmp.resize(62, 0);
  bmp[10] = 62;
  bmp[14] = 40;
  save("picture.bmp", bmp);
  return 0;
}
