// TR-DOS files and disks in memory, the catalogue edits, and TRD images.
#include "trdos/disk_files.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace zx::trdos {

namespace {

std::string hex8(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
  return text;
}

DiskError error(DiskErrorKind kind, std::string detail) { return DiskError{kind, std::move(detail)}; }

// A linear sector number (track * 16 + sector) as "track T sector S".
std::string sector_text(std::size_t linear) {
  return "track " + std::to_string(linear / kSectorsPerTrack) + " sector " + std::to_string(linear % kSectorsPerTrack);
}

std::string sector_range_text(std::size_t first, std::size_t end) {
  if (end - first == 1) return sector_text(first);
  return sector_text(first) + " to " + sector_text(end - 1);
}

SectorPlace place_of(std::size_t linear) {
  return SectorPlace{static_cast<Byte>(linear / kSectorsPerTrack), static_cast<Byte>(linear % kSectorsPerTrack)};
}

// The places a writer gives the files: one after another from track 1, sector 0.
void lay_out(Disk& disk) {
  std::size_t next = kSystemTrackSectors;
  for (DiskFile& file : disk.files) {
    file.place = place_of(std::min<std::size_t>(next, 255 * kSectorsPerTrack));
    next += file.sectors;
  }
}

}  // namespace

// ---- The model ------------------------------------------------------------------

bool is_known_disk_type(Byte disk_type) {
  return disk_type == kDiskType80x2 || disk_type == kDiskType40x2 || disk_type == kDiskType80x1 ||
         disk_type == kDiskType40x1;
}

std::optional<Byte> disk_type_for(int cylinders, int sides) {
  if (cylinders == 80 && sides == 2) return kDiskType80x2;
  if (cylinders == 40 && sides == 2) return kDiskType40x2;
  if (cylinders == 80 && sides == 1) return kDiskType80x1;
  if (cylinders == 40 && sides == 1) return kDiskType40x1;
  return std::nullopt;
}

std::size_t disk_sectors(const Disk& disk) { return geometry_of(disk.disk_type).total_sectors(); }

std::size_t used_sectors(const Disk& disk) {
  std::size_t used = 0;
  for (const DiskFile& file : disk.files) used += file.sectors;
  return used;
}

std::size_t free_sectors(const Disk& disk) {
  const std::size_t taken = kSystemTrackSectors + used_sectors(disk);
  const std::size_t total = disk_sectors(disk);
  return taken >= total ? 0 : total - taken;
}

std::size_t deleted_files(const Disk& disk) {
  return static_cast<std::size_t>(
      std::count_if(disk.files.begin(), disk.files.end(), [](const DiskFile& f) { return f.deleted; }));
}

Disk new_disk(Byte disk_type, std::string_view label) {
  Disk disk;
  disk.disk_type = disk_type;
  FileName field = make_name(label, ' ');
  std::copy(field.begin(), field.end(), disk.label.begin());
  return disk;
}

std::size_t data_size(const DiskFile& file) { return file.type == kTypeBasic ? file.start : file.length; }

namespace {

// Bytes [offset, offset + count) of the file, zeros where it holds fewer.
ByteVector file_range(const DiskFile& file, std::size_t offset, std::size_t count) {
  ByteVector out(count, 0);
  if (offset < file.bytes.size()) {
    const std::size_t have = std::min(count, file.bytes.size() - offset);
    std::copy_n(file.bytes.begin() + static_cast<std::ptrdiff_t>(offset), have, out.begin());
  }
  return out;
}

}  // namespace

ByteVector data_bytes(const DiskFile& file) { return file_range(file, 0, data_size(file)); }

std::array<Byte, kTrailerSize> trailer_bytes(const DiskFile& file) {
  ByteVector bytes = file_range(file, data_size(file), kTrailerSize);
  std::array<Byte, kTrailerSize> trailer{};
  std::copy(bytes.begin(), bytes.end(), trailer.begin());
  return trailer;
}

std::uint16_t basic_autostart(const DiskFile& file) {
  std::array<Byte, kTrailerSize> trailer = trailer_bytes(file);
  return get_le16(trailer, kTrailerWordOffset);
}

DirEntry entry_of(const DiskFile& file, SectorPlace place) {
  DirEntry entry;
  entry.d.fname = file.name;
  if (file.deleted) entry.d.fname[0] = kDeletedMark;
  entry.d.type = file.type;
  entry.d.start = file.start;
  entry.d.length = file.length;
  entry.sex = file.sectors;
  entry.sec = place.sector;
  entry.trk = place.track;
  return entry;
}

std::string shown_name(const DiskFile& file) {
  std::string text;
  for (Byte b : file.name) text.push_back(b < 0x20 || b >= 0x7F ? '?' : static_cast<char>(b));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::optional<DiskFile> make_file(const FileName& name, Byte type, std::uint16_t start, std::uint16_t length,
                                  ByteSpan bytes) {
  if (bytes.size() > kMaxFileLength) return std::nullopt;
  DiskFile file;
  file.name = name;
  file.type = type;
  file.start = start;
  file.length = length;
  file.sectors = static_cast<Byte>(sector_count(bytes.size()));
  file.bytes.assign(bytes.begin(), bytes.end());
  return file;
}

DiskFile make_code_file(std::string_view name, std::uint16_t start, ByteSpan bytes) {
  ByteSpan kept = bytes.first(std::min(bytes.size(), kMaxFileLength));
  return *make_file(make_name(name), kTypeCode, start, static_cast<std::uint16_t>(kept.size()), kept);
}

DiskFile make_basic_file(std::string_view name, ByteSpan program_and_variables, std::uint16_t program_length,
                         std::uint16_t autostart) {
  ByteVector bytes(program_and_variables.begin(),
                   program_and_variables.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                       program_and_variables.size(), kMaxFileLength - kTrailerSize)));
  const auto total = static_cast<std::uint16_t>(bytes.size());
  bytes.push_back(kTrailerMark0);
  bytes.push_back(kTrailerMark1);
  append_le16(bytes, autostart < kNoAutostart ? autostart : 0);
  return *make_file(make_name(name), kTypeBasic, total, program_length, bytes);
}

// ---- Catalogue edits ------------------------------------------------------------

namespace {

// A file's bytes fill at most its sectors (fewer: zeros follow).
Status<DiskError> bytes_fit_sectors(const DiskFile& file) {
  if (file.bytes.size() <= std::size_t{file.sectors} * kSectorSize) return {};
  return fail(error(DiskErrorKind::too_big, "file \"" + shown_name(file) + "\" has " +
                                                std::to_string(file.bytes.size()) + " bytes for " +
                                                std::to_string(file.sectors) + " sectors"));
}

}  // namespace

namespace {

std::size_t linear_of(SectorPlace place) { return std::size_t{place.track} * kSectorsPerTrack + place.sector; }

SysInfo volume_sys_info(const Disk& disk) { return decode_sys_info(ByteSpan(disk.volume).subspan(kSysInfoOffset, kSysInfoSize)); }

void put_volume_sys_info(Disk& disk, const SysInfo& info) {
  const std::array<Byte, kSysInfoSize> record = encode_sys_info(info);
  std::copy(record.begin(), record.end(), disk.volume.begin() + kSysInfoOffset);
}

void put_volume_entry(Disk& disk, std::size_t slot, const DirEntry& entry) {
  const std::array<Byte, kEntrySize> bytes = encode_entry(entry);
  std::copy(bytes.begin(), bytes.end(), disk.volume.begin() + static_cast<std::ptrdiff_t>(slot * kEntrySize));
}

// A file's sectors at linear sector first of the volume: its bytes, zeros after them.
void put_volume_sectors(Disk& disk, std::size_t first, const DiskFile& file) {
  const auto at = disk.volume.begin() + static_cast<std::ptrdiff_t>(first * kSectorSize);
  std::fill_n(at, std::size_t{file.sectors} * kSectorSize, Byte{0});
  std::copy(file.bytes.begin(), file.bytes.end(), at);
}

// The sector after the last one a file takes (16 when there is none).
std::size_t end_of_files(const Disk& disk) {
  std::size_t end = kSystemTrackSectors;
  for (const DiskFile& f : disk.files) end = std::max(end, linear_of(f.place) + f.sectors);
  return end;
}

// Adding as TR-DOS does on a disk read from an image. The first free sector is the one
// the system sector names, unless that would overwrite a file (a damaged system sector):
// then the sector after the last file.
Status<DiskError> add_to_volume(Disk& disk, DiskFile file) {
  SysInfo info = volume_sys_info(disk);
  const std::size_t total = disk_sectors(disk);
  const std::size_t files_end = end_of_files(disk);
  std::size_t first = std::size_t{info.ftrk} * kSectorsPerTrack + info.fsec;
  if (info.fsec >= kSectorsPerTrack || first < files_end) first = files_end;
  const std::size_t room = first < total ? total - first : 0;
  if (file.sectors > room) {
    return fail(error(DiskErrorKind::disk_full, "file \"" + shown_name(file) + "\" needs " +
                                                    std::to_string(file.sectors) + " sectors, " +
                                                    std::to_string(room) + " are free"));
  }
  if (file.deleted) {
    file.name[0] = kDeletedMark;
    info.delfiles = static_cast<Byte>(info.delfiles + 1);
  }
  const std::size_t slot = disk.files.size();
  file.place = place_of(first);
  put_volume_sectors(disk, first, file);
  put_volume_entry(disk, slot, entry_of(file, file.place));
  const SectorPlace next = place_of(first + file.sectors);
  info.fsec = next.sector;
  info.ftrk = next.track;
  info.files = static_cast<Byte>(slot + 1);
  info.space = info.space >= file.sectors ? static_cast<std::uint16_t>(info.space - file.sectors)
                                          : static_cast<std::uint16_t>(total - first - file.sectors);
  put_volume_sys_info(disk, info);
  disk.files.push_back(std::move(file));
  return {};
}

}  // namespace

bool volume_matches(const Disk& disk) {
  if (disk.volume.size() < kSystemSectorOffset + kSectorSize || disk.files.size() > kCatalogueEntries) return false;
  if (disk.volume.size() < disk_sectors(disk) * kSectorSize) return false;
  if (volume_sys_info(disk).label != disk.label) return false;
  const ByteSpan volume(disk.volume);
  for (std::size_t n = 0; n < disk.files.size(); ++n) {
    const DiskFile& file = disk.files[n];
    const std::array<Byte, kEntrySize> entry = encode_entry(entry_of(file, file.place));
    if (!std::equal(entry.begin(), entry.end(), volume.begin() + static_cast<std::ptrdiff_t>(n * kEntrySize)))
      return false;
    // The file's bytes are those of its sectors; what the volume does not hold reads as zeros.
    const std::size_t offset = linear_of(file.place) * kSectorSize;
    const std::size_t size = std::size_t{file.sectors} * kSectorSize;
    if (file.bytes.size() > size) return false;
    for (std::size_t i = 0; i < size; ++i) {
      const Byte want = i < file.bytes.size() ? file.bytes[i] : Byte{0};
      const Byte have = offset + i < volume.size() ? volume[offset + i] : Byte{0};
      if (want != have) return false;
    }
  }
  return true;
}

Status<DiskError> add_file(Disk& disk, DiskFile file) {
  if (disk.files.size() >= kCatalogueEntries) {
    return fail(error(DiskErrorKind::catalogue_full, "the catalogue holds 128 files already"));
  }
  ZX_TRY(bytes_fit_sectors(file));
  if (volume_matches(disk)) return add_to_volume(disk, std::move(file));
  disk.volume.clear();  // a volume that no longer holds the files is no source of bytes
  if (file.sectors > free_sectors(disk)) {
    return fail(error(DiskErrorKind::disk_full, "file \"" + shown_name(file) + "\" needs " +
                                                    std::to_string(file.sectors) + " sectors, " +
                                                    std::to_string(free_sectors(disk)) + " are free"));
  }
  if (file.deleted) file.name[0] = kDeletedMark;
  disk.files.push_back(std::move(file));
  lay_out(disk);
  return {};
}

std::vector<std::size_t> find_files(const Disk& disk, std::string_view name) {
  const FileName wanted = make_name(name);
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < disk.files.size(); ++i) {
    if (!disk.files[i].deleted && disk.files[i].name == wanted) found.push_back(i);
  }
  return found;
}

void remove_file(Disk& disk, std::size_t index) {
  if (index >= disk.files.size() || disk.files[index].deleted) return;
  const bool in_place = volume_matches(disk);
  disk.files[index].deleted = true;
  disk.files[index].name[0] = kDeletedMark;
  if (!in_place) return;
  disk.volume[index * kEntrySize + kEntryNameOffset] = kDeletedMark;
  SysInfo info = volume_sys_info(disk);
  info.delfiles = static_cast<Byte>(info.delfiles + 1);
  put_volume_sys_info(disk, info);
}

std::size_t compact(Disk& disk) {
  const std::size_t before = disk.files.size();
  const bool in_place = volume_matches(disk);
  std::erase_if(disk.files, [](const DiskFile& f) { return f.deleted; });
  lay_out(disk);
  if (!in_place) {
    disk.volume.clear();
    return before - disk.files.size();
  }
  // The files move down from their bytes in memory, so that no move overwrites a
  // file not yet moved; the freed slots become free entries.
  for (std::size_t n = 0; n < disk.files.size(); ++n) {
    const DiskFile& file = disk.files[n];
    put_volume_sectors(disk, linear_of(file.place), file);
    put_volume_entry(disk, n, entry_of(file, file.place));
  }
  std::fill(disk.volume.begin() + static_cast<std::ptrdiff_t>(disk.files.size() * kEntrySize),
            disk.volume.begin() + static_cast<std::ptrdiff_t>(before * kEntrySize), Byte{0});
  SysInfo info = volume_sys_info(disk);
  const std::size_t end = end_of_files(disk);
  const SectorPlace next = place_of(end);
  info.fsec = next.sector;
  info.ftrk = next.track;
  info.files = static_cast<Byte>(disk.files.size());
  info.space = static_cast<std::uint16_t>(disk_sectors(disk) - std::min(end, disk_sectors(disk)));
  info.delfiles = 0;
  put_volume_sys_info(disk, info);
  return before - disk.files.size();
}

// ---- TRD ------------------------------------------------------------------------

namespace {

constexpr std::size_t kSystemAreaEnd = kSystemSectorOffset + kSectorSize;  // 2304

// The geometry of a disk whose type code is none of the four: the smallest that holds the
// image, two-sided before one-sided (some tools leave the code at 0 on a full-size image).
Byte assumed_disk_type(std::size_t image_size) {
  if (image_size <= 163840) return kDiskType40x1;
  if (image_size <= 327680) return kDiskType40x2;
  return kDiskType80x2;
}

std::string geometry_text(Byte disk_type) {
  const DiskGeometry g = geometry_of(disk_type);
  return std::to_string(g.cylinders) + " cylinders, " + (g.sides == 2 ? "two sides" : "one side");
}

struct CatalogueScan {
  std::vector<DirEntry> entries;  // 0 to files - 1, up to an early end of the catalogue
  bool ended_early = false;       // a free entry before the count was reached
  std::size_t uncounted = 0;      // entries in use after the counted ones
};

CatalogueScan scan_catalogue(ByteSpan image, const SysInfo& info) {
  CatalogueScan scan;
  const std::size_t count = std::min<std::size_t>(info.files, kCatalogueEntries);
  for (std::size_t n = 0; n < count; ++n) {
    DirEntry entry = decode_entry(image.subspan(n * kEntrySize, kEntrySize));
    if (entry_state(entry) == EntryState::end_of_catalogue) {
      scan.ended_early = true;
      return scan;
    }
    scan.entries.push_back(entry);
  }
  for (std::size_t n = count; n < kCatalogueEntries && image[n * kEntrySize] != kEndOfCatalogue; ++n) ++scan.uncounted;
  return scan;
}

}  // namespace

Recognition recognise_trd(ByteSpan image) {
  if (image.size() < kSystemAreaEnd) {
    return {Sureness::none, "shorter than a TR-DOS system sector (" + std::to_string(image.size()) + " of 2304 bytes)"};
  }
  const SysInfo info = decode_sys_info(image.subspan(kSysInfoOffset, kSysInfoSize));
  const bool size_of_a_disk = image.size() == 163840 || image.size() == 327680 || image.size() == 655360;
  if (info.idtrdos != kTrdosId) {
    return {size_of_a_disk ? Sureness::weak : Sureness::none,
            "no TR-DOS identification: byte 2279 is " + hex8(info.idtrdos) + ", not 0x10"};
  }
  std::vector<std::string> faults;
  Byte disk_type = info.sides;
  if (!is_known_disk_type(disk_type)) {
    disk_type = assumed_disk_type(image.size());
    faults.push_back("the disk type " + hex8(info.sides) + " is none of 0x16-0x19");
  }
  const DiskGeometry geometry = geometry_of(disk_type);
  const std::size_t total = geometry.total_sectors();
  if (image.size() < geometry.image_size()) {
    faults.push_back("the image ends at sector " + std::to_string(image.size() / kSectorSize) + " of " +
                     std::to_string(total));
  } else if (image.size() > geometry.image_size()) {
    faults.push_back(std::to_string(image.size() - geometry.image_size()) + " bytes after the end of the disk");
  }
  if (info.files > kCatalogueEntries)
    faults.push_back("the file count " + std::to_string(info.files) + " is above 128");

  CatalogueScan scan = scan_catalogue(image, info);
  if (scan.ended_early) {
    faults.push_back("the catalogue ends after " + std::to_string(scan.entries.size()) + " of " +
                     std::to_string(info.files) + " files");
  }
  if (scan.uncounted > 0) {
    faults.push_back(std::to_string(scan.uncounted) + " entries in use after the " + std::to_string(info.files) +
                     " counted files");
  }
  std::size_t used = 0;
  std::size_t end = kSystemTrackSectors;
  std::size_t deleted = 0;
  for (std::size_t n = 0; n < scan.entries.size(); ++n) {
    const DirEntry& e = scan.entries[n];
    if (entry_state(e) == EntryState::deleted) ++deleted;
    const std::size_t first = std::size_t{e.trk} * kSectorsPerTrack + e.sec;
    if (e.sec >= kSectorsPerTrack || e.trk == 0 || first + e.sex > total) {
      faults.push_back("entry " + std::to_string(n) + " lies outside the disk (" + sector_text(first) + ", " +
                       std::to_string(e.sex) + " sectors)");
    }
    // The data must fit the sectors; a trailer that does not is left out by TR-DOS itself.
    const std::size_t needed = e.d.type == kTypeBasic ? e.d.start : e.d.length;
    if (e.sex < sector_count(needed)) {
      faults.push_back("entry " + std::to_string(n) + " needs " + std::to_string(needed) + " bytes in " +
                       std::to_string(e.sex) + " sectors");
    }
    used += e.sex;
    end = std::max(end, first + e.sex);
  }
  if (info.delfiles != deleted) {
    faults.push_back("the deleted count " + std::to_string(info.delfiles) + " differs from the catalogue's " +
                     std::to_string(deleted));
  }
  if (kSystemTrackSectors + used <= total && info.space != total - kSystemTrackSectors - used) {
    faults.push_back("free sectors " + std::to_string(info.space) + ", the catalogue leaves " +
                     std::to_string(total - kSystemTrackSectors - used));
  }
  if (std::size_t{info.ftrk} * kSectorsPerTrack + info.fsec != end) {
    faults.push_back("the first free sector is " + sector_text(std::size_t{info.ftrk} * kSectorsPerTrack + info.fsec) +
                     ", the files end before " + sector_text(end));
  }
  if (faults.empty()) return {Sureness::certain, ""};
  std::string reason;
  for (const std::string& f : faults) reason += (reason.empty() ? "" : "; ") + f;
  return {Sureness::likely, reason};
}

Result<DiskRead, DiskError> read_trd(ByteSpan image) {
  if (image.size() < kSystemAreaEnd) {
    return fail(error(DiskErrorKind::truncated,
                      "the image ends before its system sector (" + std::to_string(image.size()) + " of 2304 bytes)"));
  }
  const SysInfo info = decode_sys_info(image.subspan(kSysInfoOffset, kSysInfoSize));
  if (info.idtrdos != kTrdosId) {
    return fail(error(DiskErrorKind::not_recognised,
                      "no TR-DOS identification: byte 2279 is " + hex8(info.idtrdos) + ", not 0x10"));
  }
  DiskRead read;
  Disk& disk = read.disk;
  disk.disk_type = info.sides;
  if (!is_known_disk_type(info.sides)) {
    disk.disk_type = assumed_disk_type(image.size());
    read.warnings.push_back("the disk type " + hex8(info.sides) + " is none of 0x16-0x19; taken as " +
                            geometry_text(disk.disk_type) + " from the image's size");
  }
  disk.label = info.label;
  read.system = info;
  const std::size_t total = geometry_of(disk.disk_type).total_sectors();
  const std::size_t present = image.size() / kSectorSize;  // whole sectors in the image

  if (info.files > kCatalogueEntries) {
    read.warnings.push_back("the system sector counts " + std::to_string(info.files) +
                            " files; the catalogue holds 128");
  }
  CatalogueScan scan = scan_catalogue(image, info);
  if (scan.ended_early) {
    read.warnings.push_back("the catalogue ends after " + std::to_string(scan.entries.size()) + " files, not the " +
                            std::to_string(info.files) + " the system sector counts");
  }
  if (scan.uncounted > 0) {
    read.warnings.push_back(std::to_string(scan.uncounted) + " catalogue entries after the " +
                            std::to_string(info.files) + " files the system sector counts are not read");
  }

  std::vector<std::string> cut_files;
  for (const DirEntry& e : scan.entries) {
    DiskFile file;
    file.name = e.d.fname;
    file.type = e.d.type;
    file.start = e.d.start;
    file.length = e.d.length;
    file.sectors = e.sex;
    file.deleted = entry_state(e) == EntryState::deleted;
    file.place = SectorPlace{e.trk, e.sec};
    // The volume's addressing: a sector byte of 16 or more runs on into the next tracks.
    const std::size_t first = std::size_t{e.trk} * kSectorsPerTrack + e.sec;
    const std::size_t offset = first * kSectorSize;
    const std::size_t size = std::size_t{e.sex} * kSectorSize;
    file.bytes.assign(size, 0);
    if (offset < image.size()) {
      const std::size_t have = std::min(size, image.size() - offset);
      std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), have, file.bytes.begin());
    }
    if (e.sec >= kSectorsPerTrack || e.trk == 0 || first + e.sex > total) {
      read.warnings.push_back("file \"" + shown_name(file) + "\" lies outside the disk (" + sector_text(first) + ", " +
                              std::to_string(e.sex) + " sectors)");
    }
    if (first + e.sex > present && e.sex > 0) cut_files.push_back("\"" + shown_name(file) + "\"");
    const std::size_t needed = data_size(file);
    if (needed > size) {
      read.warnings.push_back("file \"" + shown_name(file) + "\" needs " + std::to_string(needed) + " bytes but has " +
                              std::to_string(e.sex) + " sectors; the rest reads as zeros");
    }
    disk.files.push_back(std::move(file));
  }

  if (present < total) {
    std::string text = "the image holds " + std::to_string(present) + " of " + std::to_string(total) + " sectors; " +
                       sector_range_text(present, total) + " read as zeros";
    if (!cut_files.empty()) {
      text += " (files ";
      for (std::size_t i = 0; i < cut_files.size(); ++i) text += (i ? ", " : "") + cut_files[i];
      text += ")";
    }
    read.warnings.push_back(text);
  } else if (image.size() > total * kSectorSize) {
    read.warnings.push_back(std::to_string(image.size() - total * kSectorSize) +
                            " bytes after the end of the disk are not read as files; they are kept");
  }
  // Every byte of the image, so that writing the disk again copies it; missing sectors
  // are zeros, as they read.
  disk.volume.assign(image.begin(), image.end());
  if (disk.volume.size() < total * kSectorSize) disk.volume.resize(total * kSectorSize, 0);
  return read;
}

Result<ByteVector, DiskError> write_trd(const Disk& disk) {
  if (!is_known_disk_type(disk.disk_type)) {
    return fail(
        error(DiskErrorKind::not_recognised, "the disk type " + hex8(disk.disk_type) + " is none of 0x16-0x19"));
  }
  if (disk.files.size() > kCatalogueEntries) {
    return fail(error(DiskErrorKind::catalogue_full,
                      std::to_string(disk.files.size()) + " files; a TR-DOS catalogue holds 128"));
  }
  if (volume_matches(disk)) return disk.volume;
  const std::size_t total = disk_sectors(disk);
  ByteVector image(total * kSectorSize, 0);
  std::size_t next = kSystemTrackSectors;
  std::size_t deleted = 0;
  for (std::size_t n = 0; n < disk.files.size(); ++n) {
    const DiskFile& file = disk.files[n];
    ZX_TRY(bytes_fit_sectors(file));
    if (next + file.sectors > total) {
      return fail(error(DiskErrorKind::disk_full,
                        "the files need " + std::to_string(used_sectors(disk)) + " sectors; the disk has " +
                            std::to_string(total - kSystemTrackSectors) + " (file \"" + shown_name(file) + "\")"));
    }
    const std::array<Byte, kEntrySize> entry = encode_entry(entry_of(file, place_of(next)));
    std::copy(entry.begin(), entry.end(), image.begin() + static_cast<std::ptrdiff_t>(n * kEntrySize));
    std::copy(file.bytes.begin(), file.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(next * kSectorSize));
    next += file.sectors;
    if (file.deleted) ++deleted;
  }

  SysInfo info;
  info.fsec = static_cast<Byte>(next % kSectorsPerTrack);
  info.ftrk = static_cast<Byte>(next / kSectorsPerTrack);
  info.sides = disk.disk_type;
  info.files = static_cast<Byte>(disk.files.size());
  info.space = static_cast<std::uint16_t>(total - next);
  info.idtrdos = kTrdosId;
  info.nine.fill(' ');
  info.delfiles = static_cast<Byte>(deleted);
  info.label = disk.label;
  const std::array<Byte, kSysInfoSize> record = encode_sys_info(info);
  std::copy(record.begin(), record.end(), image.begin() + kSysInfoOffset);
  return image;
}

}  // namespace zx::trdos
