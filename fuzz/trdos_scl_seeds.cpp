// Writes seed images for trdos_scl_fuzz into the directory given as the argument.
#include <string>

#include "platform/file.h"
#include "trdos/disk_files.h"

int main(int argc, char** argv) {
  using namespace zx::trdos;
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  zx::ByteVector bytes(600);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<zx::Byte>(i * 13 + 1);
  Disk disk = new_disk(kDiskType80x2);
  (void)add_file(disk, make_basic_file("prog", zx::ByteSpan(bytes).first(40), 30, 10));
  (void)add_file(disk, make_code_file("game", 32768, bytes));
  (void)add_file(disk, make_code_file("empty", 40000, {}));
  auto scl = write_scl(disk);
  if (!scl) return 1;
  bool ok = zx::platform::write_whole_file(dir + "/three", scl->bytes).ok();
  auto none = write_scl(new_disk(kDiskType80x2));
  ok = ok && none && zx::platform::write_whole_file(dir + "/empty", none->bytes).ok();
  return ok ? 0 : 1;
}
