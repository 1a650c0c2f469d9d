// TR-DOS files as values and the disk forms that carry them: TRD and SCL images, a disk
// in memory with its catalogue edits, and the mapping between TR-DOS files and tape blocks.
//
// A DiskFile is one catalogue entry with the bytes of its sectors; a Disk is the geometry,
// the label and the files in catalogue order. Readers turn an image into a Disk and say in
// warnings what they had to take on trust; writers lay the files out again from track 1,
// sector 0, one after another in catalogue order, as TR-DOS itself places them.
//
// The catalogue entry, the system information and the geometry are those of
// trdos/volume.h (the 16-byte entry, the 31-byte record at byte 2273, 16 sectors of 256
// bytes to a track, logical track t = side t mod 2 of cylinder t div 2).
//
// Bytes of a file on disk:
//   'B'  start bytes (program and variables), then the trailer 0x80 0xAA and the
//        autostart line (16 bits; TR-DOS writes 0 when there is none)
//   'D'  length bytes, then a trailer whose last word holds the array's name byte high
//   else length bytes
// The rest of the last sector has no meaning; writers fill it with zeros.
//
// SCL image (every number little-endian):
//   0        signature   8 bytes  "SINCLAIR"
//   8        count       8 bits   files
//   9        headers     count * 14 bytes: the 13-byte file descriptor (name, type,
//                                  start, length) and the sector count
//   9+14n    data        the sectors of each file in header order, 256 bytes each
//   end-4    checksum    32 bits  sum of every byte before it
// There is no label, no geometry and no deleted file in an SCL image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/recognition.h"
#include "common/bytes.h"
#include "common/result.h"
#include "tape/tap.h"
#include "trdos/to_tape.h"
#include "trdos/volume.h"

namespace zx::trdos {

// Full sentences naming the place (file name, block number, sector); the caller prefixes
// the input's name.
using Warnings = std::vector<std::string>;

// ---- The model ------------------------------------------------------------------

constexpr std::size_t kSystemTrackSectors = kSectorsPerTrack;  // track 0 holds no file data
constexpr Byte kTrailerMark0 = 0x80;
constexpr Byte kTrailerMark1 = 0xAA;

// Where a file's first sector is: logical track and sector (0-15).
struct SectorPlace {
  Byte track = 1;
  Byte sector = 0;
};

struct DiskFile {
  FileName name{};  // the 8 name bytes as stored; a deleted file's first byte is 0x01
  Byte type = kTypeCode;
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  Byte sectors = 0;  // the catalogue's sector count
  // The bytes of its sectors: at most sectors * 256; fewer means zeros follow. Readers
  // give all sectors * 256 bytes; builders give the exact bytes (data and trailer).
  ByteVector bytes;
  bool deleted = false;
  // Where a reader found it (for listings); writers place files anew.
  SectorPlace place{};
};

struct Disk {
  Byte disk_type = kDiskType80x2;  // 0x16 80x2, 0x17 40x2, 0x18 80x1, 0x19 40x1
  std::array<Byte, kLabelSize> label{};
  std::vector<DiskFile> files;  // catalogue order, deleted files included
  // The sectors of the image the disk was read from (a TRD image, the volume inside an
  // FDI image), at least the geometry's size, so that writing the disk again copies every
  // sector: data in free sectors, the catalogue after its end mark, the system sector's
  // spare bytes. The catalogue edits below change it in place, as TR-DOS does. Empty for
  // a disk made of files (an SCL image, a tape, Hobeta files): writers then lay it out.
  ByteVector volume;
  // The whole FDI file the volume came from (its header fields, description text and
  // track records are written again around the volume); empty for every other source.
  ByteVector container;
};

// The disk type codes TR-DOS knows.
bool is_known_disk_type(Byte disk_type);
// The code for a geometry (cylinders 40 or 80, sides 1 or 2); nothing for any other.
std::optional<Byte> disk_type_for(int cylinders, int sides);
// Sectors of the whole disk (cylinders * sides * 16) and of its image in bytes.
std::size_t disk_sectors(const Disk& disk);
// Sectors taken by the files, deleted ones included.
std::size_t used_sectors(const Disk& disk);
// Sectors left after track 0 and every file; 0 when the files overfill the disk.
std::size_t free_sectors(const Disk& disk);
std::size_t deleted_files(const Disk& disk);

// A new, empty disk: geometry by its code, label padded with spaces to 8 bytes.
Disk new_disk(Byte disk_type, std::string_view label = "        ");

// Count of bytes that go on tape: start for 'B', length for any other type.
std::size_t data_size(const DiskFile& file);
// The first data_size bytes (zeros where bytes holds fewer).
ByteVector data_bytes(const DiskFile& file);
// The 4 trailer bytes after the data ('B' and 'D'), zeros where bytes holds fewer.
std::array<Byte, kTrailerSize> trailer_bytes(const DiskFile& file);
// 'B': the trailer's autostart word (0 and values from 0x8000 up mean none).
std::uint16_t basic_autostart(const DiskFile& file);
// The catalogue entry of the file with its sectors placed at place.
DirEntry entry_of(const DiskFile& file, SectorPlace place);
// The name for messages: 8 bytes, trailing spaces dropped, other bytes below 0x20 or
// from 0x7F up as '?'; a deleted file shows its stored first byte as '?'.
std::string shown_name(const DiskFile& file);

// Builders. Names are cut to 8 bytes and padded with spaces (make_name). The two
// builders below keep at most 65280 bytes (with the trailer, for BASIC): a caller that
// must not lose bytes checks the size first, or uses make_file, which refuses.
// A code file of these bytes at this load address.
DiskFile make_code_file(std::string_view name, std::uint16_t start, ByteSpan bytes);
// A BASIC program: program_and_variables bytes, of which program_length are the program;
// autostart line (0x8000 or more for none, stored as 0).
DiskFile make_basic_file(std::string_view name, ByteSpan program_and_variables, std::uint16_t program_length,
                         std::uint16_t autostart);
// A file of any type letter from its descriptor fields and exact bytes (data and any
// trailer); sectors from the byte count. Refused (nothing) above 65280 bytes.
std::optional<DiskFile> make_file(const FileName& name, Byte type, std::uint16_t start, std::uint16_t length,
                                  ByteSpan bytes);

// ---- Errors and recognition -----------------------------------------------------

enum class DiskErrorKind {
  not_recognised,  // no signature, a wrong identification byte, an unknown disk type
  truncated,       // the bytes end before a record that must be there
  inconsistent,    // the records contradict each other (counts, checksum, sizes)
  too_big,         // a file longer than 255 sectors
  catalogue_full,  // a 129th file (an SCL holds at most 255)
  disk_full,       // more sectors than the geometry holds
  not_found,       // no file of that name
};

struct DiskError {
  DiskErrorKind kind = DiskErrorKind::not_recognised;
  std::string detail;  // what exactly, in words ("the checksum is 0x1234, the bytes sum to 0x1235")
};

// A reader's result: the disk and what it had to take on trust.
struct DiskRead {
  Disk disk;
  Warnings warnings;
  // The system information as stored (TRD and FDI images; an SCL image has none), for
  // listings: its free count and first free sector may differ from what the files give.
  std::optional<SysInfo> system;
};

// A writer's result: the image and what the form could not hold.
struct DiskWrite {
  ByteVector bytes;
  Warnings warnings;
};

// ---- TRD ------------------------------------------------------------------------

// How sure the bytes are a TRD image: identification 0x10, a known disk type, a size
// that fits the geometry, file count and deleted count matching the catalogue, entries
// inside the disk, free space and first free sector agreeing with the files.
Recognition recognise_trd(ByteSpan image);

// Reads a TRD image. Needs the system sector (at least 2304 bytes) and identification
// 0x10. A disk type none of the four is a warning, and the geometry is then the smallest
// that holds the image (two sides first). An image shorter than its geometry reads as if
// its missing sectors were zeros, with a warning that lists them and the files they hold.
// The catalogue is entries 0 to files - 1: a free entry before that ends it, and entries
// in use after them are not read (the count decides, as for the suite's readers); both
// are warnings.
Result<DiskRead, DiskError> read_trd(ByteSpan image);

// The image of a disk read from one (Disk::volume): those sectors, byte for byte,
// as long as its catalogue and files are the volume's (the edits below keep them so).
// Otherwise the whole image of the disk's geometry: catalogue, system information (first
// free sector, disk type, files, free sectors, 0x10, nine spaces, deleted files, label)
// and the files one after another from track 1, sector 0.
Result<ByteVector, DiskError> write_trd(const Disk& disk);
// Whether the disk's volume holds its catalogue and files as they are (write_trd then
// copies it).
bool volume_matches(const Disk& disk);

// ---- SCL ------------------------------------------------------------------------

constexpr std::string_view kSclSignature = "SINCLAIR";
constexpr std::size_t kSclSignatureSize = 8;
constexpr std::size_t kSclCountOffset = 8;
constexpr std::size_t kSclHeadersOffset = 9;
constexpr std::size_t kSclHeaderSize = 14;
constexpr std::size_t kSclHeaderSectorsOffset = 13;
constexpr std::size_t kSclChecksumSize = 4;
constexpr std::size_t kSclMaxFiles = 255;

Recognition recognise_scl(ByteSpan image);
// Reads an SCL image into an 80-cylinder two-sided disk with a blank label. A checksum
// that does not match, or bytes after it, are warnings; missing data are an error.
Result<DiskRead, DiskError> read_scl(ByteSpan image);
// Writes the files that are not deleted (each deleted one named in a warning). More
// than 255 files is catalogue_full. An SCL image has no free sectors, label or system
// sector: of a disk read from an image, the bytes that only those held (nonzero bytes in
// free sectors and after the catalogue's end, a label) are named in a warning.
Result<DiskWrite, DiskError> write_scl(const Disk& disk);

// ---- Catalogue edits on a disk in memory ----------------------------------------

// Appends a file at the end of the catalogue. Refused when the catalogue has 128 entries
// (catalogue_full), the file needs more sectors than are free (disk_full) or its bytes do
// not fit its sector count (too_big); the disk is then unchanged. On a disk read from an
// image, as TR-DOS writes a file: its sectors go to the first free sector the system
// sector names, its entry into the free slot, and the system sector's first free sector,
// file count and free count change; no other byte of the volume does.
Status<DiskError> add_file(Disk& disk, DiskFile file);
// Indexes of the files that are not deleted and whose name (cut and padded as make_name
// does) equals name, in catalogue order.
std::vector<std::size_t> find_files(const Disk& disk, std::string_view name);
// Marks a file deleted, as TR-DOS erases: the first name byte becomes 0x01 and the
// sectors stay taken. On a disk read from an image that byte and the system sector's
// deleted count are all that change.
void remove_file(Disk& disk, std::size_t index);
// TR-DOS's MOVE: the deleted files leave the catalogue, the files after them move down
// (entries and sectors) and their sectors become free. Returns the count removed. On a
// disk read from an image the data area is rewritten: the sectors after the last file
// keep what they held (as after TR-DOS's MOVE), the freed catalogue entries become free
// ones, and track 0's other bytes stay.
std::size_t compact(Disk& disk);

// ---- Tape blocks ----------------------------------------------------------------

// Tape files to TR-DOS files. A header (flag 0x00, 17 bytes) and the data block after it
// (flag 0xFF) become one file:
//   program          'B': start = header length, length = param2, bytes = data, 0x80
//                    0xAA, autostart (param1 when below 0x8000, else 0; line 0 cannot
//                    be kept, since 0 there means none, and is warned about)
//   number array     'D': start = param1, length = header length, trailer 00 00 and
//   character array       param1 (the array's name byte high), as trdos/to_tape.h reads it
//                    back; an array of more than 65276 bytes has no room for the trailer
//                    in 255 sectors and keeps its name in the start field only (a warning)
//   code             'C': start = param1, length = header length
// A block whose checksum is bad or missing is carried with a warning: the disk keeps no
// checksum, and the block comes back with a correct one.
// The name is the header's first 8 name bytes; a cut that loses characters, and two
// files of one name and type, are warned about. Any other block (headerless data, a
// custom flag, a header whose data block is missing) becomes a code file whose start is
// its flag, so that it comes back as the same headerless block; it is named "blockN"
// (N its number in the source tape, or its place in the list when it has none, as
// warnings number blocks too). A block longer than 65280 bytes (a disk file's most) is
// left out with a warning. A header type above 3 is carried as code with a warning. A
// block of length 0 has no flag to load at and is left out with a warning. A header
// field that would come back from the file different is named: a code or array
// header's param2 other than its length (the catalogue keeps only start and length), a
// program's param1 above 0x8000 (stored as 0, it comes back as 0x8000), an array whose
// type its name byte in param1 contradicts.
struct TapeFiles {
  std::vector<DiskFile> files;
  Warnings warnings;
};
TapeFiles files_from_tape(const std::vector<tape::TapeBlock>& blocks);

// A TR-DOS file as the TAP bytes of its blocks (length word, flag, body, checksum each),
// by the rules of trdos/to_tape.h: a code file at start up to 256 becomes one headerless
// block with flag start mod 256 (when options.discern_headerless), everything else a
// header and a data block. Files with more data than one block holds give nothing and a
// warning. What a tape cannot carry is warned about, naming the file: a type letter
// other than B, C, D and # (it goes as code), and whole sectors after the data (and the
// trailer of 'B' and 'D') that the file's sector count holds but its length leaves out.
// An array whose trailer word is 0 takes its type and name from the start field, which
// holds the tape header's param1. tape::read_tap_blocks views the result as blocks.
ByteVector tap_from_file(const DiskFile& file, const ExtractOptions& options, Warnings& warnings);
// Every file of the disk in catalogue order; deleted files only when include_deleted.
ByteVector tap_from_disk(const Disk& disk, const ExtractOptions& options, bool include_deleted, Warnings& warnings);

}  // namespace zx::trdos
