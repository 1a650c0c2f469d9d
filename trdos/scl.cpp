// SCL images: TR-DOS files without a disk around them (layout in trdos/disk_files.h).
#include <algorithm>
#include <cstdio>
#include <string>

#include "trdos/disk_files.h"

namespace zx::trdos {

namespace {

std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::uint32_t byte_sum(ByteSpan bytes) {
  std::uint32_t sum = 0;
  for (Byte b : bytes) sum += b;
  return sum;
}

bool has_signature(ByteSpan image) {
  return image.size() >= kSclSignatureSize && std::equal(kSclSignature.begin(), kSclSignature.end(), image.begin());
}

// The parts of an SCL image, found without reading past its end.
struct SclLayout {
  std::size_t count = 0;
  std::size_t data_offset = 0;  // first data byte
  std::size_t data_end = 0;     // one past the last data byte
  std::size_t sectors = 0;      // all files' sectors
};

enum class LayoutFault { none, no_signature, no_count, headers_cut, data_cut };

LayoutFault scan_layout(ByteSpan image, SclLayout& layout) {
  if (!has_signature(image)) return LayoutFault::no_signature;
  if (image.size() <= kSclCountOffset) return LayoutFault::no_count;
  layout.count = image[kSclCountOffset];
  layout.data_offset = kSclHeadersOffset + layout.count * kSclHeaderSize;
  if (image.size() < layout.data_offset) return LayoutFault::headers_cut;
  for (std::size_t n = 0; n < layout.count; ++n) {
    layout.sectors += image[kSclHeadersOffset + n * kSclHeaderSize + kSclHeaderSectorsOffset];
  }
  layout.data_end = layout.data_offset + layout.sectors * kSectorSize;
  if (image.size() < layout.data_end) return LayoutFault::data_cut;
  return LayoutFault::none;
}

std::string layout_text(LayoutFault fault, const SclLayout& layout, std::size_t size) {
  switch (fault) {
    case LayoutFault::none:
      return "";
    case LayoutFault::no_signature:
      return "no \"SINCLAIR\" signature";
    case LayoutFault::no_count:
      return "the image ends after its signature";
    case LayoutFault::headers_cut:
      return "the image ends inside the headers of its " + std::to_string(layout.count) + " files (" +
             std::to_string(size) + " of " + std::to_string(layout.data_offset) + " bytes)";
    case LayoutFault::data_cut:
      return "the image ends inside the data (" + std::to_string(size) + " of " + std::to_string(layout.data_end) +
             " bytes)";
  }
  return "";
}

}  // namespace

Recognition recognise_scl(ByteSpan image) {
  SclLayout layout;
  const LayoutFault fault = scan_layout(image, layout);
  if (fault == LayoutFault::no_signature) return {Sureness::none, layout_text(fault, layout, image.size())};
  if (fault != LayoutFault::none) {
    return {Sureness::likely, "SCL signature but " + layout_text(fault, layout, image.size())};
  }
  const std::size_t end = layout.data_end + kSclChecksumSize;
  if (image.size() < end) return {Sureness::likely, "SCL signature but the checksum is missing"};
  const std::uint32_t stored = get_le32(image, layout.data_end);
  const std::uint32_t sum = byte_sum(image.first(layout.data_end));
  if (stored != sum) {
    return {Sureness::likely,
            "SCL signature but the checksum is " + hex32(stored) + ", the bytes sum to " + hex32(sum)};
  }
  if (image.size() > end) {
    return {Sureness::likely, "SCL signature but " + std::to_string(image.size() - end) + " bytes follow the checksum"};
  }
  return {Sureness::certain, ""};
}

Result<DiskRead, DiskError> read_scl(ByteSpan image) {
  SclLayout layout;
  const LayoutFault fault = scan_layout(image, layout);
  if (fault == LayoutFault::no_signature) {
    return fail(DiskError{DiskErrorKind::not_recognised, layout_text(fault, layout, image.size())});
  }
  if (fault != LayoutFault::none) {
    return fail(DiskError{DiskErrorKind::truncated, layout_text(fault, layout, image.size())});
  }

  DiskRead read;
  read.disk = new_disk(kDiskType80x2);
  std::size_t at = layout.data_offset;
  std::size_t place = kSystemTrackSectors;
  for (std::size_t n = 0; n < layout.count; ++n) {
    ByteSpan header = image.subspan(kSclHeadersOffset + n * kSclHeaderSize, kSclHeaderSize);
    // The 13-byte descriptor at the offsets of a catalogue entry, then the sector count.
    const FileId id = decode_file_id(header);
    DiskFile file;
    file.name = id.fname;
    file.type = id.type;
    file.start = id.start;
    file.length = id.length;
    file.sectors = header[kSclHeaderSectorsOffset];
    const std::size_t size = std::size_t{file.sectors} * kSectorSize;
    file.bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                      image.begin() + static_cast<std::ptrdiff_t>(at + size));
    // Where a TR-DOS disk made from it would hold the file.
    const std::size_t linear = std::min<std::size_t>(place, 255 * kSectorsPerTrack);
    file.place =
        SectorPlace{static_cast<Byte>(linear / kSectorsPerTrack), static_cast<Byte>(linear % kSectorsPerTrack)};
    at += size;
    place += file.sectors;
    read.disk.files.push_back(std::move(file));
  }

  const std::size_t end = layout.data_end + kSclChecksumSize;
  if (image.size() < end) {
    read.warnings.push_back("the checksum after the data is missing");
  } else {
    const std::uint32_t stored = get_le32(image, layout.data_end);
    const std::uint32_t sum = byte_sum(image.first(layout.data_end));
    if (stored != sum) {
      read.warnings.push_back("the checksum is " + hex32(stored) + ", the bytes sum to " + hex32(sum));
    }
    if (image.size() > end) {
      read.warnings.push_back(std::to_string(image.size() - end) + " bytes after the checksum are not read");
    }
  }
  return read;
}

namespace {

// The nonzero bytes of a disk's volume that no file and no field an SCL image carries
// holds: sectors of no file, catalogue entries after the files, and the rest of track 0
// outside the system information. Nothing for a disk that was not read from an image.
std::size_t bytes_outside_files(const Disk& disk) {
  if (!volume_matches(disk)) return 0;
  std::vector<bool> kept(disk.volume.size(), false);
  auto keep = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < std::min(from + count, kept.size()); ++i) kept[i] = true;
  };
  keep(0, disk.files.size() * kEntrySize);
  keep(kSysInfoOffset, kSysInfoSize);
  for (const DiskFile& file : disk.files) {
    const std::size_t first = std::size_t{file.place.track} * kSectorsPerTrack + file.place.sector;
    keep(first * kSectorSize, std::size_t{file.sectors} * kSectorSize);
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < disk.volume.size(); ++i) count += !kept[i] && disk.volume[i] != 0;
  return count;
}

}  // namespace

Result<DiskWrite, DiskError> write_scl(const Disk& disk) {
  DiskWrite write;
  std::vector<const DiskFile*> kept;
  for (const DiskFile& file : disk.files) {
    if (file.deleted) {
      write.warnings.push_back("deleted file \"" + shown_name(file) + "\" is left out: an SCL image holds none");
      continue;
    }
    if (file.bytes.size() > std::size_t{file.sectors} * kSectorSize) {
      return fail(DiskError{DiskErrorKind::too_big, "file \"" + shown_name(file) + "\" has " +
                                                        std::to_string(file.bytes.size()) + " bytes for " +
                                                        std::to_string(file.sectors) + " sectors"});
    }
    kept.push_back(&file);
  }
  if (kept.size() > kSclMaxFiles) {
    return fail(
        DiskError{DiskErrorKind::catalogue_full, std::to_string(kept.size()) + " files; an SCL image holds 255"});
  }
  if (disk.label != std::array<Byte, kLabelSize>{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '} &&
      disk.label != std::array<Byte, kLabelSize>{}) {
    write.warnings.push_back("the disk label is left out: an SCL image holds none");
  }
  if (volume_matches(disk) && disk.disk_type != kDiskType80x2) {
    write.warnings.push_back("the disk type " + std::to_string(geometry_of(disk.disk_type).cylinders) + " x " +
                             std::to_string(geometry_of(disk.disk_type).sides) +
                             " is left out: an SCL image holds none (it reads as 80 x 2)");
  }
  if (const std::size_t outside = bytes_outside_files(disk); outside > 0) {
    write.warnings.push_back(std::to_string(outside) +
                             " nonzero bytes outside the files (free sectors, the catalogue after its end, the "
                             "system sector's spare bytes) are left out: an SCL image holds only the files");
  }

  ByteVector& out = write.bytes;
  append_text(out, kSclSignature);
  out.push_back(static_cast<Byte>(kept.size()));
  for (const DiskFile* file : kept) {
    const std::array<Byte, kEntrySize> entry = encode_entry(entry_of(*file, SectorPlace{}));
    out.insert(out.end(), entry.begin(), entry.begin() + kFileIdSize);
    out.push_back(file->sectors);
  }
  for (const DiskFile* file : kept) {
    append_bytes(out, file->bytes);
    out.resize(out.size() + std::size_t{file->sectors} * kSectorSize - file->bytes.size(), 0);
  }
  append_le32(out, byte_sum(out));
  return write;
}

}  // namespace zx::trdos
