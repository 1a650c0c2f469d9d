// TZX tape images: the blocks of a tape together with how they were recorded.
//
// File header (10 bytes at offset 0, "tzx_header"):
//   0  signature  7 bytes  "ZXTape!" (no terminator)
//   7  mark       8 bits   0x1A, the end-of-text mark; readers do not compare it
//   8  major      8 bits   revision, shown as major.minor with two minor digits (1.01)
//   9  minor      8 bits
// Then blocks up to the end of the file, with no trailer. A block is an ID byte and a
// body whose length follows from the ID and, for most IDs, from length fields inside
// the body (see TzxLengthRule). All numbers are unsigned and little-endian.
//
// Format notes: a standard speed block (0x10) is a TAP block with a 2-byte pause in
// front of it: its body is pause (16 bits), data length N (16 bits) and the N bytes of
// flag, body and checksum that a TAP block holds after its length word. Turbo (0x11)
// and pure data (0x14) blocks carry the same kind of data field behind a 24-bit length,
// which a TAP block can hold only when it is below 65536.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"

namespace zx::tape {

constexpr std::size_t kTzxHeaderSize = 10;
constexpr std::size_t kTzxSignatureSize = 7;
constexpr std::size_t kTzxMarkOffset = 7;
constexpr std::size_t kTzxMajorOffset = 8;
constexpr std::size_t kTzxMinorOffset = 9;
constexpr Byte kTzxMark = 0x1A;
constexpr std::array<Byte, kTzxSignatureSize> kTzxSignature{'Z', 'X', 'T', 'a', 'p', 'e', '!'};

// The revision that the suite writes.
constexpr Byte kTzxWrittenMajor = 1;
constexpr Byte kTzxWrittenMinor = 1;

// Block IDs.
constexpr Byte kTzxStandardSpeed = 0x10;
constexpr Byte kTzxTurboSpeed = 0x11;
constexpr Byte kTzxPureTone = 0x12;
constexpr Byte kTzxPulseSequence = 0x13;
constexpr Byte kTzxPureData = 0x14;
constexpr Byte kTzxDirectRecording = 0x15;
constexpr Byte kTzxPause = 0x20;
constexpr Byte kTzxGroupStart = 0x21;
constexpr Byte kTzxGroupEnd = 0x22;
constexpr Byte kTzxJump = 0x23;
constexpr Byte kTzxTextDescription = 0x30;
constexpr Byte kTzxMessage = 0x31;
constexpr Byte kTzxArchiveInfo = 0x32;
constexpr Byte kTzxHardwareType = 0x33;
constexpr Byte kTzxEmulationInfo = 0x34;
constexpr Byte kTzxCustomInfo = 0x35;
constexpr Byte kTzxSnapshot = 0x40;
constexpr Byte kTzxGlue = 0x5A;
// Blocks of revision 1.20.
constexpr Byte kTzxCswRecording = 0x18;
constexpr Byte kTzxGeneralized = 0x19;
constexpr Byte kTzxLoopStart = 0x24;
constexpr Byte kTzxLoopEnd = 0x25;
constexpr Byte kTzxCallSequence = 0x26;
constexpr Byte kTzxReturn = 0x27;
constexpr Byte kTzxSelect = 0x28;
constexpr Byte kTzxStopIf48k = 0x2A;
constexpr Byte kTzxSignalLevel = 0x2B;

// Offsets inside the bodies of the three data-carrying blocks.
//   0x10: 0 pause (16) | 2 data length N (16) | 4 data
//   0x11: 0 pilot, 2 sync 1, 4 sync 2, 6 zero bit, 8 one bit, 10 pilot pulses (16 each)
//         | 12 bits in last byte (8) | 13 pause (16) | 15 data length N (24) | 18 data
//   0x14: 0 zero bit, 2 one bit (16 each) | 4 bits in last byte (8) | 5 pause (16)
//         | 7 data length N (24) | 10 data
constexpr std::size_t kStandardLengthOffset = 2;
constexpr std::size_t kStandardDataOffset = 4;
constexpr std::size_t kTurboLengthOffset = 15;
constexpr std::size_t kTurboDataOffset = 18;
constexpr std::size_t kPureDataLengthOffset = 7;
constexpr std::size_t kPureDataDataOffset = 10;

// The pause after every block that the suite writes, in milliseconds.
constexpr std::uint16_t kTzxWrittenPause = 1000;
// The head of a written 0x10 block in front of the TAP block's length word:
// ID and pause (E8 03 is 1000).
constexpr std::array<Byte, 3> kStandardBlockLead{kTzxStandardSpeed, 0xE8, 0x03};

struct TzxHeader {
  Byte major = 0;
  Byte minor = 0;
};

// The header of a TZX file, or nothing when the file is shorter than the header or its
// first seven bytes are not "ZXTape!".
std::optional<TzxHeader> read_tzx_header(ByteSpan file);
std::array<Byte, kTzxHeaderSize> encode_tzx_header(Byte major, Byte minor);

// How a reader treats a revision.
enum class TzxRevision {
  development,  // 0.x: refused
  known,        // 1.00 and 1.01: accepted without remark
  newer_minor,  // 1.02 and above: some data may not be recognised properly
  newer_major,  // 2.00 and above: some blocks may not be recognised
};
TzxRevision classify_revision(TzxHeader header);

// The length rule of a block ID: the body is `fixed` bytes plus `multiplier` times the
// number stored in the field of `field_width` bytes (0: no field) at `field_offset`.
// Every field lies inside the fixed part. The table holds every block of revision 1.20:
//   0x18 CSW recording, 0x19 generalized data  32-bit length L, L bytes
//   0x24 loop start                             repetitions (16 bits)
//   0x25 loop end, 0x27 return                  no body
//   0x26 call sequence                          count N (16 bits), N offsets (16 bits)
//   0x28 select block                           length L (16 bits), L bytes
//   0x2A stop the tape in 48K mode              32-bit length (0)
//   0x2B set signal level                       32-bit length (1), the level
// An ID outside the table is a block of unknown kind: a 32-bit length L and L bytes
// (the retired 0x16 and 0x17 blocks have that shape too).
struct TzxLengthRule {
  std::size_t fixed = 0;
  std::size_t field_offset = 0;
  std::size_t field_width = 0;
  std::size_t multiplier = 1;
};
TzxLengthRule tzx_length_rule(Byte id);
// True for the IDs that the classic TZX-to-TAP conversion knows from revision 1.13: they
// are passed without the "not recognised" warning. Every other ID, the blocks new in 1.20
// included, cannot become a TAP block there and raises that warning.
bool is_known_tzx_id(Byte id);
// True for every ID described by revision 1.20 (and the retired 0x34 and 0x40).
bool is_tzx_120_id(Byte id);
// A short English name of the block kind ("standard speed data", "loop start", ...);
// "unknown" outside the table.
const char* tzx_block_name(Byte id);

// The body length of a block whose body starts at rest[0], or nothing when rest is too
// short to hold the fixed part with its length field.
std::optional<std::uint64_t> tzx_body_length(Byte id, ByteSpan rest);

// One block, viewed in place.
struct TzxBlock {
  std::size_t offset = 0;  // of its ID, counted from the start of the walked bytes
  Byte id = 0;
  ByteSpan body;
};

// The data field of a 0x10, 0x11 or 0x14 block (flag, body and checksum of a tape
// block). length_field is the field as stored: 2 bytes for 0x10, 3 for the others.
struct TzxDataField {
  ByteSpan length_field;
  std::uint32_t length = 0;
  ByteSpan data;
};
std::optional<TzxDataField> tzx_data_field(const TzxBlock& block);

// Walks the blocks of a TZX file, given the bytes after its header. A block whose length
// fields or body run past the end is not returned; truncated() then tells where it began.
// The walk goes forward in file order only (a jump block is just passed), and nothing
// past the end is ever read.
class TzxWalker {
 public:
  explicit TzxWalker(ByteSpan blocks) : blocks_(blocks) {}
  std::optional<TzxBlock> next();
  bool truncated() const { return truncated_; }
  std::size_t truncated_offset() const { return truncated_offset_; }
  std::size_t position() const { return position_; }
  // Why the walk stopped: the cut block's ID, the bytes its body needs (only its fixed
  // part when that part itself is cut) and the bytes that remained after its ID.
  Byte truncated_id() const { return truncated_id_; }
  bool truncated_in_length_fields() const { return truncated_in_fields_; }
  std::uint64_t truncated_needed() const { return truncated_needed_; }
  std::size_t truncated_remaining() const { return truncated_remaining_; }

 private:
  ByteSpan blocks_;
  std::size_t position_ = 0;
  bool truncated_ = false;
  std::size_t truncated_offset_ = 0;
  Byte truncated_id_ = 0;
  bool truncated_in_fields_ = false;
  std::uint64_t truncated_needed_ = 0;
  std::size_t truncated_remaining_ = 0;
};

// One sentence that says why a walk stopped, for messages: "its length fields need 18
// bytes, 3 remain" or "its body needs 1200 bytes, 300 remain".
std::string tzx_truncation_reason(const TzxWalker& walker);

// Appends a 0x10 block with the given pause around a TAP block's data (flag, body,
// checksum); the data length is its size, at most 65535.
void append_tzx_standard_block(ByteVector& out, std::uint16_t pause, ByteSpan data);

}  // namespace zx::tape
