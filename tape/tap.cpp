#include "tape/tap.h"

#include <algorithm>
#include <cassert>

namespace zx::tape {

std::array<Byte, kTapeNameSize> tape_name(std::string_view name) {
  std::array<Byte, kTapeNameSize> field;
  put_padded_text(field, name, ' ');
  return field;
}

TapeHeader make_tape_header(Byte type, std::string_view name, std::uint16_t length, std::uint16_t param1,
                            std::uint16_t param2) {
  TapeHeader header;
  header.type = type;
  header.name = tape_name(name);
  header.length = length;
  header.param1 = param1;
  header.param2 = param2;
  return header;
}

std::array<Byte, kTapeHeaderSize> encode_tape_header(const TapeHeader& header) {
  std::array<Byte, kTapeHeaderSize> body{};
  body[kHeaderTypeOffset] = header.type;
  std::copy(header.name.begin(), header.name.end(), body.begin() + kHeaderNameOffset);
  put_le16(body, kHeaderLengthOffset, header.length);
  put_le16(body, kHeaderParam1Offset, header.param1);
  put_le16(body, kHeaderParam2Offset, header.param2);
  return body;
}

TapeHeader decode_tape_header(ByteSpan body) {
  TapeHeader header;
  header.type = body[kHeaderTypeOffset];
  std::copy_n(body.begin() + kHeaderNameOffset, kTapeNameSize, header.name.begin());
  header.length = get_le16(body, kHeaderLengthOffset);
  header.param1 = get_le16(body, kHeaderParam1Offset);
  header.param2 = get_le16(body, kHeaderParam2Offset);
  return header;
}

Byte tap_checksum(Byte flag, ByteSpan body) {
  TapChecksum sum(flag);
  sum.add(body);
  return sum.value();
}

std::array<Byte, kTapPrefixSize> tap_block_prefix(std::size_t payload_size, Byte flag) {
  std::array<Byte, kTapPrefixSize> prefix{};
  put_le16(prefix, 0, static_cast<std::uint32_t>((payload_size + 2) & 0xFFFF));
  prefix[2] = flag;
  return prefix;
}

void append_tap_block(ByteVector& out, Byte flag, ByteSpan body) {
  assert(body.size() <= kMaxBlockPayload);
  append_bytes(out, tap_block_prefix(body.size(), flag));
  append_bytes(out, body);
  out.push_back(tap_checksum(flag, body));
}

void append_tap_header_block(ByteVector& out, const TapeHeader& header) {
  append_tap_block(out, kFlagHeader, encode_tape_header(header));
}

std::optional<Byte> TapeBlock::flag() const {
  if (data.empty()) return std::nullopt;
  return data[0];
}

ByteSpan TapeBlock::body() const {
  if (data.size() < 2) return {};
  return data.subspan(1, data.size() - 2);
}

bool tap_checksum_ok(ByteSpan block_data) {
  Byte sum = 0;
  for (Byte b : block_data) sum ^= b;
  return sum == 0;
}

std::optional<TapeBlock> TapWalker::next() {
  const TapStreamBlock block = reader_.next_in_memory();
  switch (block.kind) {
    case TapStreamBlock::Kind::block:
      position_ = static_cast<std::size_t>(block.offset) + 2 + block.length;
      return TapeBlock{++count_, static_cast<std::size_t>(block.offset), block.data};
    case TapStreamBlock::Kind::truncated:
      truncated_ = true;
      truncated_offset_ = static_cast<std::size_t>(block.offset);
      return std::nullopt;
    case TapStreamBlock::Kind::end:
    case TapStreamBlock::Kind::head:
      break;
  }
  return std::nullopt;
}

}  // namespace zx::tape
