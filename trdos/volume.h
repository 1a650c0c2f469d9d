// TR-DOS volumes: the catalogue, the system information and the rules for reading a
// volume, creating an empty one and adding files to it.
//
// A TRD file is a TR-DOS diskette's 256-byte sectors in logical order, with no header.
// The same volume lives inside the suite's FDI images, 19328 bytes into the file. A
// Volume is an open file plus that offset (image_base); every offset below counts from it.
//
// Geometry: 16 sectors of 256 bytes to a track (4096 bytes). Logical track t of a
// two-sided disk is side t mod 2 of cylinder t div 2. Image sector s is diskette sector
// s + 1. Sector (trk, sec) lies at trk * 4096 + sec * 256, so the sectors of a volume
// follow one another in logical order and a file's sectors are one contiguous run.
//
// Logical track 0:
//   bytes    0-2047  the catalogue: 128 entries of 16 bytes, entry n at 16 * n
//   bytes 2048-2303  the system sector; bytes 0xE1-0xFF of it (2273-2303) are the
//                    system information
//   bytes 2304-4095  unused, zero in every new volume
// File data begin at logical track 1, sector 0.
//
// Catalogue entry (16 bytes, DirEntry):
//   0  fname   8 bytes  no terminator; first byte 0x00 ends the catalogue, 0x01 marks
//                       a deleted file (its slot and sectors stay taken)
//   8  type    8 bits   'B' BASIC, 'C' code, 'D' data array, anything else as is
//   9  start   16 bits  B: program length with variables; C: load address
//   11 length  16 bits  B: program without variables; otherwise the byte count
//   13 sex     8 bits   sectors the file occupies
//   14 sec     8 bits   first sector (0-15)
//   15 trk     8 bits   logical track of the first sector
// Bytes 0-12 are the TR-DOS file descriptor (FileId, trdos/file_record.h).
//
// System information (31 bytes at 2273, sector bytes 0xE1-0xFF, SysInfo):
//   0  fsec      8 bits   first free sector
//   1  ftrk      8 bits   first free logical track
//   2  sides     8 bits   disk type: bit 0 set 40 cylinders (else 80), bit 2 set two sides
//   3  files     8 bits   catalogue entries in use, deleted ones included
//   4  space     16 bits  free sectors
//   6  idtrdos   8 bits   0x10 on every TR-DOS volume
//   7  zero0     16 bits
//   9  nine      9 bytes  spaces
//   18 zero1     8 bits
//   19 delfiles  8 bits   deleted files
//   20 label     8 bytes  disk label, no terminator
//   28 zero2     3 bytes
// The short form is the first 24 bytes of it: a writer that takes that form never
// interprets bytes 6-23 and writes back what it read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "trdos/file_record.h"
#include "platform/file.h"

namespace zx::trdos {

// Geometry (the sector and track sizes are the TR-DOS file's, in file_record.h).
constexpr std::size_t kLogicalTracks = 160;                         // 80 cylinders, two sides
constexpr std::size_t kVolumeSectors = kLogicalTracks * kSectorsPerTrack;  // 2560
constexpr std::size_t kVolumeSize = kVolumeSectors * kSectorSize;          // 655360, a new volume
// The furthest position a track byte can name: sectors up to track 255, sector 15.
constexpr std::size_t kAddressableSectors = 256 * kSectorsPerTrack;

// Where a volume starts in its file.
constexpr std::uint64_t kTrdImageBase = 0;
constexpr std::uint64_t kFdiImageBase = 19328;

// The catalogue.
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kCatalogueEntries = 128;
constexpr std::size_t kCatalogueSize = kEntrySize * kCatalogueEntries;  // 2048

// An entry is the file descriptor (file_record.h), then where the file's sectors are.
constexpr std::size_t kEntryFileIdOffset = 0;
constexpr std::size_t kEntryNameOffset = kEntryFileIdOffset + kFileIdNameOffset;
constexpr std::size_t kEntrySectorsOffset = kEntryFileIdOffset + kFileIdSize;  // 13
constexpr std::size_t kEntrySecOffset = 14;
constexpr std::size_t kEntryTrkOffset = 15;

constexpr Byte kEndOfCatalogue = 0x00;  // first name byte of a free entry
constexpr Byte kDeletedMark = 0x01;     // first name byte of a deleted file

// The system sector and the system information.
constexpr std::size_t kSystemSector = 8;                            // of logical track 0
constexpr std::size_t kSystemSectorOffset = kSystemSector * kSectorSize;  // 2048
constexpr std::size_t kSysInfoSectorOffset = 0xE1;                  // 225
constexpr std::size_t kSysInfoOffset = kSystemSectorOffset + kSysInfoSectorOffset;  // 2273
constexpr std::size_t kSysInfoSize = 31;
constexpr std::size_t kShortSysInfoSize = 24;

constexpr std::size_t kSysFsecOffset = 0;
constexpr std::size_t kSysFtrkOffset = 1;
constexpr std::size_t kSysSidesOffset = 2;
constexpr std::size_t kSysFilesOffset = 3;
constexpr std::size_t kSysSpaceOffset = 4;
constexpr std::size_t kSysIdOffset = 6;
constexpr std::size_t kSysZero0Offset = 7;
constexpr std::size_t kSysNineOffset = 9;
constexpr std::size_t kSysZero1Offset = 18;
constexpr std::size_t kSysDelfilesOffset = 19;
constexpr std::size_t kSysLabelOffset = 20;
constexpr std::size_t kSysZero2Offset = 28;
constexpr std::size_t kNineSize = 9;
constexpr std::size_t kLabelSize = 8;
constexpr std::size_t kZero2Size = 3;

constexpr Byte kTrdosId = 0x10;
constexpr Byte kDiskType80x2 = 0x16;  // the only type the suite writes
constexpr Byte kDiskType40x2 = 0x17;
constexpr Byte kDiskType80x1 = 0x18;
constexpr Byte kDiskType40x1 = 0x19;
constexpr std::uint16_t kFreshSpace = kVolumeSectors - kSectorsPerTrack;  // 2544

// The second step of creating a volume writes these 18 bytes at 2283 (sector byte 0xEB):
// eight spaces, two zero bytes and the label "From IBM".
constexpr std::size_t kLabelPatchOffset = 2283;
constexpr std::size_t kLabelPatchSize = 18;

// A catalogue entry: the file descriptor and where the file's sectors are.
struct DirEntry {
  FileId d;
  Byte sex = 0;  // sectors
  Byte sec = 0;
  Byte trk = 0;
};

enum class EntryState { end_of_catalogue, deleted, file };

// The system information in its 31-byte form.
struct SysInfo {
  Byte fsec = 0;
  Byte ftrk = 0;
  Byte sides = 0;
  Byte files = 0;
  std::uint16_t space = 0;
  Byte idtrdos = 0;
  std::uint16_t zero0 = 0;
  std::array<Byte, kNineSize> nine{};
  Byte zero1 = 0;
  Byte delfiles = 0;
  std::array<Byte, kLabelSize> label{};
  std::array<Byte, kZero2Size> zero2{};
};

// Which form of the system information is read and written: the whole 31-byte record,
// or only its first 24 bytes. The form also picks the byte variant of a new volume.
enum class SysInfoForm { full, short24 };

struct DiskGeometry {
  int cylinders = 80;
  int sides = 2;
  std::size_t total_sectors() const { return static_cast<std::size_t>(cylinders * sides) * kSectorsPerTrack; }
  std::size_t image_size() const { return total_sectors() * kSectorSize; }
};

// ---- Records on byte spans ------------------------------------------------------

// Decodes 16 entry bytes. entry must hold at least kEntrySize bytes.
DirEntry decode_entry(ByteSpan entry);
std::array<Byte, kEntrySize> encode_entry(const DirEntry& entry);
// The first name byte decides: 0x00 end of the catalogue, 0x01 deleted, else a file.
EntryState entry_state(const DirEntry& entry);

// Decodes the system information. record must hold at least kSysInfoSize bytes.
SysInfo decode_sys_info(ByteSpan record);
std::array<Byte, kSysInfoSize> encode_sys_info(const SysInfo& info);
// The system information of a whole system sector (256 bytes, as read from a diskette or image).
SysInfo sys_info_of_system_sector(ByteSpan sector);

// The disk type code: bit 0 set 40 cylinders, clear 80; bit 2 set two sides, clear one.
DiskGeometry geometry_of(Byte disk_type);

// The record of the first step of creating a volume (fresh_sys_info):
//   full:    00 01 16 00 F0 09 10 00 00, nine spaces, 00 00, eight spaces, 00 00 00
//   short24: 00 01 16 00 F0 09 10 and 17 zero bytes; only its first 24 bytes are written,
//            the other 7 are zero here.
std::array<Byte, kSysInfoSize> fresh_sys_info(SysInfoForm form);
// The 18 bytes of the second step, written at kLabelPatchOffset.
std::array<Byte, kLabelPatchSize> label_patch();
// The 31 bytes at 2273 once a new volume is made: fresh_sys_info, then the label patch.
// full gives nine spaces at sector bytes 0xEA-0xF2; short24 gives 00 and eight spaces.
std::array<Byte, kSysInfoSize> new_volume_sys_info(SysInfoForm form);
// The whole new 655360-byte volume in memory (for builders of images and tests).
ByteVector new_volume_image(SysInfoForm form);

// ---- Adding files ---------------------------------------------------------------

enum class AddError {
  too_long,        // length above 65280: the sector count does not fit the entry
  catalogue_full,  // files is 128 or more, or no free slot among the 128 entries
  disk_full,       // more sectors than space, or past the last track a track byte can name
  io,              // a read or write of the volume failed; see AddFailure::io
};

struct AddFailure {
  AddError error = AddError::io;
  platform::IoError io{};
};

struct AddOptions {
  // The form of the system information read and written back.
  SysInfoForm form = SysInfoForm::full;
  // Replacing: entries 0 to files (the old count) whose name and type equal the new
  // file's are marked deleted, and delfiles grows by one for each. Needs the full form.
  bool replace_same_name = false;
};

struct AddedFile {
  std::size_t slot = 0;      // catalogue index of the new entry
  DirEntry entry;            // as written
  std::size_t replaced = 0;  // entries marked deleted
  SysInfo sys_info;          // as written back
};

// ---- The volume -----------------------------------------------------------------

// An open file and the offset of the volume inside it. The file belongs to the caller and
// must outlive the Volume.
//
// Reading is tolerant on purpose where writers read: the writers of the suite take a
// volume as they find it, so the system information and catalogue entries of a file that
// ends early read as zero bytes there. A reader that must know uses read_exact_at.
class Volume {
 public:
  Volume(platform::File& file, std::uint64_t image_base) : file_(file), image_base_(image_base) {}

  std::uint64_t image_base() const { return image_base_; }
  platform::File& file() { return file_; }

  // Volume offset of sector (trk, sec), both 8-bit: trk * 4096 + sec * 256.
  static std::uint64_t sector_offset(Byte sec, Byte trk);
  // Volume offset of catalogue entry n: 16 * n.
  static std::uint64_t entry_offset(std::size_t n) { return n * kEntrySize; }

  // Reads bytes.size() bytes at a volume offset. Bytes beyond the end of the file are
  // zero in bytes; the result is how many were really there.
  platform::IoResult<std::size_t> read_at(std::uint64_t offset, MutableByteSpan bytes);
  // Reads bytes.size() bytes at a volume offset; fewer is kReadPastEnd.
  platform::IoStatus read_exact_at(std::uint64_t offset, MutableByteSpan bytes);
  // Writes every byte at a volume offset (the file grows when needed).
  platform::IoStatus write_at(std::uint64_t offset, ByteSpan bytes);

  // Reads the system information (31 or the first 24 bytes; the rest then reads as zero).
  platform::IoResult<SysInfo> read_sys_info(SysInfoForm form = SysInfoForm::full);
  // Writes the system information: all 31 bytes, or only the first 24.
  platform::IoStatus write_sys_info(const SysInfo& info, SysInfoForm form = SysInfoForm::full);

  // Reads catalogue entry n (0-127).
  platform::IoResult<DirEntry> read_entry(std::size_t n);
  // Writes catalogue entry n (0-127).
  platform::IoStatus write_entry(std::size_t n, const DirEntry& entry);
  // Marks entry n deleted: its first byte becomes 0x01. delfiles is the caller's.
  platform::IoStatus mark_deleted(std::size_t n);
  // All 128 entries, read in one transfer.
  platform::IoResult<std::vector<DirEntry>> read_catalogue();
  // Makes the new, empty volume: 4096 zero bytes at image_base (catalogue and system
  // sector), fresh_sys_info (31 bytes, or 24 for short24) at 2273, then the label patch
  // at 2283. The container (the file's size, an FDI header) is the caller's.
  platform::IoStatus format(SysInfoForm form);

  // Writes size bytes at a volume offset: the bytes of source, then zero bytes where
  // source is shorter (the rest of a file's last sector).
  platform::IoStatus write_sectors(std::uint64_t offset, ByteSpan source, std::size_t size);

  // Adds a file at the first free sector.
  //   id      name, type, start and length of the new entry
  //   source  the file's sectors are the first sector_count(id.length) * 256 bytes of it;
  //           where source is shorter, the rest of the last sector is zero
  // Refusals (too_long, catalogue_full, disk_full) are found before anything is written,
  // so the volume is then exactly as it was. Otherwise the data are written, then the
  // replacements, the entry in the free slot and the system information with fsec, ftrk, space,
  // files (and delfiles) updated. A file of 0 bytes writes no sector.
  Result<AddedFile, AddFailure> add_file(const FileId& id, ByteSpan source, const AddOptions& options = {});

 private:
  platform::File& file_;
  std::uint64_t image_base_;
};

// ---- Adding many files in one run ----------------------------------------------

// A volume whose logical track 0 (the catalogue and the system sector) is held in memory
// while files are added one after another, for a writer that adds many in one run:
// track 0 is read once, at the first add; each file's data go to the file at once, in
// one positioned write; the catalogue entries and the system information wait in memory
// until flush() writes the bytes from the first changed one to the last in one write.
// After flush the file holds exactly what Volume::add_file would have left, file after
// file (data that land on track 0 of an odd image included). The caller flushes at the
// end and on every failure, so that no file already written is missing from the catalogue.
class BatchedVolume {
 public:
  explicit BatchedVolume(Volume& volume) : volume_(volume) {}

  // As Volume::add_file, refusals included.
  Result<AddedFile, AddFailure> add_file(const FileId& id, ByteSpan source, const AddOptions& options = {});
  // Writes the changed bytes of track 0 back. Nothing when nothing changed.
  platform::IoStatus flush();
  // Whether changes wait for flush.
  bool pending() const { return dirty_end_ > dirty_begin_; }

  // The parts of track 0 as add_file reads and writes them, on the copy in memory.
  platform::IoResult<SysInfo> read_sys_info(SysInfoForm form = SysInfoForm::full);
  platform::IoResult<std::vector<DirEntry>> read_catalogue();
  platform::IoStatus write_entry(std::size_t n, const DirEntry& entry);
  platform::IoStatus mark_deleted(std::size_t n);
  platform::IoStatus write_sys_info(const SysInfo& info, SysInfoForm form = SysInfoForm::full);
  // As Volume::write_sectors, with a positioned write; bytes that fall on track 0 are
  // copied into the held track too.
  platform::IoStatus write_sectors(std::uint64_t offset, ByteSpan source, std::size_t size);

 private:
  platform::IoStatus load();
  void change(std::size_t offset, ByteSpan bytes);

  Volume& volume_;
  ByteVector track0_;  // empty until loaded
  std::vector<DirEntry> catalogue_;  // track0_'s 128 entries, decoded
  std::size_t dirty_begin_ = 0;
  std::size_t dirty_end_ = 0;
};

// Creates a TRD image in an open, empty file: sets its size to 655360 zero bytes and
// formats the volume at offset 0.
platform::IoStatus create_trd_image(platform::File& file, SysInfoForm form);

}  // namespace zx::trdos
