// The descriptions of disks and of the files that carry TR-DOS files: TRD and SCL
// images, FDI images (the image itself and its TR-DOS volume), Hobeta files and
// archives.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "archive/krattle.h"
#include "fdi/fdi_disk.h"
#include "hobeta/hobeta.h"
#include "trdos/disk_files.h"
#include "trdos/volume.h"
#include "zxferry/info.h"

namespace zx::ferry {

using nlohmann::json;

namespace {

// A TR-DOS type letter as text, '?' when it is not printable.
std::string type_letter(Byte type) { return printable(ByteSpan(&type, 1)); }

const char* geometry_of(Byte disk_type, int& cylinders, int& sides) {
  switch (disk_type) {
    case trdos::kDiskType80x2: cylinders = 80; sides = 2; return "80 cylinders, 2 sides";
    case trdos::kDiskType40x2: cylinders = 40; sides = 2; return "40 cylinders, 2 sides";
    case trdos::kDiskType80x1: cylinders = 80; sides = 1; return "80 cylinders, 1 side";
    case trdos::kDiskType40x1: cylinders = 40; sides = 1; return "40 cylinders, 1 side";
  }
  cylinders = 0;
  sides = 0;
  return "unknown";
}

json describe_disk_file(const trdos::DiskFile& f) {
  json j;
  j["name"] = trdos::shown_name(f);
  j["type"] = type_letter(f.type);
  j["start"] = f.start;
  j["length"] = f.length;
  j["sectors"] = f.sectors;
  j["track"] = f.place.track;
  j["sector"] = f.place.sector;
  j["deleted"] = f.deleted;
  if (f.type == trdos::kTypeBasic && !f.deleted) {
    std::uint16_t line = trdos::basic_autostart(f);
    j["autostart"] = line != 0 && line < 0x8000 ? json(line) : json(nullptr);
  }
  return j;
}

void describe_disk(json& file, const Result<trdos::DiskRead, trdos::DiskError>& read) {
  if (!read) {
    file["error"] = read.error().detail;
    return;
  }
  const trdos::Disk& disk = read->disk;
  int cylinders = 0;
  int sides = 0;
  file["geometry"] = geometry_of(disk.disk_type, cylinders, sides);
  file["cylinders"] = cylinders;
  file["sides"] = sides;
  file["label"] = printable(disk.label);
  // What zxferry takes and counts, under names of their own; the fields of the system
  // sector under theirs, as stored (a TRD or FDI volume has one, an SCL image none), so
  // that a system sector at odds with its catalogue shows.
  file["disk_type_used"] = disk.disk_type;
  file["free_sectors_counted"] = trdos::free_sectors(disk);
  file["deleted_files_counted"] = trdos::deleted_files(disk);
  if (disk.volume.size() >= trdos::kSystemSectorOffset + trdos::kSectorSize) {
    const trdos::SysInfo stored = trdos::sys_info_of_system_sector(
        ByteSpan(disk.volume).subspan(trdos::kSystemSectorOffset, trdos::kSectorSize));
    file["disk_type"] = stored.sides;
    file["free_sectors"] = stored.space;
    file["deleted_files"] = stored.delfiles;
    file["files_stored"] = stored.files;
  }
  json files = json::array();
  for (const trdos::DiskFile& f : disk.files) files.push_back(describe_disk_file(f));
  file["files"] = files;
  for (const std::string& w : read->warnings) file["warnings"].push_back(w);
}

// A track's layout (its sector sizes in record order) hashed, FNV-1a over the sizes.
struct LayoutHash {
  std::size_t operator()(const std::vector<std::size_t>& sizes) const {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::size_t size : sizes) hash = (hash ^ size) * 0x100000001b3u;
    return static_cast<std::size_t>(hash);
  }
};

// An FDI image as the general reader sees it, whether or not it holds a TR-DOS volume:
// the header, and the tracks summarised as runs of one layout (number of sectors and
// their sizes in record order), each with the first track of that layout.
json describe_fdi_image(const fdi::FdiImage& image) {
  json j;
  j["cylinders"] = image.cylinders;
  j["heads"] = image.heads;
  j["tracks"] = image.tracks.size();
  j["write_protected"] = image.write_protected;
  j["description"] = printable(ByteSpan(reinterpret_cast<const Byte*>(image.description.data()), image.description.size()));
  json layouts = json::array();
  // Each layout seen, with its place in the list, so that finding one takes the same
  // time however many there are.
  std::unordered_map<std::vector<std::size_t>, std::size_t, LayoutHash> seen;
  for (std::size_t t = 0; t < image.tracks.size(); ++t) {
    std::vector<std::size_t> sizes;
    for (const fdi::FdiSector& sector : image.tracks[t].sectors) sizes.push_back(sector.size());
    auto [known, added] = seen.try_emplace(sizes, layouts.size());
    if (!added) {
      json& layout = layouts[known->second];
      layout["tracks"] = layout["tracks"].get<std::size_t>() + 1;
      continue;
    }
    layouts.push_back({{"tracks", 1}, {"first_track", t}, {"sectors", sizes.size()}, {"sizes", sizes}});
  }
  j["layouts"] = layouts;
  return j;
}

// An FDI file: the image itself whenever its header and track records can be read, then
// its TR-DOS volume, or why none can be taken (with the reader's warnings about its
// sectors, which say what is missing, odd-sized or bad).
void describe_fdi(json& file, ByteSpan bytes) {
  auto read = fdi::read_fdi(bytes);
  if (!read) {
    file["error"] = read.error().detail;
    return;
  }
  file["fdi"] = describe_fdi_image(read->image);
  auto disk = fdi::read_fdi_disk(bytes);
  describe_disk(file, disk);
  if (disk) return;
  file["error"] = "no TR-DOS volume: " + disk.error().detail;
  for (const std::string& w : read->warnings) file["warnings"].push_back(w);
  for (const std::string& w : fdi::trdos_volume(read->image, bytes).warnings) file["warnings"].push_back(w);
}

// A TR-DOS file descriptor and its count of sectors, as a Hobeta header and an archive
// member both carry them.
json describe_file_id(const trdos::FileId& id, Byte sectors) {
  return json{{"name", printable(id.fname)}, {"type", type_letter(id.type)}, {"start", id.start},
              {"length", id.length}, {"sectors", sectors}};
}

void describe_hobeta(json& file, ByteSpan bytes) {
  auto header = hobeta::decode_header(bytes.first(hobeta::kHeaderSize));
  json h = describe_file_id(header, header.sectors);
  h["checksum"] = get_le16(bytes, hobeta::kChecksumOffset);
  h["checksum_good"] = hobeta::hobeta_checksum(bytes.first(15)) == get_le16(bytes, hobeta::kChecksumOffset);
  file["header"] = h;
  file["data_length"] = trdos::data_length(header.type, header.start, header.length);
}

void describe_archive(json& file, ByteSpan bytes) {
  describe_hobeta(file, bytes);
  const std::size_t length = std::min<std::size_t>(get_le16(bytes, hobeta::kLengthOffset),
                                                   bytes.size() - hobeta::kHeaderSize);
  ByteSpan stream = bytes.subspan(hobeta::kHeaderSize, length);
  json members = json::array();
  std::size_t position = 0;
  while (position + archive::kMemberHeaderSize <= stream.size()) {
    auto header = archive::decode_member_header(stream.subspan(position, archive::kMemberHeaderSize));
    json m = describe_file_id(header, header.sectors);
    m["packed_size"] = header.packed_size;
    m["method"] = header.method == archive::kMethodStored   ? "stored"
                  : header.method == archive::kMethodImplode ? "implode"
                                                             : "unknown";
    m["crc"] = header.crc;
    m["text"] = (header.flags & archive::kFlagText) != 0;
    position += archive::kMemberHeaderSize + header.packed_size;
    m["complete"] = position <= stream.size();
    members.push_back(m);
  }
  if (get_le16(bytes, hobeta::kLengthOffset) == archive::kFullVolumeLength)
    file["more_volumes"] = true;
  file["members"] = members;
}

}  // namespace

void describe_disk_image(json& file, Format format, ByteSpan bytes) {
  switch (format) {
    case Format::trd: describe_disk(file, trdos::read_trd(bytes)); break;
    case Format::scl: describe_disk(file, trdos::read_scl(bytes)); break;
    case Format::fdi: describe_fdi(file, bytes); break;
    case Format::hobeta: describe_hobeta(file, bytes); break;
    case Format::archive: describe_archive(file, bytes); break;
    default: break;
  }
}

}  // namespace zx::ferry
