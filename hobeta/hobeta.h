// Hobeta files: one TR-DOS file on a PC disk, a 17-byte header and whole sectors.
//
// Header (17 bytes):
//   0  fname     8 bytes  TR-DOS name, space-padded
//   8  type      8 bits   TR-DOS type letter ('B', 'C', 'Z', ...)
//   9  start     16 bits  code: load address; BASIC: length of program and variables
//   11 length    16 bits  code: data bytes; BASIC: program without variables
//   13 zero      8 bits   always 0
//   14 sectors   8 bits   256-byte sectors in the body
//   15 checksum  16 bits  (257 * sum(bytes 0..14) + 105) mod 65536
// Bytes 0..12 are the TR-DOS catalogue's 13-byte file descriptor. Bytes 13 and 14 read as
// one 16-bit number are the body size in bytes.
//
// The data are the first N body bytes: N = length, or start + 4 for type 'B' (the program
// and its variables, then 0x80 0xAA and the autostart line, as TR-DOS stores it).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/bytes.h"

namespace zx::hobeta {

constexpr std::size_t kHeaderSize = 17;
constexpr std::size_t kSectorSize = 256;
constexpr std::size_t kNameSize = 8;
constexpr std::size_t kMaxSectors = 255;
constexpr std::size_t kMaxDataLength = kMaxSectors * kSectorSize;  // 65280

constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kTypeOffset = 8;
constexpr std::size_t kStartOffset = 9;
constexpr std::size_t kLengthOffset = 11;
constexpr std::size_t kZeroOffset = 13;
constexpr std::size_t kSectorsOffset = 14;
constexpr std::size_t kChecksumOffset = 15;

// A BASIC program on a TR-DOS disk is followed by four bytes: 0x80, 0xAA and the
// autostart line, low byte first.
constexpr std::size_t kBasicTrailerSize = 4;

struct HobetaHeader {
  std::array<Byte, kNameSize> fname{};
  Byte type = 'C';
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  Byte sectors = 0;
};

// The name cut to 8 characters and padded with spaces.
std::array<Byte, kNameSize> hobeta_name(std::string_view name);

// The checksum over the first 15 header bytes.
std::uint16_t hobeta_checksum(ByteSpan first15);

// N: the count of data bytes the header describes.
std::size_t data_length(Byte type, std::uint16_t start, std::uint16_t length);
// ceil(n / 256); the caller keeps n within kMaxDataLength for a valid header.
std::size_t sectors_for(std::size_t n);

// The 17 header bytes, checksum included.
std::array<Byte, kHeaderSize> encode_header(const HobetaHeader& header);
HobetaHeader decode_header(ByteSpan header17);

// The four bytes that follow a BASIC program's data on disk.
std::array<Byte, kBasicTrailerSize> basic_trailer(std::uint16_t autostart_line);

// A whole Hobeta file: the header (sectors from N) and the data, zero-filled to the
// sector boundary. The first N bytes of data are used; when data holds fewer, the rest
// of the body is zeros too. N must be at most kMaxDataLength: no header describes more.
ByteVector make_hobeta_file(std::array<Byte, kNameSize> fname, Byte type, std::uint16_t start,
                            std::uint16_t length, ByteSpan data);

enum class HobetaCheck {
  valid,
  bad_size,         // not 17 + 256 * k with 1 <= k <= 255 (k = 256 fails the sector field)
  bad_checksum,
  bad_sector_field, // bytes 13 and 14 are not the body size
};

// The three checks of a reader, in their order: size, checksum, sector field.
// header holds the first 17 bytes of the file (when the file is that long); a shorter
// span never passes, so nothing beyond it is read.
HobetaCheck check_hobeta(ByteSpan header, std::uint64_t file_size);

}  // namespace zx::hobeta
