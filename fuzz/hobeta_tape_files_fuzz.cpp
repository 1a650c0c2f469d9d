// The tape-file readers of the TAP-and-000-to-Hobeta converter on arbitrary file contents.
// The first byte picks the reader (TAP or 000); the rest is the file. Every tape file that
// passes its tests becomes a Hobeta file, which must be one that the Hobeta checks accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hobeta/hobeta.h"
#include "hobeta/tape_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx;
  using namespace zx::hobeta;
  if (size == 0) return 0;
  InputKind kind = (data[0] & 1) ? InputKind::zero_file : InputKind::tap;
  TapeFileReader reader(kind, platform::read_some_from(ByteSpan(data + 1, size - 1)));

  for (int files = 0; files < 1000; ++files) {
    auto step = reader.next_header();
    if (!step || *step != Step::header) break;
    if (!hobeta_type_letter(reader.header().type)) break;
    if (!reader.read_data()) break;
    if (reader.data().size() > kMaxDataBlockSize) std::abort();

    auto file = hobeta_from_tape(reader.header(), reader.data());
    if (!file) std::abort();  // the reader has already refused what cannot be described
    std::size_t sectors = (*file)[kSectorsOffset];
    if (file->size() != kHeaderSize + sectors * trdos::kSectorSize) std::abort();
    if (sectors > 0 && check_hobeta(*file, file->size()) != HobetaCheck::valid) std::abort();
  }
  return 0;
}
