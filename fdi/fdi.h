// The suite's FDI disk images: an FDI header area copied from a template, followed by
// a whole TR-DOS volume in TRD order.
//
// File layout (674688 bytes):
//   0      .. 13      FDI header (below)
//   14     .. 19327   the rest of the header area: track headers, description text,
//                     whatever the template holds; never read or written after the copy
//   19328  .. 674687  the data area: 160 logical tracks of 16 sectors of 256 bytes,
//                     logical track t = 2 * cylinder + head, exactly a TRD image
//
// FDI header (14 bytes, 16-bit fields little-endian):
//   0   signature        3 bytes  "FDI"
//   3   write protect    8 bits   from the template
//   4   cylinders        16 bits  80
//   6   heads            16 bits  2
//   8   text offset      16 bits  offset of the zero-terminated description text
//   10  data offset      16 bits  19328
//   12  extra length     16 bits  length of additional header information
//
// After the header (and any additional header information) come the track headers,
// one per logical track in order:
//   track header (7 bytes):  0 data offset of the track from the data area (32 bits),
//                            4 zero (16 bits), 6 sector count (8 bits)
//   sector entry (7 bytes, one per sector, right after its track header):
//                            0 cylinder, 1 head, 2 sector number, 3 size code
//                            (128 << code bytes), 4 flags (bit n: CRC good at
//                            128 << n bytes), 5 offset of the sector within the
//                            track's data (16 bits)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/file.h"
#include "trdos/volume.h"

namespace zx::fdi {

constexpr std::size_t kHeaderSize = 14;
constexpr std::size_t kSignatureOffset = 0;
constexpr std::size_t kSignatureSize = 3;
constexpr std::size_t kWriteProtectOffset = 3;
constexpr std::size_t kCylindersOffset = 4;
constexpr std::size_t kHeadsOffset = 6;
constexpr std::size_t kTextOffsetOffset = 8;
constexpr std::size_t kDataOffsetOffset = 10;
constexpr std::size_t kExtraLengthOffset = 12;

constexpr std::size_t kTrackHeaderSize = 7;
constexpr std::size_t kTrackDataOffset = 0;
constexpr std::size_t kTrackReservedOffset = 4;
constexpr std::size_t kTrackSectorCountOffset = 6;

constexpr std::size_t kSectorEntrySize = 7;
constexpr std::size_t kSectorCylinderOffset = 0;
constexpr std::size_t kSectorHeadOffset = 1;
constexpr std::size_t kSectorNumberOffset = 2;
constexpr std::size_t kSectorSizeCodeOffset = 3;
constexpr std::size_t kSectorFlagsOffset = 4;
constexpr std::size_t kSectorDataOffset = 5;

constexpr Byte kSizeCode256 = 1;       // 128 << 1
constexpr Byte kFlagCrcGood256 = 0x02; // bit 1: the data CRC is good for 256 bytes

// The one shape the suite makes and accepts: 80 cylinders of two heads, each track the
// TR-DOS geometry of 16 sectors of 256 bytes (trdos/file_record.h).
constexpr std::uint16_t kCylinders = 80;
constexpr std::uint16_t kHeads = 2;
constexpr std::size_t kLogicalTracks = std::size_t{kCylinders} * kHeads;       // 160
constexpr std::size_t kVolumeSize = kLogicalTracks * trdos::kTrackSize;        // 655360
constexpr std::uint32_t kImageBase = 19328;                                    // 0x4B80
static_assert(kImageBase == trdos::kFdiImageBase && kVolumeSize == trdos::kVolumeSize);
constexpr std::size_t kImageSize = kImageBase + kVolumeSize;                   // 674688

enum class HeaderCheck {
  accepted,
  too_short,        // fewer than 14 bytes
  bad_signature,
  bad_cylinders,
  bad_heads,
  bad_data_offset,
};

// Checks the first bytes of a file (up to 14 are looked at) for the suite's shape:
// "FDI", 80 cylinders, 2 heads, data at 19328. The other fields are not examined, nor
// the track headers: the data area is taken to be in TRD order.
HeaderCheck check_header(ByteSpan first_bytes);

// A failed transfer while building an image, and which file it was on.
struct ImageError {
  enum class File { template_file, image } file = File::image;
  platform::IoError io;
};
using ImageStatus = Status<ImageError>;

// Copies the whole template, from its first byte to its end, to the same positions at
// the start of the image. A short template leaves the image's bytes after it as they
// were; a long one reaches into the data area.
ImageStatus merge_file(platform::File& template_file, platform::File& image);

// The header templates, one per creating program, looked up as platform/templates.h says
// (the current directory first).
constexpr std::string_view kHaskonTemplate = "haskon.hdr";
constexpr std::string_view kCorvaneTemplate = "corvane.hdr";
constexpr std::string_view kLurvenTemplate = "lurven.hdr";

// An image ready for use, and whether this run created it.
struct OpenedImage {
  platform::File file;
  bool created = false;
};

struct OpenImageFailure {
  enum class Kind {
    create_failed,     // the image can be neither opened nor created
    template_missing,  // no image exists and the template cannot be found or opened: nothing was created
    transfer,          // a read or write failed while the new image was built; see transfer
  } kind = Kind::create_failed;
  ImageError transfer;
};

// Opens an existing image for reading and writing, as it is: its header is never looked
// at. When there is none, creates it as a new image: 674688 zero bytes, the template
// (found by its name, opened read-only) copied to its start, then the empty TR-DOS volume
// at 19328 (the zero catalogue track and the system information of a new volume, label
// "From IBM"). A new image whose building fails is removed again.
Result<OpenedImage, OpenImageFailure> open_or_create_image(const std::string& path, const std::string& template_name);

// The catalogue name of an imported DOS file: its name lower-cased (A-Z only), the first
// 8 bytes of it with the dot and extension, padded with pad where it is shorter
// (GAME.BIN gives "game.bin", LONGNAME.TXT "longname", READ.ME "read.me").
trdos::FileName import_name(std::string_view dos_name, Byte pad);

// Adds data to the volume of an open image as a code file (start 0, length the byte
// count) named import_name(dos_name, pad). Entries of the same name and type are marked
// deleted. Data longer than 65280 bytes are refused as too_long and not written.
Result<trdos::AddedFile, trdos::AddFailure> from_msd(platform::File& image, std::string_view dos_name, Byte pad,
                                                     ByteSpan data);

}  // namespace zx::fdi
