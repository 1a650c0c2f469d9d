// Seeds for fdi_import_fuzz: the first tracks of new and crowded volumes, each after a
// 16-bit source length.
#include <string>

#include "common/bytes.h"
#include "fuzz/seed_directory.h"
#include "trdos/volume.h"

namespace {

using namespace zx;

// A seed: the source length, then the volume's first keep bytes.
ByteVector seed_of(std::uint16_t length, ByteVector volume, std::size_t keep) {
  volume.resize(keep);
  ByteVector seed;
  append_le16(seed, length);
  append_bytes(seed, volume);
  return seed;
}

void set_entry(ByteVector& volume, std::size_t n, const char* name, Byte sectors, Byte sec, Byte trk) {
  trdos::DirEntry entry;
  entry.d.fname = trdos::make_name(name, 0);
  entry.d.type = trdos::kTypeCode;
  entry.d.length = static_cast<std::uint16_t>(sectors * 256);
  entry.sex = sectors;
  entry.sec = sec;
  entry.trk = trk;
  auto bytes = trdos::encode_entry(entry);
  std::copy(bytes.begin(), bytes.end(), volume.begin() + static_cast<std::ptrdiff_t>(n * trdos::kEntrySize));
}

void set_sys(ByteVector& volume, const trdos::SysInfo& info) {
  auto bytes = trdos::encode_sys_info(info);
  std::copy(bytes.begin(), bytes.end(), volume.begin() + trdos::kSysInfoOffset);
}

}  // namespace

int main(int argc, char** argv) {
  const auto seeds = fuzzing::SeedDirectory::from_arguments(argc, argv);
  if (!seeds) return 2;
  const ByteVector fresh = trdos::new_volume_image(trdos::SysInfoForm::full);
  seeds->save("new_300", seed_of(300, fresh, 3 * trdos::kTrackSize));
  seeds->save("new_empty_source", seed_of(0, fresh, trdos::kTrackSize));

  ByteVector used = fresh;
  set_entry(used, 0, "game.bin", 2, 0, 1);
  set_entry(used, 1, "other", 3, 2, 1);
  trdos::SysInfo info = trdos::decode_sys_info(ByteSpan(used).subspan(trdos::kSysInfoOffset));
  info.files = 2;
  info.fsec = 5;
  info.space = 2544 - 5;
  set_sys(used, info);
  seeds->save("replaces_game", seed_of(600, used, 2 * trdos::kTrackSize));

  ByteVector near_end = fresh;
  info = trdos::decode_sys_info(ByteSpan(near_end).subspan(trdos::kSysInfoOffset));
  info.ftrk = 255;
  info.fsec = 14;
  info.space = 60000;
  info.files = 127;
  set_sys(near_end, info);
  seeds->save("last_track", seed_of(1000, near_end, trdos::kTrackSize));
  return 0;
}
