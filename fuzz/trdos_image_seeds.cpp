// Writes seed images for trdos_image_fuzz into the directory given as the argument:
// small volumes (cut after their last file) with entries of every kind.
#include <string>
#include <vector>

#include "platform/file.h"
#include "trdos/volume.h"

namespace {

using zx::ByteVector;
using zx::trdos::FileId;

FileId file(const char* name, zx::Byte type, std::uint16_t start, std::uint16_t length) {
  FileId id;
  id.fname = zx::trdos::make_name(name);
  id.type = type;
  id.start = start;
  id.length = length;
  return id;
}

ByteVector payload(std::size_t size, zx::Byte trailer_low) {
  ByteVector bytes(size + 4);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<zx::Byte>(i * 31 + 7);
  bytes[size] = 0x80;
  bytes[size + 1] = 0xAA;
  bytes[size + 2] = trailer_low;
  bytes[size + 3] = 0xC0;
  return bytes;
}

bool write_seed(const std::string& path, const std::vector<FileId>& files, std::uint64_t keep) {
  auto created = zx::platform::File::create_read_write(path);
  if (!created) return false;
  if (!zx::trdos::create_trd_image(*created, zx::trdos::SysInfoForm::full)) return false;
  zx::trdos::Volume volume(*created, zx::trdos::kTrdImageBase);
  for (const FileId& id : files) {
    std::size_t size = id.type == 'B' ? id.start : id.length;
    if (!volume.add_file(id, payload(size, 1))) return false;
  }
  return created->set_size(keep).ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  bool ok = write_seed(dir + "/empty", {}, 4096);
  ok = ok && write_seed(dir + "/kinds",
                        {file("prog", 'B', 40, 30), file("nums", 'D', 0, 20), file("loader", 'C', 256, 50),
                         file("game", 'C', 32768, 300), file("other", '#', 5, 9), file("none", 'C', 0, 0)},
                        4096 + 6 * 512);
  ok = ok && write_seed(dir + "/short", {file("cut", 'C', 40000, 700)}, 4096 + 300);
  return ok ? 0 : 1;
}
