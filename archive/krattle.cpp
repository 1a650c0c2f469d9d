#include "archive/krattle.h"

#include <algorithm>
#include <cstdio>

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace {

// zlib's crc32 is the usual CRC-32: it starts from 0xFFFFFFFF and inverts the result.
// The member's check is the same register without the final inversion, so zlib
// continues a register r when it is given ~r and its result is inverted again.
// crc32_z takes a size_t length, so no piece is cut at 4 GiB.
std::uint32_t crc_bytes(std::uint32_t reg, const Byte* data, std::size_t size) {
  return ~static_cast<std::uint32_t>(crc32_z(static_cast<uLong>(~reg), data, size));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZX_CRC_FOLDING 1

inline __m128i load(const Byte* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// One lane carried 128 bits (or 512, with the other constants) forward onto the next.
[[gnu::target("pclmul,sse4.1")]] inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), _mm_clmulepi64_si128(lane, k, 0x00)), next);
}

// The register over whole 16-byte blocks with carry-less multiplication: four 128-bit
// lanes are folded forward 512 bits at a time, then into one lane, then reduced to 32
// bits (Barrett). This is the method and these are the constants of Intel's paper "Fast
// CRC Computation for Generic Polynomials Using PCLMULQDQ Instruction" for the
// reflected polynomial 0xEDB88320, as zlib's derivatives use them. size: at least 64,
// a multiple of 16.
[[gnu::target("pclmul,sse4.1")]] std::uint32_t crc_folded(std::uint32_t reg, const Byte* data, std::size_t size) {
  alignas(16) static constexpr std::uint64_t kFold512[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static constexpr std::uint64_t kFold128[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static constexpr std::uint64_t kFold64[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static constexpr std::uint64_t kBarrett[] = {0x01db710641, 0x01f7011641};
  __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x2 = load(data + 16);
  __m128i x3 = load(data + 32);
  __m128i x4 = load(data + 48);
  data += 64;
  size -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold512));
  for (; size >= 64; data += 64, size -= 64) {
    x1 = fold(x1, k, load(data));
    x2 = fold(x2, k, load(data + 16));
    x3 = fold(x3, k, load(data + 32));
    x4 = fold(x4, k, load(data + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  for (; size >= 16; data += 16, size -= 16) x1 = fold(x1, k, load(data));

  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2);
  // 64 bits to 32.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool can_fold() {
  static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return available;
}
#endif

}  // namespace

std::uint32_t krattle_crc(ByteSpan data) {
  std::uint32_t reg = 0xFFFFFFFFu;
  const Byte* at = data.data();
  std::size_t size = data.size();
#ifdef ZX_CRC_FOLDING
  if (size >= 64 && can_fold()) {
    const std::size_t blocks = size & ~std::size_t{15};
    reg = crc_folded(reg, at, blocks);
    at += blocks;
    size -= blocks;
  }
#endif
  return crc_bytes(reg, at, size);
}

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

LoadedVolume FileVolumes::load(const std::string& name, std::uint64_t max_size) {
  LoadedVolume volume;
  auto file = platform::File::open_read(name);
  if (!file) return volume;
  // The volume is measured by reading it (a pipe or a device has no size to ask), at most
  // one byte past the largest size allowed: a longer one is refused by its size alone.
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

LoadedVolume MemoryVolumes::load(const std::string& name, std::uint64_t max_size) {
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
      packed_(packed_buffer),
      packed_used_(packed_buffer.size()) {}  // the caller's bytes: all cleared before the first member

ReadResult KrattleReader::open_volume() {
  volume_open_ = false;
  volume_.clear();
  bytes_left_ = 0;

  int index = mode_ == VolumeMode::single ? 0 : next_index_;
  if (mode_ == VolumeMode::multi) {
    if (next_index_ >= kMaxVolumes) return ReadResult::too_many_volumes;
    archive_name_.back() = static_cast<char>('0' + next_index_);
  }

  LoadedVolume loaded = source_.load(archive_name_, kLargestVolume);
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

ReadResult KrattleReader::next_member(Member& member) {
  std::array<Byte, kMemberHeaderSize> header_bytes{};
  ReadResult result = read_archive(header_bytes);
  if (result != ReadResult::done) return result;

  member = derive_member(decode_member_header(header_bytes));
  // Packed data larger than the packed buffer are refused, never written past it.
  if (member.header.packed_size > packed_.size()) return ReadResult::unexpected_end;

  // No bytes of an earlier member stay behind the new one's data. Nothing but the
  // members' data is ever written into the buffer, and each member's only into its first
  // packed_size bytes, so past packed_used_ the buffer is already clear.
  const std::size_t size = member.header.packed_size;
  if (packed_used_ > size) {
    std::fill(packed_.begin() + static_cast<std::ptrdiff_t>(size),
              packed_.begin() + static_cast<std::ptrdiff_t>(packed_used_), Byte{0});
  }
  packed_used_ = size;
  result = read_archive(packed_.first(size));
  // The archive ended right after the header: in a chain, the next volume is missing.
  if (result == ReadResult::end) {
    return mode_ == VolumeMode::multi ? ReadResult::missing_volume : ReadResult::unexpected_end;
  }
  return result;
}

}  // namespace zx::archive
