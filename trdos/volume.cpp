#include "trdos/volume.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zx::trdos {

using platform::IoError;
using platform::IoResult;
using platform::IoStatus;

// ---- Records --------------------------------------------------------------------

DirEntry decode_entry(ByteSpan entry) {
  DirEntry e;
  e.d = decode_file_id(entry.subspan(kEntryFileIdOffset));
  e.sex = entry[kEntrySectorsOffset];
  e.sec = entry[kEntrySecOffset];
  e.trk = entry[kEntryTrkOffset];
  return e;
}

std::array<Byte, kEntrySize> encode_entry(const DirEntry& entry) {
  std::array<Byte, kEntrySize> bytes{};
  put_file_id(MutableByteSpan(bytes).subspan(kEntryFileIdOffset), entry.d);
  bytes[kEntrySectorsOffset] = entry.sex;
  bytes[kEntrySecOffset] = entry.sec;
  bytes[kEntryTrkOffset] = entry.trk;
  return bytes;
}

EntryState entry_state(const DirEntry& entry) {
  switch (entry.d.fname[0]) {
    case kEndOfCatalogue:
      return EntryState::end_of_catalogue;
    case kDeletedMark:
      return EntryState::deleted;
    default:
      return EntryState::file;
  }
}

SysInfo decode_sys_info(ByteSpan record) {
  SysInfo s;
  s.fsec = record[kSysFsecOffset];
  s.ftrk = record[kSysFtrkOffset];
  s.sides = record[kSysSidesOffset];
  s.files = record[kSysFilesOffset];
  s.space = get_le16(record, kSysSpaceOffset);
  s.idtrdos = record[kSysIdOffset];
  s.zero0 = get_le16(record, kSysZero0Offset);
  std::copy_n(record.begin() + kSysNineOffset, kNineSize, s.nine.begin());
  s.zero1 = record[kSysZero1Offset];
  s.delfiles = record[kSysDelfilesOffset];
  std::copy_n(record.begin() + kSysLabelOffset, kLabelSize, s.label.begin());
  std::copy_n(record.begin() + kSysZero2Offset, kZero2Size, s.zero2.begin());
  return s;
}

std::array<Byte, kSysInfoSize> encode_sys_info(const SysInfo& s) {
  std::array<Byte, kSysInfoSize> bytes{};
  bytes[kSysFsecOffset] = s.fsec;
  bytes[kSysFtrkOffset] = s.ftrk;
  bytes[kSysSidesOffset] = s.sides;
  bytes[kSysFilesOffset] = s.files;
  put_le16(bytes, kSysSpaceOffset, s.space);
  bytes[kSysIdOffset] = s.idtrdos;
  put_le16(bytes, kSysZero0Offset, s.zero0);
  std::copy(s.nine.begin(), s.nine.end(), bytes.begin() + kSysNineOffset);
  bytes[kSysZero1Offset] = s.zero1;
  bytes[kSysDelfilesOffset] = s.delfiles;
  std::copy(s.label.begin(), s.label.end(), bytes.begin() + kSysLabelOffset);
  std::copy(s.zero2.begin(), s.zero2.end(), bytes.begin() + kSysZero2Offset);
  return bytes;
}

SysInfo sys_info_of_system_sector(ByteSpan sector) { return decode_sys_info(sector.subspan(kSysInfoSectorOffset)); }

DiskGeometry geometry_of(Byte disk_type) {
  DiskGeometry g;
  g.cylinders = (disk_type & 0x01) != 0 ? 40 : 80;
  g.sides = (disk_type & 0x04) != 0 ? 2 : 1;
  return g;
}

std::array<Byte, kSysInfoSize> fresh_sys_info(SysInfoForm form) {
  SysInfo s;
  s.fsec = 0;
  s.ftrk = 1;
  s.sides = kDiskType80x2;
  s.files = 0;
  s.space = kFreshSpace;
  s.idtrdos = kTrdosId;
  if (form == SysInfoForm::full) {
    s.nine.fill(' ');
    s.label.fill(' ');
  }
  return encode_sys_info(s);
}

std::array<Byte, kLabelPatchSize> label_patch() {
  // Eight spaces (the last eight of nine), zero1, delfiles, then the label.
  constexpr std::string_view kPatch{"        \0\0From IBM", kLabelPatchSize};
  std::array<Byte, kLabelPatchSize> bytes{};
  std::copy(kPatch.begin(), kPatch.end(), bytes.begin());
  return bytes;
}

std::array<Byte, kSysInfoSize> new_volume_sys_info(SysInfoForm form) {
  std::array<Byte, kSysInfoSize> bytes = fresh_sys_info(form);
  std::array<Byte, kLabelPatchSize> patch = label_patch();
  std::copy(patch.begin(), patch.end(), bytes.begin() + (kLabelPatchOffset - kSysInfoOffset));
  return bytes;
}

ByteVector new_volume_image(SysInfoForm form) {
  ByteVector image(kVolumeSize, 0);
  std::array<Byte, kSysInfoSize> info = new_volume_sys_info(form);
  std::copy(info.begin(), info.end(), image.begin() + kSysInfoOffset);
  return image;
}

// ---- The volume -----------------------------------------------------------------

std::uint64_t Volume::sector_offset(Byte sec, Byte trk) {
  return static_cast<std::uint64_t>(trk) * kTrackSize + static_cast<std::uint64_t>(sec) * kSectorSize;
}

IoResult<std::size_t> Volume::read_at(std::uint64_t offset, MutableByteSpan bytes) {
  ZX_TRY_ASSIGN(at, file_.seek(static_cast<std::int64_t>(image_base_ + offset)));
  ZX_TRY_ASSIGN(got, file_.read_some(bytes));
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(*got), bytes.end(), Byte{0});
  return *got;
}

IoStatus Volume::read_exact_at(std::uint64_t offset, MutableByteSpan bytes) {
  ZX_TRY_ASSIGN(got, read_at(offset, bytes));
  if (*got != bytes.size()) return fail(IoError{platform::kReadPastEnd, 0});
  return {};
}

IoStatus Volume::write_at(std::uint64_t offset, ByteSpan bytes) {
  auto at = file_.seek(static_cast<std::int64_t>(image_base_ + offset));
  if (!at) return fail(IoError{platform::kWriteFailed, at.error().sys_errno});
  return file_.write_all(bytes);
}

IoResult<SysInfo> Volume::read_sys_info(SysInfoForm form) {
  std::array<Byte, kSysInfoSize> bytes{};
  std::size_t size = form == SysInfoForm::full ? kSysInfoSize : kShortSysInfoSize;
  ZX_TRY_ASSIGN(got, read_at(kSysInfoOffset, MutableByteSpan(bytes).first(size)));
  return decode_sys_info(bytes);
}

IoStatus Volume::write_sys_info(const SysInfo& info, SysInfoForm form) {
  std::array<Byte, kSysInfoSize> bytes = encode_sys_info(info);
  std::size_t size = form == SysInfoForm::full ? kSysInfoSize : kShortSysInfoSize;
  return write_at(kSysInfoOffset, ByteSpan(bytes).first(size));
}

IoResult<DirEntry> Volume::read_entry(std::size_t n) {
  std::array<Byte, kEntrySize> bytes{};
  ZX_TRY_ASSIGN(got, read_at(entry_offset(n), bytes));
  return decode_entry(bytes);
}

IoStatus Volume::write_entry(std::size_t n, const DirEntry& entry) {
  return write_at(entry_offset(n), encode_entry(entry));
}

IoStatus Volume::mark_deleted(std::size_t n) {
  const Byte mark[1] = {kDeletedMark};
  return write_at(entry_offset(n) + kEntryNameOffset, mark);
}

IoResult<std::vector<DirEntry>> Volume::read_catalogue() {
  ByteVector bytes(kCatalogueSize);
  ZX_TRY_ASSIGN(got, read_at(0, bytes));
  std::vector<DirEntry> entries;
  entries.reserve(kCatalogueEntries);
  for (std::size_t n = 0; n < kCatalogueEntries; ++n) {
    entries.push_back(decode_entry(ByteSpan(bytes).subspan(n * kEntrySize, kEntrySize)));
  }
  return entries;
}

namespace {

// The free slot: the first of the 128 entries whose first byte is 0x00. Nothing when
// all 128 are in use, whatever files says; no entry is ever placed in the system sector.
std::optional<std::size_t> free_slot_in(const std::vector<DirEntry>& catalogue) {
  for (std::size_t n = 0; n < catalogue.size(); ++n) {
    if (entry_state(catalogue[n]) == EntryState::end_of_catalogue) return n;
  }
  return std::nullopt;
}

bool same_name_and_type(const DirEntry& a, const DirEntry& b) { return a.d.fname == b.d.fname && a.d.type == b.d.type; }

Failure<AddFailure> io_failure(const IoError& error) { return fail(AddFailure{AddError::io, error}); }

}  // namespace

IoStatus Volume::format(SysInfoForm form) {
  const ByteVector zero_track(kTrackSize, 0);
  ZX_TRY(write_at(0, zero_track));
  std::array<Byte, kSysInfoSize> fresh = fresh_sys_info(form);
  std::size_t size = form == SysInfoForm::full ? kSysInfoSize : kShortSysInfoSize;
  ZX_TRY(write_at(kSysInfoOffset, ByteSpan(fresh).first(size)));
  return write_at(kLabelPatchOffset, label_patch());
}

namespace {

// The steps of adding a file, on a Volume (every read and write goes to the file) or on a
// BatchedVolume (track 0 in memory).
template <class Store>
Result<AddedFile, AddFailure> add_file_to(Store& store, const FileId& id, ByteSpan source, const AddOptions& options) {
  if (id.length > kMaxFileLength) return fail(AddFailure{AddError::too_long, {}});
  auto read = store.read_sys_info(options.form);
  if (!read) return io_failure(read.error());
  SysInfo info = *read;
  const std::size_t sectors = sector_count(id.length);

  if (info.files >= kCatalogueEntries) return fail(AddFailure{AddError::catalogue_full, {}});
  if (sectors > info.space) return fail(AddFailure{AddError::disk_full, {}});

  // The file's sectors run on from the first free one in logical order; after sector 15
  // of a track comes sector 0 of the next. Counted as one linear sector number, the free
  // position after the file must still be one a track byte can name: otherwise the
  // stored track would wrap round to track 0 and the next file would land on the catalogue.
  const std::size_t first = static_cast<std::size_t>(info.ftrk) * kSectorsPerTrack + info.fsec;
  const std::size_t next = first + sectors;
  if (sectors > 0 && next >= kAddressableSectors) return fail(AddFailure{AddError::disk_full, {}});

  auto catalogue = store.read_catalogue();
  if (!catalogue) return io_failure(catalogue.error());
  std::optional<std::size_t> slot = free_slot_in(*catalogue);
  if (!slot) return fail(AddFailure{AddError::catalogue_full, {}});

  AddedFile added;
  added.slot = *slot;
  added.entry.d = id;
  added.entry.sex = static_cast<Byte>(sectors);
  added.entry.sec = info.fsec;
  added.entry.trk = info.ftrk;

  if (sectors > 0) {
    if (auto done = store.write_sectors(first * kSectorSize, source, sectors * kSectorSize); !done) {
      return io_failure(done.error());
    }
    info.fsec = static_cast<Byte>(next % kSectorsPerTrack);
    info.ftrk = static_cast<Byte>(next / kSectorsPerTrack);
    info.space = static_cast<std::uint16_t>(info.space - sectors);
  }

  if (options.replace_same_name) {
    // Entries 0 to files: every entry in use, and the free slot of a sound catalogue.
    const std::size_t last = std::min<std::size_t>(info.files, kCatalogueEntries - 1);
    for (std::size_t n = 0; n <= last; ++n) {
      if (!same_name_and_type((*catalogue)[n], added.entry)) continue;
      if (auto done = store.mark_deleted(n); !done) return io_failure(done.error());
      info.delfiles = static_cast<Byte>(info.delfiles + 1);
      ++added.replaced;
    }
  }

  if (auto done = store.write_entry(added.slot, added.entry); !done) return io_failure(done.error());
  info.files = static_cast<Byte>(info.files + 1);
  if (auto done = store.write_sys_info(info, options.form); !done) return io_failure(done.error());
  added.sys_info = info;
  return added;
}

// Writes every byte at a file offset without moving the file position.
IoStatus write_all_at(platform::File& file, std::uint64_t offset, ByteSpan bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::pwrite(file.descriptor(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(IoError{platform::kWriteFailed, errno});
    }
    if (put == 0) return fail(IoError{platform::kWriteFailed, ENOSPC});
    bytes = bytes.subspan(static_cast<std::size_t>(put));
    offset += static_cast<std::uint64_t>(put);
  }
  return {};
}

}  // namespace

IoStatus Volume::write_sectors(std::uint64_t offset, ByteSpan source, std::size_t size) {
  ByteVector data(size, 0);
  std::copy_n(source.begin(), std::min(source.size(), data.size()), data.begin());
  return write_at(offset, data);
}

Result<AddedFile, AddFailure> Volume::add_file(const FileId& id, ByteSpan source, const AddOptions& options) {
  return add_file_to(*this, id, source, options);
}

// ---- Adding many files in one run -------------------------------------------------

IoStatus BatchedVolume::load() {
  if (!track0_.empty()) return {};
  ByteVector track(kTrackSize);
  // As the direct reads do, bytes past the end of a short file read as zero.
  if (auto got = volume_.read_at(0, track); !got) return fail(got.error());
  track0_ = std::move(track);
  catalogue_.clear();
  for (std::size_t n = 0; n < kCatalogueEntries; ++n) {
    catalogue_.push_back(decode_entry(ByteSpan(track0_).subspan(n * kEntrySize, kEntrySize)));
  }
  return {};
}

void BatchedVolume::change(std::size_t offset, ByteSpan bytes) {
  std::copy(bytes.begin(), bytes.end(), track0_.begin() + static_cast<std::ptrdiff_t>(offset));
  const std::size_t end = offset + bytes.size();
  // The decoded entries follow the bytes they come from.
  for (std::size_t n = offset / kEntrySize; n < kCatalogueEntries && n * kEntrySize < end; ++n) {
    catalogue_[n] = decode_entry(ByteSpan(track0_).subspan(n * kEntrySize, kEntrySize));
  }
  if (!pending()) {
    dirty_begin_ = offset;
    dirty_end_ = end;
  } else {
    dirty_begin_ = std::min(dirty_begin_, offset);
    dirty_end_ = std::max(dirty_end_, end);
  }
}

IoResult<SysInfo> BatchedVolume::read_sys_info(SysInfoForm form) {
  if (auto loaded = load(); !loaded) return fail(loaded.error());
  std::array<Byte, kSysInfoSize> bytes{};
  const std::size_t size = form == SysInfoForm::full ? kSysInfoSize : kShortSysInfoSize;
  std::copy_n(track0_.begin() + kSysInfoOffset, size, bytes.begin());
  return decode_sys_info(bytes);
}

IoResult<std::vector<DirEntry>> BatchedVolume::read_catalogue() {
  if (auto loaded = load(); !loaded) return fail(loaded.error());
  return catalogue_;
}

IoStatus BatchedVolume::write_entry(std::size_t n, const DirEntry& entry) {
  if (auto loaded = load(); !loaded) return loaded;
  change(Volume::entry_offset(n), encode_entry(entry));
  return {};
}

IoStatus BatchedVolume::mark_deleted(std::size_t n) {
  if (auto loaded = load(); !loaded) return loaded;
  const Byte mark[1] = {kDeletedMark};
  change(Volume::entry_offset(n) + kEntryNameOffset, mark);
  return {};
}

IoStatus BatchedVolume::write_sys_info(const SysInfo& info, SysInfoForm form) {
  if (auto loaded = load(); !loaded) return loaded;
  std::array<Byte, kSysInfoSize> bytes = encode_sys_info(info);
  const std::size_t size = form == SysInfoForm::full ? kSysInfoSize : kShortSysInfoSize;
  change(kSysInfoOffset, ByteSpan(bytes).first(size));
  return {};
}

IoStatus BatchedVolume::write_sectors(std::uint64_t offset, ByteSpan source, std::size_t size) {
  if (auto loaded = load(); !loaded) return loaded;
  const std::size_t covered = std::min(source.size(), size);
  const std::uint64_t at = volume_.image_base() + offset;
  if (auto done = write_all_at(volume_.file(), at, source.first(covered)); !done) return done;
  const ByteVector zeros(size - covered, 0);
  if (auto done = write_all_at(volume_.file(), at + covered, zeros); !done) return done;
  // Data on track 0 (an image whose first free sector is there) change what later files
  // find in the catalogue and the system sector.
  if (offset < kTrackSize) {
    ByteVector written(size, 0);
    std::copy_n(source.begin(), covered, written.begin());
    const std::size_t on_track0 = std::min<std::size_t>(size, kTrackSize - static_cast<std::size_t>(offset));
    change(static_cast<std::size_t>(offset), ByteSpan(written).first(on_track0));
  }
  return {};
}

Result<AddedFile, AddFailure> BatchedVolume::add_file(const FileId& id, ByteSpan source, const AddOptions& options) {
  return add_file_to(*this, id, source, options);
}

IoStatus BatchedVolume::flush() {
  if (!pending()) return {};
  const ByteSpan changed = ByteSpan(track0_).subspan(dirty_begin_, dirty_end_ - dirty_begin_);
  if (auto done = write_all_at(volume_.file(), volume_.image_base() + dirty_begin_, changed); !done) return done;
  dirty_begin_ = dirty_end_ = 0;
  return {};
}

IoStatus create_trd_image(platform::File& file, SysInfoForm form) {
  ZX_TRY(file.set_size(kVolumeSize));
  Volume volume(file, kTrdImageBase);
  return volume.format(form);
}

}  // namespace zx::trdos
