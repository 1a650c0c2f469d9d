#include "archive/krattle.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <libdeflate.h>

namespace zx::archive {

// ---------------------------------------------------------------------------------
// Member header and derived values

MemberHeader decode_member_header(ByteSpan header22) {
  MemberHeader header;
  static_cast<trdos::FileId&>(header) = trdos::decode_file_id(header22.subspan(kMemberFileIdOffset));
  header.sectors = header22[kMemberSectorsOffset];
  header.packed_size = get_le16(header22, kMemberPackedSizeOffset);
  header.crc = get_le32(header22, kMemberCrcOffset);
  header.method = header22[kMemberMethodOffset];
  header.flags = header22[kMemberFlagsOffset];
  return header;
}

std::array<Byte, kMemberHeaderSize> encode_member_header(const MemberHeader& header) {
  std::array<Byte, kMemberHeaderSize> bytes{};
  trdos::put_file_id(MutableByteSpan(bytes).subspan(kMemberFileIdOffset), header);
  bytes[kMemberSectorsOffset] = header.sectors;
  put_le16(bytes, kMemberPackedSizeOffset, header.packed_size);
  put_le32(bytes, kMemberCrcOffset, header.crc);
  bytes[kMemberMethodOffset] = header.method;
  bytes[kMemberFlagsOffset] = header.flags;
  return bytes;
}

std::uint32_t unpacked_size(const MemberHeader& header) {
  // The data length in 16-bit arithmetic: a BASIC start of 65532 or more wraps round.
  std::uint32_t size = static_cast<std::uint32_t>(trdos::data_length(header) & 0xFFFFu);
  std::uint32_t body = std::uint32_t{header.sectors} * trdos::kSectorSize;
  // The size must round up to the member's sectors; if not, the sectors decide.
  if (((size + 255u) & 0xFF00u) != body) size = body;
  return size;
}

std::string display_text(ByteSpan bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (Byte b : bytes) text.push_back(b < 0x20 || b >= 0x80 ? '?' : static_cast<char>(b));
  return text;
}

Member derive_member(const MemberHeader& header) {
  Member member;
  member.header = header;
  member.unpacked_size = unpacked_size(header);
  member.display_name = display_text(header.fname) + ' ' + display_text(ByteSpan(&header.type, 1));
  // The extracted file's Hobeta header carries the member's catalogue data unchanged.
  hobeta::HobetaHeader out{{header.fname, header.type, header.start, header.length}, header.sectors};
  member.output_header = hobeta::encode_header(out);
  member.body_size = std::size_t{header.sectors} * trdos::kSectorSize;
  return member;
}

// ---------------------------------------------------------------------------------
// CRC

// libdeflate's crc32 is the usual CRC-32: it starts from 0xFFFFFFFF and inverts the
// result. The member's check is the same register without the final inversion, so it is
// the complement. It takes a size_t length, so no piece is cut at 4 GiB, and it uses the
// processor's carry-less multiply where there is one.
std::uint32_t krattle_crc(ByteSpan data) { return ~libdeflate_crc32(0, data.data(), data.size()); }

bool crc_check(const Member& member, ByteSpan data) {
  std::size_t count = std::min<std::size_t>(member.unpacked_size, data.size());
  return krattle_crc(data.first(count)) == member.header.crc;
}

// ---------------------------------------------------------------------------------
// Listing

namespace {

// Tenths of a per cent saved: 1000 - packed * 1000 / unpacked, truncated toward zero;
// 0 for an unpacked size of 0.
// A member that grew gives a negative value, and both its parts print negative.
int ratio_tenths(std::int64_t unpacked, std::int64_t packed) {
  if (unpacked == 0) return 0;
  return static_cast<int>(1000 - (packed * 1000) / unpacked);
}

const char* method_label(Byte method) {
  switch (method) {
    case kMethodStored: return "Stored ";
    case kMethodImplode: return "Implode";
    default: return "Unknown";
  }
}

}  // namespace

std::string listing_heading() {
  return " Length   Method    Size    Ratio   CRC-32    Type      Name\n"
         "-------  --------  ------  ------  --------  ------  ----------\n";
}

std::string listing_row(const Member& member) {
  int r = ratio_tenths(member.unpacked_size, member.header.packed_size);
  char line[160];
  std::snprintf(line, sizeof line, " %6ld   %s  %6ld  %3d.%1d%%  %8lx  %s  %s\n", static_cast<long>(member.unpacked_size),
                method_label(member.header.method), static_cast<long>(member.header.packed_size), r / 10, r % 10,
                static_cast<unsigned long>(member.header.crc), member.is_text() ? " text " : "binary",
                member.display_name.c_str());
  return line;
}

void ListingTotals::add(const Member& member) {
  unpacked_ += member.unpacked_size;
  packed_ += member.header.packed_size;
  ++rows_;
}

std::string ListingTotals::line() const {
  int r = ratio_tenths(unpacked_, packed_);
  char line[200];
  std::snprintf(line, sizeof line,
                "-------            ------  ------                    ----------\n"
                " %6ld            %6ld  %3d.%1d%%                         %5d\n",
                static_cast<long>(unpacked_), static_cast<long>(packed_), r / 10, r % 10, rows_);
  return line;
}

// ---------------------------------------------------------------------------------
// Volume sources

LoadedVolume FileVolumes::load(const std::string& name, std::uint64_t max_size, ByteVector spare) {
  LoadedVolume volume;
  // The first volume is the one named, and may be a stream. A chain's later names are
  // made, not given, so a FIFO or a device under one of them would block the run or
  // never end: it is no Hobeta file.
  const bool named = std::exchange(first_, false);
  auto file = named ? platform::File::open_read(name) : platform::File::open_read_no_wait(name);
  if (!file) return volume;
  if (!named && !platform::is_regular(*file)) {
    volume.status = LoadedVolume::Status::unreadable;
    return volume;
  }
  // The volume is measured by reading it (a pipe or a device has no size to ask), at most
  // one byte past the largest size allowed: a longer one is refused by its size alone.
  // Whatever spare held is read over, and cut off past the bytes read.
  volume.bytes = std::move(spare);
  volume.bytes.resize(static_cast<std::size_t>(max_size) + 1);
  auto got = file->read_some(volume.bytes);
  if (!got) {
    volume.bytes.clear();
    volume.status = LoadedVolume::Status::unreadable;
    return volume;
  }
  volume.bytes.resize(*got);
  volume.size = *got;
  volume.status = LoadedVolume::Status::loaded;
  if (volume.size > max_size) volume.bytes.clear();
  return volume;
}

LoadedVolume MemoryVolumes::load(const std::string& name, std::uint64_t max_size, ByteVector /*spare*/) {
  LoadedVolume volume;
  auto it = files_.find(name);
  if (it == files_.end()) return volume;
  volume.status = LoadedVolume::Status::loaded;
  volume.size = it->second.size();
  if (volume.size <= max_size) volume.bytes = it->second;
  return volume;
}

// ---------------------------------------------------------------------------------
// The reader

namespace {

constexpr std::uint64_t kLargestVolume = hobeta::kHeaderSize + trdos::kSectorSize * 256;
constexpr Byte kVolumeMark[] = {'Z', 'I', 'P'};
constexpr Byte kLaterVolumeName[] = {'*', '*', '*', '*', '*', '*', '*', '*'};

}  // namespace

KrattleReader::KrattleReader(VolumeSource& source, std::string archive_name, VolumeMode mode,
                             MutableByteSpan packed_buffer)
    : source_(source),
      archive_name_(std::move(archive_name)),
      mode_(mode),
      packed_(packed_buffer) {}

ReadResult KrattleReader::open_volume() {
  volume_open_ = false;
  ByteVector spare = std::move(volume_);
  volume_.clear();
  bytes_left_ = 0;

  int index = mode_ == VolumeMode::single ? 0 : next_index_;
  if (mode_ == VolumeMode::multi) {
    if (next_index_ >= kMaxVolumes) return ReadResult::too_many_volumes;
    archive_name_.back() = static_cast<char>('0' + next_index_);
  }

  LoadedVolume loaded = source_.load(archive_name_, kLargestVolume, std::move(spare));
  if (loaded.status == LoadedVolume::Status::cannot_open) return ReadResult::cannot_open;
  // A volume that opens but cannot be read whole is no valid Hobeta file to us.
  if (loaded.status == LoadedVolume::Status::unreadable) return ReadResult::invalid_hobeta;

  // The Hobeta checks in their order: size, checksum, sector field.
  const std::uint64_t size = loaded.size;
  if (size < hobeta::kHeaderSize + trdos::kSectorSize || size > kLargestVolume) return ReadResult::invalid_hobeta;
  ByteSpan file = loaded.bytes;
  if (hobeta::check_hobeta(file.first(hobeta::kHeaderSize), size) != hobeta::HobetaCheck::valid) {
    return ReadResult::invalid_hobeta;
  }

  // The archive bytes must fill the body but its last sector.
  const std::uint64_t body = size - hobeta::kHeaderSize;
  const std::uint32_t length = get_le16(file, hobeta::kLengthOffset);
  if (length > body || body - length > 255) return ReadResult::not_krattle;
  if (!std::equal(std::begin(kVolumeMark), std::end(kVolumeMark), file.begin() + hobeta::kTypeOffset)) {
    return ReadResult::not_krattle;
  }
  if (index > 0 && !std::equal(std::begin(kLaterVolumeName), std::end(kLaterVolumeName), file.begin())) {
    return ReadResult::not_krattle;
  }
  if (index == 0) display_name_ = display_text(file.first(trdos::kNameSize));

  volume_ = std::move(loaded.bytes);
  volume_pos_ = hobeta::kHeaderSize;
  bytes_left_ = length;
  volume_open_ = true;
  if (mode_ == VolumeMode::multi) {
    ++next_index_;
    if (length != kFullVolumeLength) mode_ = VolumeMode::last;
  }
  return ReadResult::volume_opened;
}

ReadResult KrattleReader::read_archive(MutableByteSpan dest) {
  // Nothing asked, nothing to read: an empty member's data are there even at the
  // very end of the archive.
  if (dest.empty()) return ReadResult::done;
  if (!volume_open_) {
    ReadResult opened = open_volume();
    if (opened != ReadResult::volume_opened) return opened;
  }
  if (bytes_left_ == 0) {
    if (mode_ != VolumeMode::multi) return ReadResult::end;
    ReadResult opened = open_volume();
    if (opened == ReadResult::cannot_open) return ReadResult::end;  // the chain ends between members
    if (opened != ReadResult::volume_opened) return opened;
  }
  std::size_t at = 0;
  for (;;) {
    std::size_t m = std::min(bytes_left_, dest.size() - at);
    std::copy_n(volume_.begin() + static_cast<std::ptrdiff_t>(volume_pos_), m, dest.begin() + static_cast<std::ptrdiff_t>(at));
    volume_pos_ += m;
    bytes_left_ -= m;
    at += m;
    if (at == dest.size()) return ReadResult::done;
    if (mode_ != VolumeMode::multi) return ReadResult::unexpected_end;
    ReadResult opened = open_volume();
    if (opened == ReadResult::cannot_open) return ReadResult::missing_volume;
    if (opened != ReadResult::volume_opened) return opened;
  }
}

MutableByteSpan PackedBuffer::take(std::size_t size) {
  if (used_ > size) {
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(size), bytes_.begin() + static_cast<std::ptrdiff_t>(used_),
              Byte{0});
  }
  used_ = size;
  return bytes_.first(size);
}

ReadResult KrattleReader::next_member(Member& member) { return next_member(member, packed_); }

ReadResult KrattleReader::next_member(Member& member, PackedBuffer& packed) {
  std::array<Byte, kMemberHeaderSize> header_bytes{};
  ReadResult result = read_archive(header_bytes);
  if (result != ReadResult::done) return result;

  member = derive_member(decode_member_header(header_bytes));
  // Packed data larger than the packed buffer are refused, never written past it.
  if (member.header.packed_size > packed.size()) return ReadResult::unexpected_end;

  result = read_archive(packed.take(member.header.packed_size));
  // The archive ended right after the header: in a chain, the next volume is missing.
  if (result == ReadResult::end) {
    return mode_ == VolumeMode::multi ? ReadResult::missing_volume : ReadResult::unexpected_end;
  }
  return result;
}

}  // namespace zx::archive
