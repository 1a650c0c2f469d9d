// Fuzzes the SCL reader and its recognition: any bytes as an SCL image. An image that
// reads must write again as an SCL image that reads back as the same files.
#include <cstdint>
#include <cstdlib>

#include "trdos/disk_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zx::ByteSpan image(data, size);
  (void)zx::trdos::recognise_scl(image);
  auto read = zx::trdos::read_scl(image);
  if (!read) return 0;
  auto written = zx::trdos::write_scl(read->disk);
  if (!written) std::abort();  // every file of an SCL image has its sectors, and there are at most 255
  if (zx::trdos::recognise_scl(written->bytes).sureness != zx::Sureness::certain) std::abort();
  auto again = zx::trdos::read_scl(written->bytes);
  if (!again || again->disk.files.size() != read->disk.files.size()) std::abort();
  for (std::size_t i = 0; i < read->disk.files.size(); ++i) {
    const auto& x = read->disk.files[i];
    const auto& y = again->disk.files[i];
    if (x.name != y.name || x.type != y.type || x.start != y.start || x.length != y.length || x.bytes != y.bytes) {
      std::abort();
    }
  }
  (void)zx::trdos::write_trd(read->disk);
  return 0;
}
