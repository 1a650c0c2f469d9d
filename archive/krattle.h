// Krattle archives: compressed collections of TR-DOS files.
//
// On the PC an archive is one Hobeta file of type 'Z' (NAME.$Z), or a chain of up to
// ten of them (NAME.$Z0 .. NAME.$Z9). The Hobeta header of a volume:
//
//   fname    first volume: the archive's name; every later volume: "********"
//   type     'Z'
//   start    the bytes 'I' 'P' (so header bytes 8..10 read "ZIP")
//   length   archive bytes in this volume, 1 .. 65280
//   sectors  ceil(length / 256)
//
// The archive is the concatenation of the volumes' first `length` body bytes. A volume
// of exactly 65280 archive bytes is followed by another one; any other length ends the
// chain. Volume boundaries fall anywhere, inside member headers too.
//
// The stream is members back to back, each a 22-byte header and packed_size bytes:
//
//   0  file id      13 bytes the TR-DOS file descriptor (trdos/file_record.h):
//                            name, type letter, start and length
//   13 sectors      8 bits   TR-DOS sector count
//   14 packed_size  16 bits  packed data bytes after the header
//   16 crc          32 bits  CRC of the unpacked data (see krattle_crc)
//   20 method       8 bits   0 Stored, 3 Implode, anything else unknown
//   21 flags        8 bits   bit 0: text
//
// There is no archive header, directory or end mark: the archive ends where its bytes end.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "hobeta/hobeta.h"
#include "platform/file.h"
#include "trdos/file_record.h"

namespace zx::archive {

// Size of the packed and of the unpacked buffer: the largest TR-DOS file.
constexpr std::size_t kBufferSize = trdos::kMaxFileLength;
// Archive bytes in a full volume, which another volume follows.
constexpr std::uint32_t kFullVolumeLength = 65280;
constexpr int kMaxVolumes = 10;

constexpr std::size_t kMemberHeaderSize = 22;
constexpr std::size_t kMemberFileIdOffset = 0;
constexpr std::size_t kMemberSectorsOffset = kMemberFileIdOffset + trdos::kFileIdSize;  // 13
constexpr std::size_t kMemberPackedSizeOffset = 14;
constexpr std::size_t kMemberCrcOffset = 16;
constexpr std::size_t kMemberMethodOffset = 20;
constexpr std::size_t kMemberFlagsOffset = 21;

constexpr Byte kMethodStored = 0;
constexpr Byte kMethodImplode = 3;
constexpr Byte kFlagText = 0x01;

// The descriptor of the member's file, then the archive's own fields.
struct MemberHeader : trdos::FileId {
  Byte sectors = 0;
  std::uint16_t packed_size = 0;
  std::uint32_t crc = 0;
  Byte method = kMethodStored;
  Byte flags = 0;
};

MemberHeader decode_member_header(ByteSpan header22);
std::array<Byte, kMemberHeaderSize> encode_member_header(const MemberHeader& header);

// The values kept for the member being processed.
struct Member {
  MemberHeader header;
  std::uint32_t unpacked_size = 0;                      // see unpacked_size()
  std::string display_name;                             // 8 name characters, a space, the type
  std::array<Byte, hobeta::kHeaderSize> output_header{};  // Hobeta header of the extracted file
  std::size_t body_size = 0;                            // sectors * 256

  bool is_text() const { return (header.flags & kFlagText) != 0; }
};

// The unpacked size: the data length (start + 4 for 'B', in 16-bit arithmetic, else
// length); when that does not round up to sectors * 256, sectors * 256.
std::uint32_t unpacked_size(const MemberHeader& header);
// Every byte below 0x20 or from 0x80 up is shown as '?'.
std::string display_text(ByteSpan bytes);
Member derive_member(const MemberHeader& header);

// The reflected CRC-32 (polynomial 0x04C11DB7) from 0xFFFFFFFF without the final
// inversion: the complement of the usual CRC-32 ("123456789" gives 0x340BC6D9).
std::uint32_t krattle_crc(ByteSpan data);
// Whether the CRC of the first U bytes of data is the member's crc.
bool crc_check(const Member& member, ByteSpan data);

// The verbose listing of an archive: a heading, a row per member, and the totals.
std::string listing_heading();
std::string listing_row(const Member& member);

class ListingTotals {
 public:
  void add(const Member& member);
  std::string line() const;

 private:
  std::int64_t unpacked_ = 0;
  std::int64_t packed_ = 0;
  int rows_ = 0;
};

// Where volumes come from: files on disk, or bytes in memory for tests and fuzzing.
struct LoadedVolume {
  enum class Status { loaded, cannot_open, unreadable } status = Status::cannot_open;
  std::uint64_t size = 0;  // the bytes read; past the limit asked for, only that it is more
  ByteVector bytes;        // the whole file, when size <= the limit asked for
};

class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  // Opens the named volume read-only; reads it whole when it is at most max_size bytes.
  // spare: the bytes of a volume done with, whose memory the new one may take over.
  virtual LoadedVolume load(const std::string& name, std::uint64_t max_size, ByteVector spare) = 0;
};

class FileVolumes : public VolumeSource {
 public:
  // The volume is read into spare's memory: a chain's volumes are read into the memory
  // of the first, never into fresh pages.
  // The first volume loaded may be a pipe or a device; every later one must be a
  // regular file.
  LoadedVolume load(const std::string& name, std::uint64_t max_size, ByteVector spare) override;

 private:
  bool first_ = true;
};

class MemoryVolumes : public VolumeSource {
 public:
  void add(const std::string& name, ByteVector bytes) { files_[name] = std::move(bytes); }
  LoadedVolume load(const std::string& name, std::uint64_t max_size, ByteVector spare) override;

 private:
  std::map<std::string, ByteVector> files_;
};

// A buffer for members' packed data, kBufferSize bytes. The decoder reads on past a
// member's data, so no bytes of an earlier member may stay there: past the data of the
// member read into it last the buffer holds zeros.
class PackedBuffer {
 public:
  // The caller's bytes, whatever they hold: all are cleared before the first member.
  explicit PackedBuffer(MutableByteSpan bytes) : bytes_(bytes), used_(bytes.size()) {}
  // Bytes known to be zero already (fresh from calloc): nothing is cleared, so pages the
  // members never reach are never touched.
  static PackedBuffer zeroed(MutableByteSpan bytes) {
    PackedBuffer buffer(bytes);
    buffer.used_ = 0;
    return buffer;
  }

  // The first size bytes, for the next member's data, with every byte after them zero.
  // Nothing but the members' data is ever written into the buffer, and each member's
  // only into the bytes this gave it, so only those of the one before need clearing.
  MutableByteSpan take(std::size_t size);

  ByteSpan bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  MutableByteSpan bytes_;
  std::size_t used_;  // from here on the bytes are zero
};

enum class VolumeMode { single, multi, last };

// Results of the reader: a step taken, the clean end, or why reading stopped (each
// with the message it is reported by).
enum class ReadResult : int {
  volume_opened = -2,    // the next volume is open and checked
  done = -1,             // all bytes read, or a member is ready
  end = 0,               // the archive ended cleanly
  cannot_open = 1,       // "can't open archive %s"
  invalid_hobeta = 2,    // "invalid Hobeta file %s"
  unexpected_end = 3,    // "unexpected archive end"
  missing_volume = 4,    // "probably missing volume %s"
  too_many_volumes = 5,  // "too long archive (10 volumes max!)"
  not_krattle = 6,       // "%s isn't a Krattle archive!"
};

// Reads an archive's members in order, across its volumes.
class KrattleReader {
 public:
  // archive_name: the volume file's name; in multi mode its last character is replaced
  // by each volume's digit. packed_buffer: where each member's packed data go; it must
  // hold kBufferSize bytes; past each member's data it holds zeros.
  KrattleReader(VolumeSource& source, std::string archive_name, VolumeMode mode, MutableByteSpan packed_buffer);

  // Opens the next volume and checks it: volume_opened, or why it cannot be read.
  ReadResult open_volume();
  // Reads the next dest.size() archive bytes, opening further volumes as needed.
  ReadResult read_archive(MutableByteSpan dest);
  // Reads the next member header and its packed data into the reader's packed buffer.
  ReadResult next_member(Member& member);
  // The same into another packed buffer (kBufferSize bytes).
  ReadResult next_member(Member& member, PackedBuffer& packed);

  // The file name of the current volume (the one being opened, when that failed).
  const std::string& archive_name() const { return archive_name_; }
  // The first volume's name field, shown as text.
  const std::string& archive_display_name() const { return display_name_; }
  VolumeMode mode() const { return mode_; }

 private:
  VolumeSource& source_;
  std::string archive_name_;
  VolumeMode mode_;
  PackedBuffer packed_;
  std::string display_name_;
  bool volume_open_ = false;
  ByteVector volume_;             // the open volume file
  std::size_t volume_pos_ = 0;    // next archive byte in volume_
  std::size_t bytes_left_ = 0;    // archive bytes left in the open volume
  int next_index_ = 0;            // next volume to open, 0 to 10
};

}  // namespace zx::archive
