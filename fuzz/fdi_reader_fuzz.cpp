// Fuzzes the general FDI reader: any bytes as an FDI image, its header, track and sector
// records, the TR-DOS volume taken from them and the disk in it. The volume always holds
// 4096 bytes for each track read, and never more than 256 tracks.
#include <cstdint>
#include <cstdlib>

#include "fdi/fdi_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zx::ByteSpan file(data, size);
  (void)zx::fdi::recognise_fdi(file);
  auto read = zx::fdi::read_fdi(file);
  if (!read) return 0;
  if (read->image.tracks.size() != std::size_t{read->image.cylinders} * read->image.heads) std::abort();
  auto volume = zx::fdi::trdos_volume(read->image, file);
  const std::size_t tracks = std::min<std::size_t>(read->image.tracks.size(), zx::fdi::kMaxVolumeTracks);
  if (volume.trd.size() != tracks * zx::fdi::kTrackSize) std::abort();
  auto disk = zx::fdi::read_fdi_disk(file);
  if (disk) (void)zx::fdi::write_fdi_disk(disk->disk);
  return 0;
}
