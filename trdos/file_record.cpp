#include "trdos/file_record.h"

#include <algorithm>

namespace zx::trdos {

std::size_t sector_count(std::size_t length) { return length / kSectorSize + (length % kSectorSize != 0 ? 1 : 0); }

FileId decode_file_id(ByteSpan bytes) {
  FileId id;
  std::copy_n(bytes.begin() + kFileIdNameOffset, kNameSize, id.fname.begin());
  id.type = bytes[kFileIdTypeOffset];
  id.start = get_le16(bytes, kFileIdStartOffset);
  id.length = get_le16(bytes, kFileIdLengthOffset);
  return id;
}

void put_file_id(MutableByteSpan bytes, const FileId& id) {
  std::copy(id.fname.begin(), id.fname.end(), bytes.begin() + kFileIdNameOffset);
  bytes[kFileIdTypeOffset] = id.type;
  put_le16(bytes, kFileIdStartOffset, id.start);
  put_le16(bytes, kFileIdLengthOffset, id.length);
}

FileName make_name(std::string_view name, Byte pad) {
  FileName field;
  put_padded_text(field, name, pad);
  return field;
}

std::size_t data_length(Byte type, std::uint16_t start, std::uint16_t length) {
  return type == kTypeBasic ? std::size_t{start} + kBasicTrailerSize : std::size_t{length};
}

std::size_t data_length(const FileId& id) { return data_length(id.type, id.start, id.length); }

std::array<Byte, kBasicTrailerSize> basic_trailer(std::uint16_t autostart_line) {
  std::array<Byte, kBasicTrailerSize> trailer{kBasicTrailerEndMark, kBasicTrailerMarker, 0, 0};
  put_le16(trailer, kTrailerWordOffset, autostart_line);
  return trailer;
}

}  // namespace zx::trdos
