// Writes seed images for trdos_catalogue_fuzz into the directory given as the argument:
// disks of every geometry with files of every kind, one with a deleted file, one cut short.
#include <string>

#include "platform/file.h"
#include "trdos/disk_files.h"

namespace {

using namespace zx::trdos;

zx::ByteVector payload(std::size_t size) {
  zx::ByteVector bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<zx::Byte>(i * 31 + 7);
  return bytes;
}

Disk sample(zx::Byte type) {
  Disk disk = new_disk(type, "seed");
  (void)add_file(disk, make_basic_file("prog", payload(40), 30, 10));
  (void)add_file(disk, make_code_file("game", 32768, payload(700)));
  (void)add_file(disk, make_code_file("loader", 256, payload(50)));
  (void)add_file(disk, *make_file(make_name("nums"), kTypeData, 0, 20, payload(24)));
  return disk;
}

bool write(const std::string& path, const Disk& disk, std::size_t keep) {
  auto image = write_trd(disk);
  if (!image) return false;
  image->resize(std::min(image->size(), keep));
  return zx::platform::write_whole_file(path, *image).ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  bool ok = true;
  for (zx::Byte type : {kDiskType80x2, kDiskType40x2, kDiskType80x1, kDiskType40x1}) {
    ok = ok && write(dir + "/disk" + std::to_string(type), sample(type), 8192);
  }
  Disk deleted = sample(kDiskType80x2);
  remove_file(deleted, 1);
  ok = ok && write(dir + "/deleted", deleted, 4096 + 16 * 256);
  ok = ok && write(dir + "/short", sample(kDiskType80x2), 4096 + 300);
  return ok ? 0 : 1;
}
