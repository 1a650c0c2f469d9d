#include "archive/tests/krattle_builder.h"

#include <algorithm>

namespace zx::archive::testkit {

namespace {

MemberHeader header_for(std::string_view name, Byte type, std::size_t size, bool text) {
  MemberHeader header;
  header.fname = trdos::make_name(name);
  header.type = type;
  if (type == 'B') {
    header.start = static_cast<std::uint16_t>(size >= 4 ? size - 4 : 0);
    header.length = header.start;
  } else {
    header.start = 32768;
    header.length = static_cast<std::uint16_t>(size);
  }
  header.sectors = static_cast<Byte>(trdos::sector_count(size));
  header.flags = text ? kFlagText : 0;
  return header;
}

}  // namespace

MemberSpec stored_member(std::string_view name, Byte type, ByteSpan data, bool text) {
  MemberSpec member{header_for(name, type, data.size(), text), ByteVector(data.begin(), data.end())};
  member.header.method = kMethodStored;
  member.header.packed_size = static_cast<std::uint16_t>(data.size());
  member.header.crc = krattle_crc(data);
  return member;
}

MemberSpec imploded_member(std::string_view name, Byte type, ByteSpan data, bool text, Matching matching) {
  MemberSpec member{header_for(name, type, data.size(), text), {}};
  ImplodeConfig config = choose_configuration(text, static_cast<std::uint32_t>(data.size()));
  member.packed = implode(data, config, matching);
  member.header.method = kMethodImplode;
  member.header.packed_size = static_cast<std::uint16_t>(member.packed.size());
  member.header.crc = krattle_crc(data);
  return member;
}

ByteVector member_bytes(const MemberSpec& member) {
  ByteVector bytes;
  append_bytes(bytes, encode_member_header(member.header));
  append_bytes(bytes, member.packed);
  return bytes;
}

ByteVector archive_stream(const std::vector<MemberSpec>& members) {
  ByteVector stream;
  for (const MemberSpec& member : members) append_bytes(stream, member_bytes(member));
  return stream;
}

ByteVector krattle_volume(std::string_view fname, ByteSpan archive_bytes) {
  constexpr std::uint16_t kStartIP = 'I' | ('P' << 8);
  return hobeta::make_hobeta_file(trdos::make_name(fname), 'Z', kStartIP,
                                  static_cast<std::uint16_t>(archive_bytes.size()), archive_bytes);
}

void set_volume_field(ByteVector& volume, std::size_t offset, Byte value) {
  volume.at(offset) = value;
  put_le16(volume, hobeta::kChecksumOffset, hobeta::hobeta_checksum(volume));
}

ByteVector single_volume_archive(std::string_view name, ByteSpan stream) { return krattle_volume(name, stream); }

std::vector<ByteVector> multi_volume_archive(std::string_view name, ByteSpan stream) {
  std::vector<ByteVector> volumes;
  for (std::size_t at = 0; at < stream.size(); at += kFullVolumeLength) {
    std::size_t count = std::min<std::size_t>(kFullVolumeLength, stream.size() - at);
    volumes.push_back(krattle_volume(volumes.empty() ? name : "********", stream.subspan(at, count)));
  }
  return volumes;
}

}  // namespace zx::archive::testkit
