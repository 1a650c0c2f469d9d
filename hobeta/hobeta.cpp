#include "hobeta/hobeta.h"

#include <algorithm>
#include <cassert>

namespace zx::hobeta {

std::array<Byte, kNameSize> hobeta_name(std::string_view name) {
  std::array<Byte, kNameSize> field;
  field.fill(' ');
  std::size_t count = std::min(name.size(), kNameSize);
  for (std::size_t i = 0; i < count; ++i) field[i] = static_cast<Byte>(name[i]);
  return field;
}

std::uint16_t hobeta_checksum(ByteSpan first15) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kChecksumOffset; ++i) sum += first15[i];
  return static_cast<std::uint16_t>((257 * sum + 105) & 0xFFFF);
}

std::size_t data_length(Byte type, std::uint16_t start, std::uint16_t length) {
  return type == 'B' ? std::size_t{start} + 4 : std::size_t{length};
}

std::size_t sectors_for(std::size_t n) { return (n + kSectorSize - 1) / kSectorSize; }

std::array<Byte, kHeaderSize> encode_header(const HobetaHeader& header) {
  std::array<Byte, kHeaderSize> bytes{};
  std::copy(header.fname.begin(), header.fname.end(), bytes.begin() + kNameOffset);
  bytes[kTypeOffset] = header.type;
  put_le16(bytes, kStartOffset, header.start);
  put_le16(bytes, kLengthOffset, header.length);
  bytes[kZeroOffset] = 0;
  bytes[kSectorsOffset] = header.sectors;
  put_le16(bytes, kChecksumOffset, hobeta_checksum(bytes));
  return bytes;
}

HobetaHeader decode_header(ByteSpan header17) {
  HobetaHeader header;
  std::copy_n(header17.begin() + kNameOffset, kNameSize, header.fname.begin());
  header.type = header17[kTypeOffset];
  header.start = get_le16(header17, kStartOffset);
  header.length = get_le16(header17, kLengthOffset);
  header.sectors = header17[kSectorsOffset];
  return header;
}

std::array<Byte, kBasicTrailerSize> basic_trailer(std::uint16_t autostart_line) {
  std::array<Byte, kBasicTrailerSize> trailer{0x80, 0xAA, 0, 0};
  put_le16(trailer, 2, autostart_line);
  return trailer;
}

ByteVector make_hobeta_file(std::array<Byte, kNameSize> fname, Byte type, std::uint16_t start,
                            std::uint16_t length, ByteSpan data) {
  std::size_t n = data_length(type, start, length);
  assert(n <= kMaxDataLength);
  HobetaHeader header{fname, type, start, length, static_cast<Byte>(sectors_for(n))};
  ByteVector file;
  append_bytes(file, encode_header(header));
  std::size_t used = std::min(n, data.size());
  append_bytes(file, data.first(used));
  file.resize(kHeaderSize + std::size_t{header.sectors} * kSectorSize, 0);
  return file;
}

HobetaCheck check_hobeta(ByteSpan header, std::uint64_t file_size) {
  if (file_size < kHeaderSize + kSectorSize || header.size() < kHeaderSize) return HobetaCheck::bad_size;
  std::uint64_t body = file_size - kHeaderSize - kSectorSize;
  if (body > kMaxDataLength || body % kSectorSize != 0) return HobetaCheck::bad_size;
  if (hobeta_checksum(header) != get_le16(header, kChecksumOffset)) return HobetaCheck::bad_checksum;
  if (get_le16(header, kZeroOffset) != file_size - kHeaderSize) return HobetaCheck::bad_sector_field;
  return HobetaCheck::valid;
}

}  // namespace zx::hobeta
