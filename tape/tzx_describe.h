// What a TZX block says of itself besides its data: the fields that a listing shows,
// read from the block's body (the bytes after its ID) at these offsets:
//
//   id    block             offset  field
//   0x10  standard speed     +0     pause after the block, ms (le16)
//   0x11  turbo speed       +13     pause (le16)
//   0x14  pure data          +5     pause (le16)
//   0x19  generalised data   +4     pause (le16)
//   0x12  pure tone          +0     pulse length, T-states (le16); +2 pulse count (le16)
//   0x13  pulse sequence     +0     pulse count (u8)
//   0x15  direct recording   +2     pause (le16); +5 length of the samples (le24)
//   0x18  CSW recording      +0     block length (le32)
//   0x20  pause              +0     pause (le16; 0 stops the tape)
//   0x21  group start        +0     name length (u8); +1 name
//   0x23  jump               +0     relative block number (signed le16)
//   0x24  loop start         +0     repetitions (le16)
//   0x26  call sequence      +0     call count (le16); +2 the calls (signed le16 each)
//   0x28  select             +0     block length (le16); +2 count (u8); +3 selections:
//                                   relative block (signed le16), text length (u8), text
//   0x2B  signal level       +0     block length (le32); +4 level (u8)
//   0x30  text description   +0     text length (u8); +1 text
//   0x31  message            +0     seconds to show it (u8); +1 text length (u8); +2 text
//   0x32  archive info       +0     block length (le16); +2 count (u8); +3 texts:
//                                   type (u8), text length (u8), text
//   0x35  custom info        +0     identification (16 bytes)
//   an ID this reader does not know: +0 block length (le32), as TZX prescribes for
//   every later block
//
// A field that the body is too short to hold is left out; a list stops at its first
// entry that runs past the body's end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "tape/tzx.h"

namespace zx::tape {

constexpr std::size_t kTzxStandardPauseOffset = 0;
constexpr std::size_t kTzxTurboPauseOffset = 13;
constexpr std::size_t kTzxPureDataPauseOffset = 5;
constexpr std::size_t kTzxPureTonePulseOffset = 0;
constexpr std::size_t kTzxPureToneCountOffset = 2;
constexpr std::size_t kTzxPulseCountOffset = 0;
constexpr std::size_t kTzxDirectPauseOffset = 2;
constexpr std::size_t kTzxDirectSamplesOffset = 5;
constexpr std::size_t kTzxSignalLevelOffset = 4;
constexpr std::size_t kTzxMessageTextOffset = 2;
constexpr std::size_t kTzxListCountOffset = 2;  // select and archive info: after the block length
constexpr std::size_t kTzxCustomIdSize = 16;

// One text of an archive-info block (type 0x00 title, 0x01 publisher, ... 0xFF comment).
struct TzxArchiveText {
  Byte type = 0;
  ByteSpan text;
};

// One choice of a select block: where it jumps (relative to the select block) and its text.
struct TzxSelection {
  std::int16_t jump = 0;
  ByteSpan text;
};

struct TzxBlockFields {
  std::optional<std::uint16_t> pause;          // ms
  std::optional<std::uint16_t> pulse_length;   // T-states
  std::optional<std::uint16_t> pulses;         // count
  std::optional<std::uint32_t> samples_bytes;  // of a direct recording
  std::optional<std::uint32_t> length;         // a block length field
  std::optional<std::int16_t> jump;
  std::optional<std::uint16_t> repetitions;
  std::optional<Byte> level;
  std::optional<Byte> seconds;
  std::optional<ByteSpan> name;                // of a group
  std::optional<ByteSpan> text;                // of a text or message
  std::optional<ByteSpan> identification;      // of custom info
  std::optional<std::vector<std::int16_t>> calls;
  std::optional<std::vector<TzxSelection>> selections;
  std::optional<std::vector<TzxArchiveText>> texts;
};

TzxBlockFields tzx_block_fields(const TzxBlock& block);

// The lists of a select and an archive-info block, from the block's body.
std::vector<TzxSelection> tzx_selections(ByteSpan body);
std::vector<TzxArchiveText> tzx_archive_texts(ByteSpan body);

// What in a block contradicts itself, said as the end of a sentence ("its length field
// says 20 bytes but its 2 texts take 14"), or nothing. Checked: an archive-info block's
// length against its texts, and a generalized data block's length against the symbol
// tables and streams its counts declare. A walked block always fits its file; these are
// the fields inside it that disagree.
std::optional<std::string> tzx_block_inconsistency(const TzxBlock& block);

}  // namespace zx::tape
