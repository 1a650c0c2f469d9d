// The general FDI reader, the TR-DOS volume of an FDI image, and the writer of the
// suite's layout (formats in fdi/fdi_disk.h).
#include "fdi/fdi_disk.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "trdos/volume.h"

namespace zx::fdi {

using trdos::DiskError;
using trdos::DiskErrorKind;

namespace {

constexpr std::string_view kSignature = "FDI";

DiskError error(DiskErrorKind kind, std::string detail) { return DiskError{kind, std::move(detail)}; }

std::string track_text(std::size_t t, std::uint16_t heads) {
  return "cylinder " + std::to_string(t / heads) + " head " + std::to_string(t % heads);
}

std::string numbers_text(const std::vector<unsigned>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) text += (i ? ", " : "") + std::to_string(numbers[i]);
  return text;
}

}  // namespace

Result<FdiRead, DiskError> read_fdi(ByteSpan file) {
  if (file.size() < kSignatureSize || !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
    return fail(error(DiskErrorKind::not_recognised, "no \"FDI\" signature"));
  }
  if (file.size() < kHeaderSize) {
    return fail(error(DiskErrorKind::truncated, "FDI signature but the file ends inside the 14-byte header"));
  }
  FdiRead read;
  FdiImage& image = read.image;
  image.write_protected = file[kWriteProtectOffset] != 0;
  image.cylinders = get_le16(file, kCylindersOffset);
  image.heads = get_le16(file, kHeadsOffset);
  image.text_offset = get_le16(file, kTextOffsetOffset);
  image.data_offset = get_le16(file, kDataOffsetOffset);
  const std::size_t extra_length = get_le16(file, kExtraLengthOffset);

  ByteReader reader(file);
  reader.skip(kHeaderSize);
  auto extra = reader.take(extra_length);
  if (!extra) {
    return fail(error(DiskErrorKind::truncated, "FDI header but its " + std::to_string(extra_length) +
                                                    " bytes of additional information run past the end"));
  }
  image.extra.assign(extra->begin(), extra->end());

  const std::size_t track_count = std::size_t{image.cylinders} * image.heads;
  std::size_t cut_sectors = 0;
  image.tracks.reserve(std::min<std::size_t>(track_count, file.size() / kTrackHeaderSize));
  for (std::size_t t = 0; t < track_count; ++t) {
    auto data_offset = reader.le32();
    auto reserved = reader.le16();
    auto count = reader.u8();
    if (!data_offset || !reserved || !count) {
      return fail(error(DiskErrorKind::truncated, "FDI header but the record of track " + std::to_string(t) + " (" +
                                                      track_text(t, image.heads) + ") runs past the end"));
    }
    FdiTrack track;
    track.data_offset = *data_offset;
    for (std::size_t s = 0; s < *count; ++s) {
      auto record = reader.take(kSectorEntrySize);
      if (!record) {
        return fail(error(DiskErrorKind::truncated, "FDI header but sector record " + std::to_string(s) + " of track " +
                                                        std::to_string(t) + " runs past the end"));
      }
      FdiSector sector;
      sector.cylinder = (*record)[kSectorCylinderOffset];
      sector.head = (*record)[kSectorHeadOffset];
      sector.number = (*record)[kSectorNumberOffset];
      sector.size_code = (*record)[kSectorSizeCodeOffset];
      sector.flags = (*record)[kSectorFlagsOffset];
      const std::size_t within = get_le16(*record, kSectorDataOffset);
      if (sector.size_code > kLargestSizeCode) {
        return fail(error(DiskErrorKind::inconsistent, "sector " + std::to_string(sector.number) + " of track " +
                                                           std::to_string(t) + " has size code " +
                                                           std::to_string(sector.size_code) + " (at most 6)"));
      }
      sector.file_offset = std::size_t{image.data_offset} + track.data_offset + within;
      // Tolerant on purpose: an image cut short still gives the sectors before the cut.
      sector.available =
          sector.file_offset >= file.size() ? 0 : std::min(sector.size(), file.size() - sector.file_offset);
      if (sector.available < sector.size()) ++cut_sectors;
      track.sectors.push_back(sector);
    }
    image.tracks.push_back(std::move(track));
  }

  if (cut_sectors > 0) {
    read.warnings.push_back("the data of " + std::to_string(cut_sectors) +
                            " sectors run past the end of the file; the missing bytes read as zeros");
  }
  if (image.text_offset < file.size()) {
    ByteSpan rest = file.subspan(image.text_offset);
    auto end = std::find(rest.begin(), rest.end(), Byte{0});
    image.description.assign(rest.begin(), end);
    if (end == rest.end()) read.warnings.push_back("the description text has no end mark");
  } else {
    read.warnings.push_back("the description text offset " + std::to_string(image.text_offset) +
                            " lies past the end of the file");
  }
  return read;
}

Recognition recognise_fdi(ByteSpan file) {
  Result<FdiRead, DiskError> read = read_fdi(file);
  if (!read) {
    const bool signature = read.error().kind != DiskErrorKind::not_recognised;
    return {signature ? Sureness::likely : Sureness::none, read.error().detail};
  }
  if (read->image.tracks.empty()) return {Sureness::likely, "FDI header but no tracks"};
  if (!read->warnings.empty()) return {Sureness::likely, read->warnings.front()};
  return {Sureness::certain, ""};
}

VolumeBytes trdos_volume(const FdiImage& image, ByteSpan file) {
  VolumeBytes out;
  const auto heads = std::max<std::uint16_t>(image.heads, 1);
  // A TR-DOS track byte names at most 256 logical tracks.
  const std::size_t tracks = std::min(image.tracks.size(), kMaxVolumeTracks);
  if (image.tracks.size() > tracks) {
    out.warnings.push_back("tracks " + std::to_string(tracks) + " to " + std::to_string(image.tracks.size() - 1) +
                           " lie beyond the last track TR-DOS can name; not read");
  }
  out.trd.assign(tracks * kTrackSize, 0);
  // Whole tracks whose data all lie past the end of the file: one warning for each run.
  std::vector<std::pair<std::size_t, std::size_t>> lost_runs;
  for (std::size_t t = 0; t < tracks; ++t) {
    const FdiTrack& track = image.tracks[t];
    std::array<bool, kSectorsPerTrack> found{};
    std::vector<unsigned> odd_size, bad_crc, deleted, foreign, repeated, cut;
    std::size_t absent = 0;  // sectors 1-16 of which no byte is in the file
    for (const FdiSector& sector : track.sectors) {
      if (sector.number < 1 || sector.number > kSectorsPerTrack) {
        foreign.push_back(sector.number);
        continue;
      }
      const std::size_t index = sector.number - 1u;
      if (found[index]) {
        repeated.push_back(sector.number);
        continue;
      }
      found[index] = true;
      if (sector.size() != kSectorSize) odd_size.push_back(sector.number);
      if (!sector.crc_good()) bad_crc.push_back(sector.number);
      if (sector.deleted_data()) deleted.push_back(sector.number);
      if (sector.available < std::min(sector.size(), kSectorSize)) cut.push_back(sector.number);
      if (sector.available == 0) ++absent;
      const std::size_t take = std::min(sector.available, kSectorSize);
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(sector.file_offset), take,
                  out.trd.begin() + static_cast<std::ptrdiff_t>(t * kTrackSize + index * kSectorSize));
    }
    std::vector<unsigned> missing;
    for (std::size_t i = 0; i < kSectorsPerTrack; ++i) {
      if (!found[i]) missing.push_back(static_cast<unsigned>(i + 1));
    }
    const bool clean = odd_size.empty() && bad_crc.empty() && deleted.empty() && foreign.empty() && repeated.empty();
    if (absent == kSectorsPerTrack && clean) {
      if (!lost_runs.empty() && lost_runs.back().second == t) {
        lost_runs.back().second = t + 1;
      } else {
        lost_runs.emplace_back(t, t + 1);
      }
      continue;
    }
    const std::string where = "track " + std::to_string(t) + " (" + track_text(t, heads) + ")";
    if (missing.size() == kSectorsPerTrack) {
      // A track of another format, or none at all: one warning for the whole track.
      out.warnings.push_back(
          where + ": no TR-DOS sectors" +
          (foreign.empty() ? std::string{} : " (it holds sectors numbered " + numbers_text(foreign) + ")") +
          "; read as zeros");
      continue;
    }
    if (!missing.empty()) {
      out.warnings.push_back(where + ": sectors " + numbers_text(missing) + " are missing and read as zeros");
    }
    if (!odd_size.empty()) {
      out.warnings.push_back(where + ": sectors " + numbers_text(odd_size) +
                             " are not 256 bytes; their first 256 bytes are taken");
    }
    if (!bad_crc.empty())
      out.warnings.push_back(where + ": sectors " + numbers_text(bad_crc) + " are flagged bad (CRC)");
    if (!deleted.empty()) {
      out.warnings.push_back(where + ": sectors " + numbers_text(deleted) + " carry a deleted data mark");
    }
    if (!foreign.empty()) {
      out.warnings.push_back(where + ": sectors numbered " + numbers_text(foreign) + " are not TR-DOS sectors");
    }
    if (!cut.empty()) {
      out.warnings.push_back(where + ": sectors " + numbers_text(cut) +
                             " run past the end of the file; the missing bytes read as zeros");
    }
    if (!repeated.empty()) {
      out.warnings.push_back(where + ": sectors " + numbers_text(repeated) + " occur twice; the first is taken");
    }
  }
  for (const auto& [first, end] : lost_runs) {
    out.warnings.push_back((end - first == 1 ? "track " + std::to_string(first)
                                             : "tracks " + std::to_string(first) + " to " + std::to_string(end - 1)) +
                           " lie past the end of the file; read as zeros");
  }
  return out;
}

std::string sectors_text(const FdiTrack& track) {
  if (track.sectors.empty()) return "no sectors";
  // Sizes in the order they first occur, each with the numbers of its sectors.
  std::vector<std::pair<std::size_t, std::vector<unsigned>>> groups;
  for (const FdiSector& sector : track.sectors) {
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == sector.size(); });
    if (group == groups.end()) {
      groups.emplace_back(sector.size(), std::vector<unsigned>{});
      group = groups.end() - 1;
    }
    group->second.push_back(sector.number);
  }
  std::string text;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& [size, numbers] = groups[i];
    if (i > 0) text += i + 1 == groups.size() ? " and " : ", ";
    text += numbers.size() == 1 ? "one " + std::to_string(size) + "-byte sector numbered "
                                : std::to_string(numbers.size()) + " " + std::to_string(size) +
                                      "-byte sectors numbered ";
    text += numbers_text(numbers);
  }
  return text;
}

namespace {

constexpr const char* kNoFileReadable =
    "no file can be read from it (a copy-protected disk, or one of another system)";

}  // namespace

std::string volume_problem(const FdiImage& image) {
  if (image.tracks.empty()) return "the image has no tracks";
  const FdiTrack& first = image.tracks.front();
  auto has = [&](auto wanted) {
    return std::any_of(first.sectors.begin(), first.sectors.end(), [&](const FdiSector& sector) {
      return sector.size() == kSectorSize && wanted(sector.number);
    });
  };
  if (!has([](Byte number) { return number >= 1 && number <= kSectorsPerTrack; }))
    return "track 0 holds " + sectors_text(first) + (first.sectors.empty() ? ", so" : " and") +
           " none of the 256-byte sectors 1 to 16 in which TR-DOS keeps its catalogue (sectors 1 to 8) and the "
           "disk's description (sector 9); " +
           kNoFileReadable;
  if (!has([](Byte number) { return static_cast<std::size_t>(number) == trdos::kSystemSector + 1; }))
    return "track 0 holds " + sectors_text(first) + " but no 256-byte sector 9, in which TR-DOS describes the disk; " +
           kNoFileReadable;
  return {};
}

Result<trdos::DiskRead, DiskError> read_fdi_disk(ByteSpan file) {
  Result<FdiRead, DiskError> fdi = read_fdi(file);
  if (!fdi) return fail(fdi.error());
  VolumeBytes volume = trdos_volume(fdi->image, file);
  Result<trdos::DiskRead, DiskError> disk = trdos::read_trd(volume.trd);
  if (!disk) {
    std::string problem = volume_problem(fdi->image);
    if (problem.empty() && volume.trd.size() > trdos::kSysInfoOffset + trdos::kSysIdOffset) {
      // Track 0 has its sectors, but the description in sector 9 is not TR-DOS's: named
      // by its place on the disk rather than its offset in a TRD image.
      const std::size_t at = trdos::kSysInfoOffset + trdos::kSysIdOffset;
      const Byte id = volume.trd[at];
      if (id != trdos::kTrdosId) {
        char value[8];
        std::snprintf(value, sizeof value, "0x%02X", static_cast<unsigned>(id));
        problem = "track 0 sector " + std::to_string(at / kSectorSize + 1) + ", where TR-DOS describes the disk, " +
                  "has no TR-DOS identification (its byte " + std::to_string(at % kSectorSize) + " is " + value +
                  ", not 0x10); " + kNoFileReadable;
      }
    }
    if (problem.empty()) return fail(disk.error());
    return fail(error(disk.error().kind, problem));
  }
  trdos::Warnings warnings = std::move(fdi->warnings);
  warnings.insert(warnings.end(), volume.warnings.begin(), volume.warnings.end());
  warnings.insert(warnings.end(), disk->warnings.begin(), disk->warnings.end());
  disk->warnings = std::move(warnings);
  // The volume is read_trd's copy of the sectors; the file is kept for its header fields,
  // text and track records, which a write of the disk puts around the volume again.
  disk->disk.container.assign(file.begin(), file.end());
  return disk;
}

Result<ByteVector, DiskError> write_fdi(ByteSpan volume, Byte disk_type, std::string_view description) {
  if (!trdos::is_known_disk_type(disk_type)) {
    return fail(error(DiskErrorKind::not_recognised, "no TR-DOS geometry for the disk type code"));
  }
  const trdos::DiskGeometry geometry = trdos::geometry_of(disk_type);
  const std::size_t tracks = static_cast<std::size_t>(geometry.cylinders * geometry.sides);
  if (volume.size() > geometry.image_size()) {
    return fail(error(DiskErrorKind::disk_full, "the volume has " + std::to_string(volume.size()) +
                                                    " bytes; the geometry holds " +
                                                    std::to_string(geometry.image_size())));
  }
  const std::size_t text_offset = kHeaderSize + tracks * kTrackDescriptionSize;
  const std::size_t data_offset = text_offset + kTextRoom;
  ByteVector out(data_offset + geometry.image_size(), 0);
  std::copy(kSignature.begin(), kSignature.end(), out.begin() + kSignatureOffset);
  out[kWriteProtectOffset] = 0;
  put_le16(out, kCylindersOffset, static_cast<std::uint32_t>(geometry.cylinders));
  put_le16(out, kHeadsOffset, static_cast<std::uint32_t>(geometry.sides));
  put_le16(out, kTextOffsetOffset, static_cast<std::uint32_t>(text_offset));
  put_le16(out, kDataOffsetOffset, static_cast<std::uint32_t>(data_offset));
  put_le16(out, kExtraLengthOffset, 0);

  std::size_t at = kHeaderSize;
  for (std::size_t t = 0; t < tracks; ++t) {
    // TR-DOS formatters write head 0 into the sector IDs of both sides.
    const auto cylinder = static_cast<Byte>(t / static_cast<std::size_t>(geometry.sides));
    put_le32(out, at + kTrackDataOffset, static_cast<std::uint32_t>(t * kTrackSize));
    put_le16(out, at + kTrackReservedOffset, 0);
    out[at + kTrackSectorCountOffset] = static_cast<Byte>(kSectorsPerTrack);
    at += kTrackHeaderSize;
    for (std::size_t s = 0; s < kSectorsPerTrack; ++s) {
      out[at + kSectorCylinderOffset] = cylinder;
      out[at + kSectorHeadOffset] = 0;
      out[at + kSectorNumberOffset] = static_cast<Byte>(s + 1);
      out[at + kSectorSizeCodeOffset] = kSizeCode256;
      out[at + kSectorFlagsOffset] = kFlagCrcGood256;
      put_le16(out, at + kSectorDataOffset, static_cast<std::uint32_t>(s * kSectorSize));
      at += kSectorEntrySize;
    }
  }
  const std::size_t text_size = std::min(description.size(), kTextRoom - 1);
  std::copy_n(description.begin(), text_size, out.begin() + static_cast<std::ptrdiff_t>(text_offset));
  std::copy(volume.begin(), volume.end(), out.begin() + static_cast<std::ptrdiff_t>(data_offset));
  return out;
}

namespace {

// The FDI file with the volume's sectors written back where trdos_volume takes them
// from: every other byte (header fields, text, track records, sectors of other numbers
// or sizes' tails) stays. A volume byte that has no place in the file (a sector the image
// lacks) and differs from what the file reads there cannot be written: an error.
Result<ByteVector, DiskError> write_back(ByteSpan container, ByteSpan volume) {
  Result<FdiRead, DiskError> read = read_fdi(container);
  if (!read) return fail(read.error());
  ByteVector out(container.begin(), container.end());
  const std::size_t tracks = std::min({read->image.tracks.size(), kMaxVolumeTracks, volume.size() / kTrackSize});
  for (std::size_t t = 0; t < tracks; ++t) {
    std::array<bool, kSectorsPerTrack> done{};
    for (const FdiSector& sector : read->image.tracks[t].sectors) {
      if (sector.number < 1 || sector.number > kSectorsPerTrack || done[sector.number - 1u]) continue;
      done[sector.number - 1u] = true;
      const std::size_t from = t * kTrackSize + (sector.number - 1u) * kSectorSize;
      std::copy_n(volume.begin() + static_cast<std::ptrdiff_t>(from), std::min(sector.available, kSectorSize),
                  out.begin() + static_cast<std::ptrdiff_t>(sector.file_offset));
    }
  }
  const ByteVector again = trdos_volume(read->image, out).trd;
  for (std::size_t i = 0; i < volume.size(); ++i) {
    const Byte have = i < again.size() ? again[i] : Byte{0};
    if (have != volume[i]) {
      return fail(error(DiskErrorKind::disk_full,
                        "track " + std::to_string(i / kTrackSize) + " sector " +
                            std::to_string(i % kTrackSize / kSectorSize + 1) +
                            " is not in the FDI image, so its new bytes have nowhere to go"));
    }
  }
  return out;
}

}  // namespace

Result<ByteVector, DiskError> write_fdi_disk(const trdos::Disk& disk, std::string_view description) {
  if (trdos::volume_matches(disk)) {
    if (!disk.container.empty()) return write_back(disk.container, disk.volume);
    // A TRD image: every sector of the geometry (bytes after it were named when read).
    const std::size_t size = std::min(disk.volume.size(), trdos::geometry_of(disk.disk_type).image_size());
    return write_fdi(ByteSpan(disk.volume).first(size), disk.disk_type, description);
  }
  Result<ByteVector, DiskError> trd = trdos::write_trd(disk);
  if (!trd) return fail(trd.error());
  return write_fdi(*trd, disk.disk_type, description);
}

}  // namespace zx::fdi
