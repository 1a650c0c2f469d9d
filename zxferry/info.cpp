#include "zxferry/info.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/krattle.h"
#include "fdi/fdi_disk.h"
#include "hobeta/hobeta.h"
#include "tape/tap.h"
#include "tape/tzx.h"
#include "tape/tzx_describe.h"
#include "tape/tzx_generalized.h"
#include "trdos/volume.h"
#include "trdos/disk_files.h"
#include "zxferry/names.h"

namespace zx::ferry {

using nlohmann::json;

namespace {

// Spectrum and TR-DOS names as text: printable ASCII kept, every other byte as '?'.
std::string printable(ByteSpan bytes) {
  std::string text;
  for (Byte b : bytes) text.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?');
  return text;
}

const char* tape_type_name(Byte type) {
  switch (type) {
    case tape::kProgram: return "program";
    case tape::kNumberArray: return "number array";
    case tape::kCharacterArray: return "character array";
    case tape::kCode: return "code";
  }
  return "unknown";
}

// ---- Tapes ----

template <class T>
void put(json& b, const char* key, const std::optional<T>& value) {
  if (value) b[key] = *value;
}

void put_text(json& b, const char* key, const std::optional<ByteSpan>& value) {
  if (value) b[key] = printable(*value);
}

// The data of a block that carries a tape block: its fields, or why it is not decoded.
void describe_tzx_data(json& b, const tape::TzxBlock& block) {
  if (block.id != tape::kTzxGeneralized) {
    if (auto field = tape::tzx_data_field(block)) describe_tape_data(b, field->data);
    return;
  }
  auto decoded = tape::decode_generalized(block.body);
  b["decoded"] = decoded.ok();
  if (!decoded) {
    b["not_decoded_because"] = decoded.error();
    return;
  }
  b["zero_pulse"] = decoded->zero_pulse;
  b["one_pulse"] = decoded->one_pulse;
  describe_tape_data(b, decoded->bytes);
}

json describe_tzx_block(const tape::TzxBlock& block, std::size_t number) {
  json b;
  b["number"] = number;
  b["offset"] = tape::kTzxHeaderSize + block.offset;
  b["id"] = block.id;
  b["kind"] = tape::tzx_block_name(block.id);
  const tape::TzxBlockFields f = tape::tzx_block_fields(block);
  put(b, "pause", f.pause);
  put(b, "pulse_length", f.pulse_length);
  put(b, "pulses", f.pulses);
  put(b, "samples_bytes", f.samples_bytes);
  put(b, "length", f.length);
  put(b, "jump", f.jump);
  put(b, "repetitions", f.repetitions);
  put(b, "level", f.level);
  put(b, "seconds", f.seconds);
  put_text(b, "name", f.name);
  put_text(b, "text", f.text);
  put_text(b, "identification", f.identification);
  put(b, "calls", f.calls);
  if (f.selections) {
    b["selections"] = json::array();
    for (const tape::TzxSelection& s : *f.selections) b["selections"].push_back({{"jump", s.jump}, {"text", printable(s.text)}});
  }
  if (f.texts) {
    b["texts"] = json::array();
    for (const tape::TzxArchiveText& t : *f.texts) b["texts"].push_back({{"type", t.type}, {"text", printable(t.text)}});
  }
  switch (block.id) {
    case tape::kTzxStandardSpeed: case tape::kTzxTurboSpeed: case tape::kTzxPureData: case tape::kTzxGeneralized:
      describe_tzx_data(b, block);
      break;
  }
  return b;
}

void describe_tzx(json& file, ByteSpan bytes, BlockListing& listing) {
  auto header = tape::read_tzx_header(bytes);
  char revision[16];
  std::snprintf(revision, sizeof revision, "%d.%02d", header->major, header->minor);
  file["revision"] = revision;
  std::size_t count = 0;
  for (tape::TzxWalker walker(bytes.subspan(tape::kTzxHeaderSize)); walker.next();) ++count;
  listing.begin(file, count);
  tape::TzxWalker walker(bytes.subspan(tape::kTzxHeaderSize));
  std::size_t number = 0;
  while (auto block = walker.next()) listing.block(describe_tzx_block(*block, ++number));
}

// The blocks of a TAP file up to its end, blocks of length 0 included.
template <class Visit>
void walk_tap(ByteSpan bytes, Visit visit) {
  tape::TapWalker walker(bytes);
  while (auto block = walker.next()) visit(*block);
}

void describe_tap(json& file, ByteSpan bytes, BlockListing& listing) {
  std::size_t count = 0;
  walk_tap(bytes, [&](const auto&) { ++count; });
  listing.begin(file, count);
  std::size_t number = 0;
  walk_tap(bytes, [&](const auto& block) {
    json b;
    b["number"] = ++number;
    b["offset"] = block.offset;
    describe_tape_data(b, block.data);
    listing.block(b);
  });
}

// A listing that keeps the blocks, for a description held whole.
class KeptBlocks final : public BlockListing {
 public:
  void begin(const json&, std::size_t) override { used = true; }
  void block(const json& b) override { blocks.push_back(b); }
  bool used = false;
  json blocks = json::array();
};

// ---- TR-DOS files ----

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
  j["type"] = std::string(1, f.type >= 0x20 && f.type < 0x7F ? static_cast<char>(f.type) : '?');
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
  // Each layout seen, with its place in the list, so that finding one is a lookup.
  std::map<std::vector<std::size_t>, std::size_t> seen;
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

void describe_hobeta(json& file, ByteSpan bytes) {
  auto header = hobeta::decode_header(bytes.first(hobeta::kHeaderSize));
  json h;
  h["name"] = printable(header.fname);
  h["type"] = std::string(1, header.type >= 0x20 && header.type < 0x7F ? static_cast<char>(header.type) : '?');
  h["start"] = header.start;
  h["length"] = header.length;
  h["sectors"] = header.sectors;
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
    json m;
    m["name"] = printable(header.fname);
    m["type"] = std::string(1, header.type >= 0x20 && header.type < 0x7F ? static_cast<char>(header.type) : '?');
    m["start"] = header.start;
    m["length"] = header.length;
    m["sectors"] = header.sectors;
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

json describe_tape_header(ByteSpan data) {
  tape::TapeHeader h = tape::decode_tape_header(data.subspan(1));
  json j;
  j["type"] = tape_type_name(h.type);
  j["type_code"] = h.type;
  j["name"] = printable(h.name);
  j["length"] = h.length;
  j["param1"] = h.param1;
  j["param2"] = h.param2;
  if (h.type == tape::kProgram) {
    j["autostart"] = h.param1 < 0x8000 ? json(h.param1) : json(nullptr);
    j["program_length"] = h.param2;
  } else if (h.type == tape::kCode) {
    j["start"] = h.param1;
  } else if (h.type == tape::kNumberArray || h.type == tape::kCharacterArray) {
    j["variable"] = h.param1 >> 8;
  }
  return j;
}

void describe_tape_data(json& block, ByteSpan data) {
  block["data_length"] = data.size();
  if (data.empty()) return;
  block["flag"] = data[0];
  Byte x = 0;
  for (Byte b : data) x ^= b;
  block["checksum"] = data.size() < 2 ? "none" : x == 0 ? "good" : "bad";
  if (data[0] == tape::kFlagHeader && data.size() == tape::kHeaderBlockSize)
    block["header"] = describe_tape_header(data);
}

namespace {

// text with each byte that is not part of valid UTF-8 replaced by U+FFFD, or nothing
// when all of it is valid.
std::optional<std::string> replaced_invalid_utf8(std::string_view text) {
  std::string valid;
  bool replaced = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8_sequence_length(text.substr(i));
    if (length == 0) {
      valid += "\xEF\xBF\xBD";
      replaced = true;
      ++i;
      continue;
    }
    valid.append(text.substr(i, length));
    i += length;
  }
  if (!replaced) return std::nullopt;
  return valid;
}

std::string hex_bytes(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0F]);
  }
  return hex;
}

}  // namespace

void make_json_safe(json& value) {
  if (value.is_array()) {
    for (json& item : value) {
      if (!item.is_string()) {
        make_json_safe(item);
      } else if (auto valid = replaced_invalid_utf8(item.get_ref<const std::string&>())) {
        item = *valid;
      }
    }
    return;
  }
  if (!value.is_object()) return;
  std::vector<std::pair<std::string, std::string>> exact;  // key, bytes in hex
  for (auto& [key, item] : value.items()) {
    if (!item.is_string()) {
      make_json_safe(item);
      continue;
    }
    const std::string& text = item.get_ref<const std::string&>();
    if (auto valid = replaced_invalid_utf8(text)) {
      exact.emplace_back(key, hex_bytes(text));
      item = *valid;
    }
  }
  for (auto& [key, hex] : exact) value[key + "_bytes"] = hex;
}

json describe_unreadable(const std::string& path, const std::string& message) {
  return json{{"path", path}, {"recognised", false}, {"error", message}};
}

json describe_file(const std::string& path, ByteSpan bytes) {
  KeptBlocks kept;
  json file = describe_file(path, bytes, kept);
  if (kept.used) file["blocks"] = std::move(kept.blocks);
  return file;
}

json describe_file(const std::string& path, ByteSpan bytes, BlockListing& listing) {
  Identification id = identify(bytes, path);
  json file;
  file["path"] = path;
  file["size"] = bytes.size();
  file["recognised"] = id.recognised;
  if (!id.recognised) {
    if (id.best.sureness != Sureness::none) file["guess"] = format_name(id.best.format);
    file["why"] = id.best.reason;
    return file;
  }
  file["format"] = format_name(id.best.format);
  file["sureness"] = sureness_name(id.best.sureness);
  if (!id.best.reason.empty()) file["note"] = id.best.reason;
  if (id.by_extension) file["tie_broken_by_extension"] = true;
  json others = json::array();
  for (const Candidate& c : id.others)
    if (c.sureness >= Sureness::weak) others.push_back({{"format", format_name(c.format)}, {"sureness", sureness_name(c.sureness)}});
  if (!others.empty()) file["also_fits"] = others;
  switch (id.best.format) {
    case Format::tzx: describe_tzx(file, bytes, listing); break;
    case Format::tap: describe_tap(file, bytes, listing); break;
    case Format::trd: describe_disk(file, trdos::read_trd(bytes)); break;
    case Format::scl: describe_disk(file, trdos::read_scl(bytes)); break;
    case Format::fdi: describe_fdi(file, bytes); break;
    case Format::hobeta: describe_hobeta(file, bytes); break;
    case Format::archive: describe_archive(file, bytes); break;
    default: describe_picture(file, id.best.format, bytes); break;
  }
  return file;
}

}  // namespace zx::ferry
