// Little-endian field access on byte spans, and a bounds-checked reading cursor.
//
// Every format of the suite stores its numbers low byte first. Records are read and
// written field by field through these helpers at named offsets, never by laying a
// struct over the bytes, so alignment and host byte order never matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zx {

using Byte = std::uint8_t;
using ByteSpan = std::span<const Byte>;
using MutableByteSpan = std::span<Byte>;
using ByteVector = std::vector<Byte>;

// Readers. The caller guarantees offset + width <= bytes.size(); debug builds assert it.
std::uint16_t get_le16(ByteSpan bytes, std::size_t offset);
std::uint32_t get_le24(ByteSpan bytes, std::size_t offset);
std::uint32_t get_le32(ByteSpan bytes, std::size_t offset);

// Writers: store the low 16, 24 or 32 bits of value.
void put_le16(MutableByteSpan bytes, std::size_t offset, std::uint32_t value);
void put_le24(MutableByteSpan bytes, std::size_t offset, std::uint32_t value);
void put_le32(MutableByteSpan bytes, std::size_t offset, std::uint32_t value);

// Appenders for building byte images in order.
void append_le16(ByteVector& out, std::uint32_t value);
void append_le24(ByteVector& out, std::uint32_t value);
void append_le32(ByteVector& out, std::uint32_t value);
void append_bytes(ByteVector& out, ByteSpan bytes);
void append_text(ByteVector& out, std::string_view text);

// A fixed-width text field, as tape headers and TR-DOS descriptors hold their names:
// the first field.size() bytes of text, the rest of the field filled with pad.
void put_padded_text(MutableByteSpan field, std::string_view text, Byte pad);

// The bytes of a text, for comparisons and fixtures.
inline ByteSpan as_bytes(std::string_view text) {
  return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

// A forward cursor over a byte span. Every read says whether the bytes were there:
// a read that would pass the end returns nothing and leaves the cursor where it was.
class ByteReader {
 public:
  explicit ByteReader(ByteSpan bytes) : bytes_(bytes) {}

  std::size_t position() const { return position_; }
  std::size_t remaining() const { return bytes_.size() - position_; }
  bool at_end() const { return position_ >= bytes_.size(); }
  bool has(std::size_t count) const { return count <= remaining(); }

  std::optional<std::uint8_t> u8();
  std::optional<std::uint16_t> le16();
  std::optional<std::uint32_t> le24();
  std::optional<std::uint32_t> le32();
  // The next count bytes, or nothing when fewer remain.
  std::optional<ByteSpan> take(std::size_t count);
  // Moves past count bytes; false (and no move) when fewer remain.
  bool skip(std::size_t count);

 private:
  ByteSpan bytes_;
  std::size_t position_ = 0;
};

}  // namespace zx
