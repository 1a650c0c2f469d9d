// Typed views of the TZX blocks that describe a tape signal, field by field, for code
// that plays a tape as sound rather than reading its bytes. Each view is taken from a
// block's body as TzxWalker gives it (everything after the ID byte, length fields
// included) and checks every table against the body's size before it is used; a view
// that cannot be taken is nothing.
//
// Bodies (offsets after the ID byte; all numbers little-endian):
//   0x10 standard   0 pause | 2 length N (16) | 4 data
//   0x11 turbo      0 pilot | 2 sync 1 | 4 sync 2 | 6 zero | 8 one | 10 pilot pulses (16 each)
//                   | 12 used bits in last byte (8) | 13 pause (16) | 15 N (24) | 18 data
//   0x12 tone       0 pulse length (16) | 2 pulse count (16)
//   0x13 pulses     0 count N (8) | 1 N pulse lengths (16 each)
//   0x14 pure data  0 zero | 2 one (16 each) | 4 used bits (8) | 5 pause (16) | 7 N (24) | 10 data
//   0x15 direct     0 T-states per sample (16) | 2 pause (16) | 4 used bits (8) | 5 N (24)
//                   | 8 samples, one bit each, most significant first, 1 high
//   0x18 CSW        0 length L (32) | 4 pause (16) | 6 sample rate (24) | 9 compression
//                   (8: 1 RLE, 2 Z-RLE) | 10 stored pulses (32) | 14 CSW data
//   0x19 generalized  see tape/tzx_generalized.h
//   0x20 pause      0 pause in ms (16); 0 means "stop the tape"
//   0x23 jump       0 relative block number (signed 16)
//   0x24 loop start 0 repetitions (16)
//   0x26 call       0 count N (16) | 2 N relative block numbers (signed 16 each)
//   0x2B level      0 length (32, 1) | 4 level (8: 0 low, else high)
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace zx::tape {

// The pulses and bits of a data block (0x10, 0x11, 0x14); a pure data block has no
// pilot (pilot_pulses 0) and no sync pulses (both 0).
struct TzxDataSignal {
  std::uint16_t pilot = 0;
  std::uint32_t pilot_pulses = 0;
  std::uint16_t sync1 = 0;
  std::uint16_t sync2 = 0;
  std::uint16_t zero = 0;
  std::uint16_t one = 0;
  std::uint8_t last_byte_bits = 8;  // 1 to 8; a stored 0 or more than 8 is taken as 8
  std::uint16_t pause = 0;
  ByteSpan data;
};

// The ROM's timings, which a standard speed block and every TAP block use.
constexpr std::uint16_t kRomPilot = 2168;
constexpr std::uint16_t kRomSync1 = 667;
constexpr std::uint16_t kRomSync2 = 735;
constexpr std::uint16_t kRomZero = 855;
constexpr std::uint16_t kRomOne = 1710;
constexpr std::uint32_t kRomHeaderPilotPulses = 8063;  // flag byte below 128
constexpr std::uint32_t kRomDataPilotPulses = 3223;    // flag byte 128 and above

// A TAP block's l bytes (flag, body, checksum) as the ROM plays them, with a pause.
TzxDataSignal rom_data_signal(ByteSpan data, std::uint16_t pause);

std::optional<TzxDataSignal> tzx_standard_signal(ByteSpan body);
std::optional<TzxDataSignal> tzx_turbo_signal(ByteSpan body);
std::optional<TzxDataSignal> tzx_pure_data_signal(ByteSpan body);

struct TzxPureTone {
  std::uint16_t pulse = 0;
  std::uint16_t count = 0;
};
std::optional<TzxPureTone> tzx_pure_tone(ByteSpan body);

// 0x13: the lengths are read with get_le16(lengths, 2 * i).
struct TzxPulseSequence {
  std::size_t count = 0;
  ByteSpan lengths;
};
std::optional<TzxPulseSequence> tzx_pulse_sequence(ByteSpan body);

struct TzxDirectRecording {
  std::uint16_t tstates_per_sample = 0;
  std::uint16_t pause = 0;
  std::uint8_t last_byte_bits = 8;  // as in TzxDataSignal
  ByteSpan samples;
};
std::optional<TzxDirectRecording> tzx_direct_recording(ByteSpan body);

constexpr std::size_t kTzxCswDataOffset = 14;
constexpr Byte kTzxCswRle = 1;
constexpr Byte kTzxCswZrle = 2;
struct TzxCswRecording {
  std::uint16_t pause = 0;
  std::uint32_t sample_rate = 0;
  Byte compression = 0;
  std::uint32_t stored_pulses = 0;
  ByteSpan data;
};
std::optional<TzxCswRecording> tzx_csw_recording(ByteSpan body);

// 0x19 in full: its symbol tables and streams, for playing any alphabet.
struct TzxSymbolTable {
  std::size_t symbols = 0;          // alphabet size (a stored 0 is 256)
  std::size_t pulses_per_symbol = 0;
  ByteSpan entries;                 // symbols entries of 1 + 2 * pulses_per_symbol bytes
  std::size_t entry_size() const { return 1 + 2 * pulses_per_symbol; }
  Byte flags(std::size_t symbol) const { return entries[symbol * entry_size()]; }
  std::uint16_t pulse(std::size_t symbol, std::size_t i) const {
    return get_le16(entries, symbol * entry_size() + 1 + 2 * i);
  }
};
struct TzxGeneralizedSignal {
  std::uint16_t pause = 0;
  std::uint32_t pilot_symbols = 0;  // TOTP: entries of the pilot stream
  TzxSymbolTable pilot_table;
  ByteSpan pilot_stream;            // TOTP entries: symbol (8), repetitions (16)
  std::uint32_t data_symbols = 0;   // TOTD
  TzxSymbolTable data_table;
  unsigned bits_per_symbol = 0;     // ceil(log2(alphabet)), 0 for a one-symbol alphabet
  ByteSpan data_stream;             // most significant bit first
};
std::optional<TzxGeneralizedSignal> tzx_generalized_signal(ByteSpan body);

std::optional<std::uint16_t> tzx_pause_ms(ByteSpan body);
std::optional<std::int16_t> tzx_jump(ByteSpan body);
std::optional<std::uint16_t> tzx_loop_repetitions(ByteSpan body);
// 0x26: the offsets are read as signed 16-bit numbers at 2 * i.
struct TzxCallSequence {
  std::size_t count = 0;
  ByteSpan offsets;
};
std::optional<TzxCallSequence> tzx_call_sequence(ByteSpan body);
// 0x2B: true for high.
std::optional<bool> tzx_signal_level(ByteSpan body);

}  // namespace zx::tape
