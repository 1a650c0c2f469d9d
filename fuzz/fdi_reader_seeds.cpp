// Writes seed images for fdi_reader_fuzz into the directory given as the argument: the
// suite's layout of a small disk of each geometry, cut after the first tracks' data.
#include <string>

#include "fdi/fdi_disk.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  using namespace zx;
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  ByteVector bytes(3000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<Byte>(i * 7 + 3);
  bool ok = true;
  for (Byte type : {trdos::kDiskType80x2, trdos::kDiskType40x1}) {
    trdos::Disk disk = trdos::new_disk(type, "seed");
    (void)trdos::add_file(disk, trdos::make_code_file("game", 32768, bytes));
    auto image = fdi::write_fdi_disk(disk);
    if (!image) return 1;
    const trdos::DiskGeometry g = trdos::geometry_of(type);
    const std::size_t data_offset = get_le16(*image, fdi::kDataOffsetOffset);
    image->resize(data_offset + 2 * fdi::kTrackSize);
    // Few tracks in the header, so the records and the data stay small.
    put_le16(*image, fdi::kCylindersOffset, 2);
    ok = ok && g.cylinders > 0 && platform::write_whole_file(dir + "/fdi" + std::to_string(type), *image).ok();
  }
  return ok ? 0 : 1;
}
