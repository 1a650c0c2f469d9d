// Fuzzes the TRD reader and its recognition: any bytes as a TR-DOS image. A disk that
// reads must hold whole sectors for every file, and when it can be written again, the
// image written must read back as the same files (their fields as they were, consistent
// or not).
#include <cstdint>
#include <cstdlib>

#include "trdos/disk_files.h"

namespace {

bool same_files(const zx::trdos::Disk& a, const zx::trdos::Disk& b) {
  if (a.files.size() != b.files.size() || a.disk_type != b.disk_type || a.label != b.label) return false;
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const auto& x = a.files[i];
    const auto& y = b.files[i];
    if (x.name != y.name || x.type != y.type || x.start != y.start || x.length != y.length || x.sectors != y.sectors ||
        x.bytes != y.bytes || x.deleted != y.deleted) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zx::ByteSpan image(data, size);
  (void)zx::trdos::recognise_trd(image);
  auto read = zx::trdos::read_trd(image);
  if (!read) return 0;
  for (const auto& file : read->disk.files) {
    if (file.bytes.size() != std::size_t{file.sectors} * zx::trdos::kSectorSize) std::abort();
  }
  auto written = zx::trdos::write_trd(read->disk);
  if (!written) return 0;
  auto again = zx::trdos::read_trd(*written);
  if (!again || !same_files(read->disk, again->disk)) std::abort();
  return 0;
}
