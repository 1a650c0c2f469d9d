// Tape files read from TAP and 000 files, and the Hobeta file each of them becomes.
//
// A tape file is a header block and the data block after it. Counted from the flag
// byte, the header block is 19 bytes:
//   0  flag      8 bits   0x00
//   1  header   17 bytes  the tape header (type, name, length, param1, param2)
//   18 checksum  8 bits   the XOR of all 19 bytes is 0
// and the data block is a flag 0xFF, the data bytes and a checksum byte that makes the
// XOR of the whole block 0.
//
// TAP file: pairs of (length word 19, header block, length word L2, data block of L2
// bytes), up to the end of the file. A first length word other than 19 ends the tape
// files of the file: what follows is a headerless tail and is skipped.
//
// 000 file (its extension is three decimal digits): no length words at all.
//   0  signature 8 bits   0x00
//   1  header block, 19 bytes
//   20 data block, length + 2 bytes (flag, the header's length of data, checksum)
//   ... further header and data blocks back to back, up to the end of the file
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/file.h"
#include "tape/tap.h"
#include "tape/tap_stream.h"

namespace zx::hobeta {

constexpr std::size_t kMaxDataBlockSize = 60000;   // the working buffer's room for a data block
constexpr Byte kZeroFileSignature = 0x00;

// The kind of an input file, from its name: the part from the first '.' on is ".TAP"
// (in any case) or '.' and three decimal digits; everything else is not read.
enum class InputKind { tap, zero_file, other };
InputKind input_kind(std::string_view file_name);

enum class TapeFault {
  io,                 // the read failed or the file ended inside a block; see ReadError::io
  signature,          // a 000 file does not begin with 0x00
  header_flag,        // a header block's flag is not 0x00
  checksum,           // a block's XOR is not 0
  unknown_type,       // neither a program nor code
  too_long,           // more than the buffer holds, or more than a Hobeta header describes
  data_flag,          // a data block's flag is not 0xFF (or the block is empty)
};

struct ReadError {
  TapeFault fault = TapeFault::io;
  platform::IoError io{};  // for TapeFault::io
};

enum class Step {
  header,           // a header block passed its flag and checksum tests
  end,              // the input ended where a tape file would begin
  headerless_tail,  // a TAP length word other than 19: the rest of the file is skipped
};

// Reads the tape files of one input, one header and one data block at a time, so that a
// program can report each step before the next read. Nothing is read beyond what a
// test has allowed: every size is checked against the buffer before its read.
class TapeFileReader {
 public:
  // kind is InputKind::tap or InputKind::zero_file. The source is read on where it
  // stands (platform::read_some_from makes one of bytes in memory or of a file).
  TapeFileReader(InputKind kind, platform::ReadSome source);

  // The next header block, checked for its flag and checksum (a 000 file's signature is
  // read and checked first). The type is not checked here: see hobeta_type_letter.
  // After Step::end or Step::headerless_tail every call gives Step::end.
  Result<Step, ReadError> next_header();
  const tape::TapeHeader& header() const { return header_; }

  // The data block of the header just read: sizes first ("too long"), then the read,
  // then its flag and checksum.
  Status<ReadError> read_data();
  // The data bytes of the block just read, without flag and checksum.
  ByteSpan data() const;

 private:
  // TAP: the one block reader, in two steps, so that a length word is judged before
  // the block's bytes are read.
  Result<tape::TapStreamBlock, ReadError> next_tap_head();
  Status<ReadError> read_tap_rest();
  // A 000 file: its blocks have no length words and are read straight from the source.
  // Reads until out is full or the input ends; gives the count read.
  Result<std::size_t, ReadError> read_full(MutableByteSpan out);
  Status<ReadError> read_exact(MutableByteSpan out);
  // Reads a whole block, or tells that the input ended before its first byte.
  Result<bool, ReadError> read_or_end(MutableByteSpan out);

  InputKind kind_;
  platform::ReadSome source_;
  bool signature_checked_ = false;
  bool done_ = false;  // the end or a headerless tail was reached
  tape::TapeHeader header_{};
  std::optional<tape::TapStreamReader> tap_;  // for a TAP input
  ByteSpan tap_block_;  // the TAP block just read: flag, body, checksum
  ByteVector block_;    // a 000 file's data block: flag, data, checksum
  ByteSpan data_;       // the data bytes of the last data block, without flag and checksum
};

// 'B' for a program, 'C' for code; nothing for any other tape type.
std::optional<Byte> hobeta_type_letter(Byte tape_type);

// N, the data bytes of the Hobeta file a header becomes: the length, and four more for
// a program (its trailer). Above trdos::kMaxFileLength no Hobeta header can describe it.
std::size_t hobeta_data_length(const tape::TapeHeader& header);

// The Hobeta file of a tape file of type program or code. Name: the first 8 of the 10
// name characters. Code: start = load address, length = data length. Program: start =
// data length (program and variables), length = program without variables, and the
// data are followed by 0x80 0xAA and the autostart line (0 when there is none). Data
// bytes the header declares but the block does not hold are zeros.
Result<ByteVector, TapeFault> hobeta_from_tape(const tape::TapeHeader& header, ByteSpan data);

}  // namespace zx::hobeta
