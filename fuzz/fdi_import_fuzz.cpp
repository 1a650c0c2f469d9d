// corvane's import into an existing FDI image whose volume is arbitrary bytes: garbage
// system information and catalogue, and an image file of any length.
//
// Input: a 16-bit little-endian source length, then the bytes of the volume (the image
// from byte 19328 on; the header area before it is never read by an import).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/bytes.h"
#include "fdi/fdi.h"
#include "platform/file.h"
#include "trdos/volume.h"

namespace {

char g_image_path[] = "/tmp/fdi_import_fuzz_XXXXXX";

const char* image_path() {
  static const bool made = [] {
    int fd = ::mkstemp(g_image_path);
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(g_image_path); });
    return true;
  }();
  (void)made;
  return g_image_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx;
  if (size < 2) return 0;
  const ByteSpan input(data, size);
  const std::size_t source_length = get_le16(input, 0);
  const ByteSpan volume = input.subspan(2);

  auto image = platform::File::create(image_path());
  if (!image) std::abort();
  const ByteVector header_area(fdi::kImageBase, 0);
  if (!image->write_all(header_area) || !image->write_all(volume)) std::abort();

  ByteVector source(source_length);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<Byte>(i * 7 + 1);
  auto added = fdi::from_msd(*image, "GAME.BIN", 0x00, source);
  if (!added) return 0;

  // Whatever the volume held, a stored entry covers all of its data. (Where garbage
  // system information points the free position into track 0, the catalogue written
  // afterwards may overlap the data: a writer takes a volume as it finds it.)
  const trdos::DirEntry& entry = added->entry;
  if (entry.d.length != source.size() || entry.sex * trdos::kSectorSize < source.size()) std::abort();
  return 0;
}
