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
// Bytes 0..12 are the TR-DOS file descriptor (trdos/file_record.h). Bytes 13 and 14 read
// as one 16-bit number are the body size in bytes.
//
// The data are the first N body bytes, N the descriptor's data length: length, or
// start + 4 for type 'B' (the program and its variables, then the BASIC trailer, as
// TR-DOS stores it).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "trdos/file_record.h"

namespace zx::hobeta {

constexpr std::size_t kHeaderSize = 17;

// The header begins with the file descriptor.
constexpr std::size_t kFileIdOffset = 0;
constexpr std::size_t kNameOffset = kFileIdOffset + trdos::kFileIdNameOffset;
constexpr std::size_t kTypeOffset = kFileIdOffset + trdos::kFileIdTypeOffset;
constexpr std::size_t kStartOffset = kFileIdOffset + trdos::kFileIdStartOffset;
constexpr std::size_t kLengthOffset = kFileIdOffset + trdos::kFileIdLengthOffset;
constexpr std::size_t kZeroOffset = kFileIdOffset + trdos::kFileIdSize;  // 13
constexpr std::size_t kSectorsOffset = 14;
constexpr std::size_t kChecksumOffset = 15;

// The descriptor and the sector count of the body.
struct HobetaHeader : trdos::FileId {
  Byte sectors = 0;
};

// The checksum over the first 15 header bytes.
std::uint16_t hobeta_checksum(ByteSpan first15);

// The 17 header bytes, checksum included.
std::array<Byte, kHeaderSize> encode_header(const HobetaHeader& header);
HobetaHeader decode_header(ByteSpan header17);

// A whole Hobeta file: the header (sectors from the data length N) and the data, zero-filled to the
// sector boundary. The first N bytes of data are used; when data holds fewer, the rest
// of the body is zeros too. N must be at most trdos::kMaxFileLength: no header describes more.
ByteVector make_hobeta_file(trdos::FileName fname, Byte type, std::uint16_t start,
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
// The sector field (bytes 13 and 14) holds the body size, file_size - 17. header holds
// at least 17 bytes.
bool sector_field_holds(ByteSpan header, std::uint64_t file_size);

// The Hobeta form of a file of 0 sectors (a length-0 file): the 17 header bytes alone,
// with a checksum that holds and a sector field of 0. The classic checks above refuse it
// (a body is 1 to 255 sectors); a reader that must read back every file written takes it.
bool is_header_only(ByteSpan file);

}  // namespace zx::hobeta
