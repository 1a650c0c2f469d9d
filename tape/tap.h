// TAP tape images: the blocks the Spectrum ROM saves, byte for byte, one after another.
//
// The block types of the tape folder, and what each is for:
//   TapeBlock        (this header) one block of a tape held in memory, viewed in place:
//                    its flag, body and checksum with its number and offset in the
//                    source. What every reader of whole tapes gives (TapWalker here,
//                    read_tap_blocks and read_tzx_blocks in tape/tape_blocks.h) and what
//                    the writers and the disk side (trdos/disk_files.h) take.
//   TapStreamBlock   (tape/tap_stream.h) one step of the streaming reader: a whole block,
//                    a block cut by the end of the input, or a length word read alone,
//                    with the bytes that follow it; valid until the next step.
//   TzxBlock         (tape/tzx.h) one TZX block of any ID with its body, before its data
//                    (if it has any) are taken out as a TapeBlock.
//   TapeHeader       (this header) the decoded 17-byte body of a header block.
// Code that makes new blocks writes them as TAP bytes (append_tap_block) and views those
// bytes as TapeBlocks, so that one type carries a block whoever owns its bytes.
//
// Sizes, one name each:
//   kTapeHeaderSize     17  the body of a header block
//   kHeaderBlockSize    19  a header block: flag, body and checksum (its length word's value)
//   kHeaderRecordSize   21  a header block in a TAP file, with its length word
//
// Block layout (offsets from the block start):
//   0  l         16 bits  count of the bytes after this word: flag, body, checksum
//   2  m         8 bits   flag: 0x00 header, 0xFF data, anything else a custom loader's block
//   3  body      l - 2 bytes
//   l+1 checksum 8 bits   XOR of the flag and every body byte
// The first three bytes are the block prefix ("_tap_head"). The next block starts at 2 + l.
//
// Header body (17 bytes, "tape_header"):
//   0  type    8 bits   0 program, 1 number array, 2 character array, 3 code
//   1  name    10 bytes space-padded, no terminator
//   11 length  16 bits  payload bytes of the data block that follows
//   13 param1  16 bits  program: autostart line (>= 32768 none); code: load address
//   15 param2  16 bits  program: length without variables; code: 32768 by convention
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "tape/tap_stream.h"

namespace zx::tape {

constexpr std::size_t kTapPrefixSize = 3;        // length word and flag
constexpr std::size_t kTapeHeaderSize = 17;      // body of a header block
constexpr std::size_t kHeaderBlockSize = 19;     // flag, header, checksum: a header block's length word
constexpr std::size_t kHeaderRecordSize = 21;    // a whole header block with its length word
constexpr std::size_t kMaxBlockPayload = 65533;  // 65535 - flag - checksum
constexpr std::size_t kTapeNameSize = 10;

constexpr Byte kFlagHeader = 0x00;
constexpr Byte kFlagData = 0xFF;

// Offsets inside the 17-byte header body.
constexpr std::size_t kHeaderTypeOffset = 0;
constexpr std::size_t kHeaderNameOffset = 1;
constexpr std::size_t kHeaderLengthOffset = 11;
constexpr std::size_t kHeaderParam1Offset = 13;
constexpr std::size_t kHeaderParam2Offset = 15;

enum TapeFileType : Byte { kProgram = 0, kNumberArray = 1, kCharacterArray = 2, kCode = 3 };

struct TapeHeader {
  Byte type = kCode;
  std::array<Byte, kTapeNameSize> name{};
  std::uint16_t length = 0;
  std::uint16_t param1 = 0;
  std::uint16_t param2 = 0;
};

// The name cut to 10 characters and padded with spaces.
std::array<Byte, kTapeNameSize> tape_name(std::string_view name);
TapeHeader make_tape_header(Byte type, std::string_view name, std::uint16_t length, std::uint16_t param1,
                            std::uint16_t param2);
std::array<Byte, kTapeHeaderSize> encode_tape_header(const TapeHeader& header);
// body must hold at least 17 bytes.
TapeHeader decode_tape_header(ByteSpan body);

// The XOR checksum, folded in from 0: the flag first, then each body byte.
class TapChecksum {
 public:
  explicit TapChecksum(Byte flag) : value_(flag) {}
  void add(Byte byte) { value_ ^= byte; }
  void add(ByteSpan bytes) {
    for (Byte b : bytes) value_ ^= b;
  }
  Byte value() const { return value_; }

 private:
  Byte value_;
};

Byte tap_checksum(Byte flag, ByteSpan body);
// The l bytes of a block (flag, body, checksum) XOR to 0.
bool tap_checksum_ok(ByteSpan block_data);

// The 3-byte prefix of a block of this payload size (16-bit arithmetic on the length).
std::array<Byte, kTapPrefixSize> tap_block_prefix(std::size_t payload_size, Byte flag);
// Appends a whole block: length word, flag, body, checksum. The body holds at most
// kMaxBlockPayload bytes (a longer one cannot be one block; callers refuse it first).
void append_tap_block(ByteVector& out, Byte flag, ByteSpan body);
// Appends a header block for the header.
void append_tap_header_block(ByteVector& out, const TapeHeader& header);

// One block of a tape, viewed in place in bytes that someone else owns.
struct TapeBlock {
  std::size_t number = 0;  // its place in the source tape, counted from 1 (0: not numbered)
  std::size_t offset = 0;  // of its length word in a TAP file; of its ID byte in a TZX file
  ByteSpan data;           // the l bytes after the length word: flag, body, checksum

  std::optional<Byte> flag() const;
  // The bytes between flag and checksum; empty when l < 2.
  ByteSpan body() const;
  // XOR of all l bytes is 0.
  bool checksum_ok() const { return tap_checksum_ok(data); }
};

// The blocks of a tape in memory, from offset 0, as whole blocks only: the one block
// reader (tape/tap_stream.h) over the span, with its policy for a cut block: a block whose
// l bytes run past the end is not returned; truncated() then tells where it began.
// Nothing past the end is ever read.
class TapWalker {
 public:
  // Blocks are numbered from 1 in the order they are returned.
  explicit TapWalker(ByteSpan tape) : reader_(tape) {}
  std::optional<TapeBlock> next();
  // After next() gave nothing: true when the tape ended inside a block (a single trailing
  // byte, or a length word whose bytes are not all there).
  bool truncated() const { return truncated_; }
  std::size_t truncated_offset() const { return truncated_offset_; }
  // Offset just after the last block returned.
  std::size_t position() const { return position_; }

 private:
  TapStreamReader reader_;
  std::size_t position_ = 0;
  std::size_t count_ = 0;
  bool truncated_ = false;
  std::size_t truncated_offset_ = 0;
};

}  // namespace zx::tape
