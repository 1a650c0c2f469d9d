// TR-DOS files as tape blocks: which header a catalogue entry gets, which of its bytes
// go on tape, and the walk over a volume's catalogue.
//
// Format notes, from entry to tape:
//   'B'  header type 0, length = start, param1 = autostart line from the trailer
//        (0x8000 when it is 0 or autostart is off), param2 = length; start data bytes
//   'D'  header type 1 when param1 <= 0xC000, else 2; param1 = trailer word (0x8000
//        when it is 0); length and param2 = length; length data bytes
//   'C'  with start <= 256 and headerless discerning on: one block of length bytes
//        with flag start mod 256, no header
//   'C' otherwise, and every other letter: header type 3, param1 = start,
//        length and param2 = length; length data bytes
// The trailer is the 4 bytes after the data of 'B' and 'D' files (trdos/file_record.h);
// its word is the autostart line or the array's name byte in the high byte.
// The header name is the 8 name bytes and two spaces; name bytes after a zero byte are zero.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "common/bytes.h"
#include "common/result.h"
#include "tape/tap.h"
#include "trdos/volume.h"

namespace zx::trdos {

constexpr std::uint16_t kNoAutostart = 0x8000;
constexpr std::uint16_t kLastNumberArrayParam = 0xC000;
constexpr std::uint16_t kLastHeaderlessStart = 256;

struct ExtractOptions {
  bool discern_headerless = true;  // false: every code file gets a header
  bool basic_autostart = true;     // false: no BASIC program starts by itself
};

// The count of bytes that go on tape: start for 'B', length for every other type.
std::size_t tape_data_size(const DirEntry& entry);
// True when the entry becomes one block without a header.
bool is_headerless(const DirEntry& entry, const ExtractOptions& options);
// True when the entry's trailer must be read: 'B' and 'D' files, which always get a header.
bool takes_trailer(const DirEntry& entry);
// The tape header of an entry that gets one. trailer holds the 4 trailer bytes when
// takes_trailer(entry), and is otherwise not looked at.
tape::TapeHeader tape_header_for(const DirEntry& entry, ByteSpan trailer, const ExtractOptions& options);
// The whole TAP form of one entry: the headerless block, or header and data blocks.
// data holds tape_data_size(entry) bytes, which must be at most 65533 (one block).
ByteVector tap_blocks_for(const DirEntry& entry, ByteSpan data, ByteSpan trailer, const ExtractOptions& options);

// The entry's name for messages: the 8 name bytes up to the first zero byte.
std::string display_name(const FileName& fname);
// The TAP file name of an entry in separate mode: digits, letters and [ ] ^ _ ` stay,
// every other byte becomes '_', then ".tap" ("GAME    " gives "GAME____.tap").
std::string separate_tap_name(const FileName& fname);

// ---- Walking a volume ----------------------------------------------------------

enum class ExtractError {
  not_trdos,          // idtrdos is not 0x10, or the image is too short to hold it
  read_failed,        // an entry, a file's data or its trailer is not all in the image
  out_of_memory,      // no memory for a file's data
  too_long_for_tape,  // more data than one TAP block carries (65533 bytes)
  tap_create_failed,  // the sink could not create its TAP file
  tap_is_image,       // the sink's TAP file is the disk image itself
  tap_write_failed,   // the sink could not write its TAP file
};

using ExtractStatus = Status<ExtractError>;

// Where the blocks of each entry go. The program implements it: one TAP file for all
// entries, or one per entry.
class ExtractSink {
 public:
  virtual ~ExtractSink() = default;
  // Called for each entry before its data are read.
  virtual ExtractStatus begin_entry(const DirEntry& entry) = 0;
  // The entry's TAP blocks, all of them in one call.
  virtual ExtractStatus write_blocks(ByteSpan blocks) = 0;
  // Called when the entry's blocks are written.
  virtual ExtractStatus end_entry(const DirEntry& entry) = 0;
};

// Checks the volume's idtrdos and hands entries 0 to files - 1 (at most the 128 of the
// catalogue), deleted ones included, to the sink in catalogue order. The first failure
// ends the walk. Data buffers are taken from the platform memory budget.
ExtractStatus extract_volume(Volume& volume, ExtractSink& sink, const ExtractOptions& options);

}  // namespace zx::trdos
