#include "trdos/to_tape.h"

#include <algorithm>

#include "platform/memory.h"

namespace zx::trdos {

std::size_t tape_data_size(const DirEntry& entry) {
  return entry.d.type == kTypeBasic ? entry.d.start : entry.d.length;
}

bool is_headerless(const DirEntry& entry, const ExtractOptions& options) {
  return entry.d.type == kTypeCode && entry.d.start <= kLastHeaderlessStart && options.discern_headerless;
}

bool takes_trailer(const DirEntry& entry) { return entry.d.type == kTypeBasic || entry.d.type == kTypeData; }

tape::TapeHeader tape_header_for(const DirEntry& entry, ByteSpan trailer, const ExtractOptions& options) {
  tape::TapeHeader header;
  // The name as a C string copy would leave it: zeros from the first zero byte on.
  header.name.fill(' ');
  bool ended = false;
  for (std::size_t i = 0; i < kNameSize; ++i) {
    ended = ended || entry.d.fname[i] == 0;
    header.name[i] = ended ? Byte{0} : entry.d.fname[i];
  }
  header.length = static_cast<std::uint16_t>(tape_data_size(entry));
  header.param1 = entry.d.start;
  header.param2 = entry.d.length;

  if (takes_trailer(entry)) {
    std::uint16_t word = get_le16(trailer, kTrailerWordOffset);
    bool none = word == 0 || (entry.d.type == kTypeBasic && !options.basic_autostart);
    header.param1 = none ? kNoAutostart : word;
  }
  if (entry.d.type == kTypeBasic) {
    header.type = tape::kProgram;
  } else if (entry.d.type == kTypeData) {
    header.type = header.param1 <= kLastNumberArrayParam ? tape::kNumberArray : tape::kCharacterArray;
  } else {
    header.type = tape::kCode;
  }
  return header;
}

ByteVector tap_blocks_for(const DirEntry& entry, ByteSpan data, ByteSpan trailer, const ExtractOptions& options) {
  ByteVector out;
  out.reserve(tape::kHeaderRecordSize + data.size() + 4);
  if (is_headerless(entry, options)) {
    tape::append_tap_block(out, static_cast<Byte>(entry.d.start % 256), data);
  } else {
    tape::append_tap_header_block(out, tape_header_for(entry, trailer, options));
    tape::append_tap_block(out, tape::kFlagData, data);
  }
  return out;
}

std::string display_name(const FileName& fname) {
  auto end = std::find(fname.begin(), fname.end(), Byte{0});
  return std::string(fname.begin(), end);
}

namespace {

bool kept_in_tap_name(Byte b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '[' || b == ']' ||
         b == '^' || b == '_' || b == '`';
}

}  // namespace

std::string separate_tap_name(const FileName& fname) {
  std::string name;
  for (Byte b : fname) name.push_back(kept_in_tap_name(b) ? static_cast<char>(b) : '_');
  return name + ".tap";
}

// ---- Walking a volume ----------------------------------------------------------

namespace {

// Holds a file's data buffer against the memory budget for as long as it lives.
class DataBuffer {
 public:
  explicit DataBuffer(std::size_t size) : size_(size), reserved_(platform::reserve_memory(size)) {
    if (reserved_) bytes_.resize(size);
  }
  ~DataBuffer() {
    if (reserved_) platform::release_memory(size_);
  }
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;
  bool ok() const { return reserved_; }
  MutableByteSpan bytes() { return bytes_; }

 private:
  std::size_t size_;
  bool reserved_;
  ByteVector bytes_;
};

ExtractStatus extract_entry(Volume& volume, std::size_t n, ExtractSink& sink, const ExtractOptions& options) {
  std::array<Byte, kEntrySize> raw{};
  if (!volume.read_exact_at(Volume::entry_offset(n), raw)) return fail(ExtractError::read_failed);
  const DirEntry entry = decode_entry(raw);
  ZX_TRY(sink.begin_entry(entry));

  const std::uint64_t at = Volume::sector_offset(entry.sec, entry.trk);
  const std::size_t size = tape_data_size(entry);
  DataBuffer data(size);
  if (!data.ok()) return fail(ExtractError::out_of_memory);
  if (!volume.read_exact_at(at, data.bytes())) return fail(ExtractError::read_failed);

  std::array<Byte, kTrailerSize> trailer{};
  if (!is_headerless(entry, options) && takes_trailer(entry)) {
    if (!volume.read_exact_at(at + size, trailer)) return fail(ExtractError::read_failed);
  }
  // A block's length word counts the flag and checksum too, so 65533 data bytes is the
  // most one block holds; a longer file would get a length word that wrapped round.
  if (size > tape::kMaxBlockPayload) return fail(ExtractError::too_long_for_tape);

  ByteVector blocks = tap_blocks_for(entry, data.bytes(), trailer, options);
  ZX_TRY(sink.write_blocks(blocks));
  return sink.end_entry(entry);
}

}  // namespace

ExtractStatus extract_volume(Volume& volume, ExtractSink& sink, const ExtractOptions& options) {
  // fsec to idtrdos: the 7 bytes a reader needs. A shorter image is no TR-DOS volume.
  std::array<Byte, kSysInfoSize> raw{};
  auto got = volume.read_at(kSysInfoOffset, raw);
  if (!got) return fail(ExtractError::read_failed);
  if (*got <= kSysIdOffset) return fail(ExtractError::not_trdos);
  const SysInfo info = decode_sys_info(raw);
  if (info.idtrdos != kTrdosId) return fail(ExtractError::not_trdos);

  const std::size_t count = std::min<std::size_t>(info.files, kCatalogueEntries);
  for (std::size_t n = 0; n < count; ++n) {
    ZX_TRY(extract_entry(volume, n, sink, options));
  }
  return {};
}

}  // namespace zx::trdos
