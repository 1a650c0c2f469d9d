// FDI images of any maker: the general reader that follows the header and every track
// and sector record, the TR-DOS volume taken from them, and the writer of the suite's
// layout for every TR-DOS geometry.
//
// File layout (16- and 32-bit numbers little-endian):
//   0   signature      3 bytes  "FDI"
//   3   write protect  8 bits   nonzero: protected
//   4   cylinders      16 bits
//   6   heads          16 bits
//   8   text offset    16 bits  the zero-terminated description text
//   10  data offset    16 bits  where the sector data begin
//   12  extra length   16 bits  bytes of additional header information after byte 14
//   14  extra          extra length bytes
//   then cylinders * heads track records in the order cylinder 0 head 0, cylinder 0
//   head 1, ..., each a track header and its sector records:
//     track header (7):  0 track data offset from the data offset (32 bits),
//                        4 reserved (16 bits), 6 sector count (8 bits)
//     sector record (7): 0 cylinder, 1 head, 2 sector number, 3 size code (128 << code
//                        bytes), 4 flags (bit n, n 0-5: CRC good at 128 << n bytes;
//                        bit 7: deleted data mark), 5 offset in the track data (16 bits)
// A sector's bytes lie at data offset + track data offset + sector offset. Nothing in
// the format keeps the records, the text and the data from overlapping or from being
// out of order; the reader checks only that every byte it takes is in the file.
//
// The TR-DOS volume is logical track t = cylinder * heads + head, and in it the 256-byte
// sectors numbered 1 to 16, found by their records' sector numbers in any order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/recognition.h"
#include "common/bytes.h"
#include "common/result.h"
#include "fdi/fdi.h"
#include "trdos/disk_files.h"

namespace zx::fdi {

using trdos::kSectorSize;
using trdos::kSectorsPerTrack;
using trdos::kTrackSize;

constexpr Byte kFlagDeletedData = 0x80;
constexpr Byte kCrcFlagsMask = 0x3F;
constexpr Byte kLargestSizeCode = 6;  // 8192 bytes; larger codes are refused
constexpr std::size_t kTrackDescriptionSize = kTrackHeaderSize + kSectorsPerTrack * kSectorEntrySize;  // 119
// In the suite's layout the description text follows the track records and the data
// start this many bytes after the text offset (19054 + 274 = 19328 for 80 x 2).
constexpr std::size_t kTextRoom = 274;
constexpr std::size_t kMaxVolumeTracks = 256;  // a TR-DOS track byte names 0-255
constexpr std::string_view kDefaultDescription = "FDI image made by zxferry";

struct FdiSector {
  Byte cylinder = 0;
  Byte head = 0;
  Byte number = 0;     // as recorded (TR-DOS: 1-16)
  Byte size_code = 0;  // 128 << size_code bytes
  Byte flags = 0;
  std::size_t file_offset = 0;  // of its first byte in the file
  std::size_t available = 0;    // of its bytes in the file (fewer when the file ends early)
  std::size_t size() const { return std::size_t{128} << size_code; }
  bool crc_good() const { return (flags & kCrcFlagsMask) != 0 && (flags & (Byte{1} << size_code)) != 0; }
  bool deleted_data() const { return (flags & kFlagDeletedData) != 0; }
};

struct FdiTrack {
  std::uint32_t data_offset = 0;   // from the image's data offset
  std::vector<FdiSector> sectors;  // in record order
};

struct FdiImage {
  bool write_protected = false;
  std::uint16_t cylinders = 0;
  std::uint16_t heads = 0;
  std::uint16_t text_offset = 0;
  std::uint16_t data_offset = 0;
  ByteVector extra;              // the additional header information
  std::string description;       // the text up to its zero byte (or the end of the file)
  std::vector<FdiTrack> tracks;  // cylinders * heads, logical order
};

struct FdiRead {
  FdiImage image;
  trdos::Warnings warnings;  // text not terminated, and the like
};

// How sure the bytes are an FDI image: the signature, then a header and track records
// that lie in the file, sectors whose data are in the file.
Recognition recognise_fdi(ByteSpan file);

// Reads the header and every track and sector record. Errors: no signature
// (not_recognised), a header or a record past the end of the file (truncated), a size
// code above 6 (inconsistent). Sector data that run past the end of the file are a
// warning: the bytes that are there count (FdiSector::available).
Result<FdiRead, trdos::DiskError> read_fdi(ByteSpan file);

// The TR-DOS volume of an image: cylinders * heads tracks of 16 sectors of 256 bytes,
// sector s + 1 at s * 256 within track t's 4096 bytes. Sectors missing, of another size,
// flagged with a bad CRC or with deleted data are named in warnings (per track, numbers
// listed). A missing sector reads as zeros, and so do the bytes of a sector past the end
// of the file; a bad or deleted one reads as recorded; one of another size gives its
// first 256 bytes (zeros after a shorter one). Records of numbers other than 1-16 are
// named too, and a track without any of 1-16 gets one warning. Of two records of one
// number the first is taken. A run of whole tracks past the end of the file gets one
// warning. Tracks from 256 on are not read (a warning): no TR-DOS track byte names them.
struct VolumeBytes {
  ByteVector trd;
  trdos::Warnings warnings;
};
VolumeBytes trdos_volume(const FdiImage& image, ByteSpan file);

// Why an image cannot hold a TR-DOS volume, when its first track already shows it (a
// copy-protected or foreign disk): "track 0 holds one 1024-byte sector numbered 9 and
// none of the 256-byte sectors 1 to 16 in which TR-DOS keeps its catalogue ...", or that
// track 0 lacks the 256-byte sector 9 in which TR-DOS describes the disk; each ends by
// saying that no file can be read from it. Empty when track 0 has what TR-DOS needs.
std::string volume_problem(const FdiImage& image);

// The sectors of one track in words, grouped by size in record order: "one 1024-byte
// sector numbered 9", "16 256-byte sectors numbered 1, 2, ..., 16", "no sectors".
std::string sectors_text(const FdiTrack& track);

// Reads an FDI file's TR-DOS disk: read_fdi, trdos_volume and trdos::read_trd, all the
// warnings together. When no TR-DOS volume can be read and track 0 shows why, the error
// says that (volume_problem); a sector 9 without the TR-DOS identification is named by
// its track, sector and byte.
Result<trdos::DiskRead, trdos::DiskError> read_fdi_disk(ByteSpan file);

// An FDI image in the suite's layout around a TR-DOS volume. The geometry is that of
// disk_type (cylinders * sides tracks); the volume's bytes are copied into the data area
// and zero-filled up to the geometry's size (a longer volume is an error). Track records
// as the suite's templates hold them: data at t * 4096, 16 sectors numbered 1-16 of 256
// bytes, CRC good, head byte 0, at (number - 1) * 256; the text at 14 + tracks * 119,
// the data kTextRoom bytes later. An 80 x 2 image made with the description
// "FDI image made by zxferry haskon" is byte for byte the suite's FDI template.
Result<ByteVector, trdos::DiskError> write_fdi(ByteSpan volume, Byte disk_type,
                                               std::string_view description = kDefaultDescription);
// The same for a disk in memory (trdos::write_trd first).
Result<ByteVector, trdos::DiskError> write_fdi_disk(const trdos::Disk& disk,
                                                    std::string_view description = kDefaultDescription);

}  // namespace zx::fdi
