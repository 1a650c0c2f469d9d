#include "common/bytes.h"

#include <algorithm>
#include <cassert>

namespace zx {

std::uint16_t get_le16(ByteSpan bytes, std::size_t offset) {
  assert(offset + 2 <= bytes.size());
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t get_le24(ByteSpan bytes, std::size_t offset) {
  assert(offset + 3 <= bytes.size());
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16;
}

std::uint32_t get_le32(ByteSpan bytes, std::size_t offset) {
  assert(offset + 4 <= bytes.size());
  return get_le24(bytes, offset) | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void put_le16(MutableByteSpan bytes, std::size_t offset, std::uint32_t value) {
  assert(offset + 2 <= bytes.size());
  bytes[offset] = static_cast<Byte>(value & 0xFF);
  bytes[offset + 1] = static_cast<Byte>((value >> 8) & 0xFF);
}

void put_le24(MutableByteSpan bytes, std::size_t offset, std::uint32_t value) {
  assert(offset + 3 <= bytes.size());
  put_le16(bytes, offset, value);
  bytes[offset + 2] = static_cast<Byte>((value >> 16) & 0xFF);
}

void put_le32(MutableByteSpan bytes, std::size_t offset, std::uint32_t value) {
  assert(offset + 4 <= bytes.size());
  put_le24(bytes, offset, value);
  bytes[offset + 3] = static_cast<Byte>((value >> 24) & 0xFF);
}

void append_le16(ByteVector& out, std::uint32_t value) {
  out.push_back(static_cast<Byte>(value & 0xFF));
  out.push_back(static_cast<Byte>((value >> 8) & 0xFF));
}

void append_le24(ByteVector& out, std::uint32_t value) {
  append_le16(out, value);
  out.push_back(static_cast<Byte>((value >> 16) & 0xFF));
}

void append_le32(ByteVector& out, std::uint32_t value) {
  append_le24(out, value);
  out.push_back(static_cast<Byte>((value >> 24) & 0xFF));
}

void append_bytes(ByteVector& out, ByteSpan bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void append_text(ByteVector& out, std::string_view text) { append_bytes(out, as_bytes(text)); }

void put_padded_text(MutableByteSpan field, std::string_view text, Byte pad) {
  std::size_t count = std::min(text.size(), field.size());
  for (std::size_t i = 0; i < count; ++i) field[i] = static_cast<Byte>(text[i]);
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(count), field.end(), pad);
}

std::optional<std::uint8_t> ByteReader::u8() {
  if (!has(1)) return std::nullopt;
  return bytes_[position_++];
}

std::optional<std::uint16_t> ByteReader::le16() {
  if (!has(2)) return std::nullopt;
  auto value = get_le16(bytes_, position_);
  position_ += 2;
  return value;
}

std::optional<std::uint32_t> ByteReader::le24() {
  if (!has(3)) return std::nullopt;
  auto value = get_le24(bytes_, position_);
  position_ += 3;
  return value;
}

std::optional<std::uint32_t> ByteReader::le32() {
  if (!has(4)) return std::nullopt;
  auto value = get_le32(bytes_, position_);
  position_ += 4;
  return value;
}

std::optional<ByteSpan> ByteReader::take(std::size_t count) {
  if (!has(count)) return std::nullopt;
  auto slice = bytes_.subspan(position_, count);
  position_ += count;
  return slice;
}

bool ByteReader::skip(std::size_t count) {
  if (!has(count)) return false;
  position_ += count;
  return true;
}

}  // namespace zx
