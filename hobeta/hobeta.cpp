#include "hobeta/hobeta.h"

#include <algorithm>
#include <cassert>

namespace zx::hobeta {

std::uint16_t hobeta_checksum(ByteSpan first15) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kChecksumOffset; ++i) sum += first15[i];
  return static_cast<std::uint16_t>((257 * sum + 105) & 0xFFFF);
}

std::array<Byte, kHeaderSize> encode_header(const HobetaHeader& header) {
  std::array<Byte, kHeaderSize> bytes{};
  trdos::put_file_id(MutableByteSpan(bytes).subspan(kFileIdOffset), header);
  bytes[kZeroOffset] = 0;
  bytes[kSectorsOffset] = header.sectors;
  put_le16(bytes, kChecksumOffset, hobeta_checksum(bytes));
  return bytes;
}

HobetaHeader decode_header(ByteSpan header17) {
  HobetaHeader header;
  static_cast<trdos::FileId&>(header) = trdos::decode_file_id(header17.subspan(kFileIdOffset));
  header.sectors = header17[kSectorsOffset];
  return header;
}

ByteVector make_hobeta_file(trdos::FileName fname, Byte type, std::uint16_t start, std::uint16_t length,
                            ByteSpan data) {
  std::size_t n = trdos::data_length(type, start, length);
  assert(n <= trdos::kMaxFileLength);
  HobetaHeader header{{fname, type, start, length}, static_cast<Byte>(trdos::sector_count(n))};
  ByteVector file;
  append_bytes(file, encode_header(header));
  std::size_t used = std::min(n, data.size());
  append_bytes(file, data.first(used));
  file.resize(kHeaderSize + std::size_t{header.sectors} * trdos::kSectorSize, 0);
  return file;
}

HobetaCheck check_hobeta(ByteSpan header, std::uint64_t file_size) {
  if (file_size < kHeaderSize + trdos::kSectorSize || header.size() < kHeaderSize) return HobetaCheck::bad_size;
  std::uint64_t body = file_size - kHeaderSize - trdos::kSectorSize;
  if (body > trdos::kMaxFileLength || body % trdos::kSectorSize != 0) return HobetaCheck::bad_size;
  if (hobeta_checksum(header) != get_le16(header, kChecksumOffset)) return HobetaCheck::bad_checksum;
  if (!sector_field_holds(header, file_size)) return HobetaCheck::bad_sector_field;
  return HobetaCheck::valid;
}

bool sector_field_holds(ByteSpan header, std::uint64_t file_size) {
  return get_le16(header, kZeroOffset) == file_size - kHeaderSize;
}

bool is_header_only(ByteSpan file) {
  return file.size() == kHeaderSize && hobeta_checksum(file) == get_le16(file, kChecksumOffset) &&
         get_le16(file, kZeroOffset) == 0;
}

}  // namespace zx::hobeta
