// The TR-DOS file as every format of the suite carries it: the 13-byte file descriptor,
// its name field and type letters, the four bytes that follow a BASIC program, and the
// sector geometry its length is counted in.
//
// A TRD catalogue entry, a Hobeta header and a Krattle member header all begin with the
// same descriptor; each format adds its own fields after it. A reader or writer of a new
// format that holds TR-DOS files builds on this record instead of laying it out again.
//
// File descriptor (13 bytes, 16-bit fields low byte first):
//   0   name    8 bytes  no terminator, padded (TR-DOS pads with spaces)
//   8   type    8 bits   'B' BASIC, 'C' code, 'D' data array; other letters are kept
//                        as they are ('#' streams, 'Z' archives)
//   9   start   16 bits  B: length of the program and its variables; C: load address
//   11  length  16 bits  B: length of the program without variables; else the bytes
//
// Data length: a BASIC file occupies start + 4 bytes on disk, the program and its
// variables followed by the trailer below; every other file occupies length bytes.
//
// Trailer: 4 bytes after the data of a BASIC program and of a data array. Only a BASIC
// file counts them in its data length. A BASIC program's trailer:
//   0   0x80           end of the variables
//   1   0xAA           marker
//   2   word           16 bits, the autostart line (a data array: its name in the high byte)
//
// Geometry: sectors of 256 bytes, 16 to a track. A file occupies whole sectors, at most
// 255 of them (the 8-bit sector count of every format that carries one), so no file is
// longer than 65280 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bytes.h"

namespace zx::trdos {

// ---- Geometry -------------------------------------------------------------------

constexpr std::size_t kSectorSize = 256;
constexpr std::size_t kSectorsPerTrack = 16;
constexpr std::size_t kTrackSize = kSectorSize * kSectorsPerTrack;  // 4096

// The largest file: 255 sectors, all an 8-bit sector count can hold.
constexpr std::size_t kMaxSectorsPerFile = 255;
constexpr std::size_t kMaxFileLength = kMaxSectorsPerFile * kSectorSize;  // 65280

// Sectors a file of this many bytes occupies: length div 256, one more for a remainder.
// Lengths above kMaxFileLength give 256 or more, which the 8-bit count cannot hold.
std::size_t sector_count(std::size_t length);

// ---- The file descriptor --------------------------------------------------------

constexpr std::size_t kNameSize = 8;
constexpr std::size_t kFileIdSize = 13;

constexpr std::size_t kFileIdNameOffset = 0;
constexpr std::size_t kFileIdTypeOffset = 8;
constexpr std::size_t kFileIdStartOffset = 9;
constexpr std::size_t kFileIdLengthOffset = 11;

// Type letters.
constexpr Byte kTypeBasic = 'B';
constexpr Byte kTypeCode = 'C';
constexpr Byte kTypeData = 'D';

using FileName = std::array<Byte, kNameSize>;

// The descriptor, decoded.
struct FileId {
  FileName fname{};
  Byte type = kTypeCode;
  std::uint16_t start = 0;
  std::uint16_t length = 0;
};

// Decodes the descriptor at the start of bytes, which must hold at least kFileIdSize.
FileId decode_file_id(ByteSpan bytes);
// Writes the descriptor into the first kFileIdSize bytes of bytes.
void put_file_id(MutableByteSpan bytes, const FileId& id);

// A name field from text: cut to 8 bytes, padded with pad (space or zero).
FileName make_name(std::string_view name, Byte pad = ' ');

// ---- The data and the trailer ---------------------------------------------------

constexpr std::size_t kTrailerSize = 4;
constexpr std::size_t kTrailerWordOffset = 2;
constexpr std::size_t kBasicTrailerSize = kTrailerSize;
constexpr Byte kBasicTrailerEndMark = 0x80;
constexpr Byte kBasicTrailerMarker = 0xAA;

// The bytes the file occupies: start + 4 for a BASIC file (no 16-bit wrap: 65535 gives
// 65539), length for every other type.
std::size_t data_length(Byte type, std::uint16_t start, std::uint16_t length);
std::size_t data_length(const FileId& id);

// The four bytes that follow a BASIC program's data on disk.
std::array<Byte, kBasicTrailerSize> basic_trailer(std::uint16_t autostart_line);

}  // namespace zx::trdos
