// The generalized data block of TZX revision 1.20 (ID 0x19): a tape signal described by
// symbol tables, and its decoding to bytes when its data symbols encode ordinary data.
//
// Body (after the ID byte):
//   0x00  length   32 bits  bytes of the block after this field
//   0x04  pause    16 bits  ms of silence after the block
//   0x06  TOTP     32 bits  symbols in the pilot and sync stream
//   0x0A  NPP      8 bits   pulses per pilot/sync symbol, at most
//   0x0B  ASP      8 bits   pilot/sync alphabet size (0 means 256)
//   0x0C  TOTD     32 bits  symbols in the data stream
//   0x10  NPD      8 bits   pulses per data symbol, at most
//   0x11  ASD      8 bits   data alphabet size (0 means 256)
//   0x12  pilot/sync symbol table: ASP entries of 1 + 2 * NPP bytes  (only when TOTP > 0)
//         pilot/sync stream: TOTP entries of 3 bytes (symbol, repetitions 16 bits)
//                                                                    (only when TOTP > 0)
//         data symbol table: ASD entries of 1 + 2 * NPD bytes        (only when TOTD > 0)
//         data stream: ceil(TOTD * NB / 8) bytes, NB = ceil(log2(ASD)) bits per symbol,
//         most significant bit first                                  (only when TOTD > 0)
// A symbol entry is a flags byte (bits 0-1: 0 the first edge toggles the level, 1 keeps
// it, 2 forces low, 3 forces high) and NPP or NPD pulse lengths in T-states; a pulse of
// length 0 ends the symbol early.
//
// Format notes: data saved the ROM's way are two symbols of two equal pulses each, the
// shorter for bit 0 (855 T-states in the ROM) and the longer for bit 1 (1710), each
// starting with an edge; the data stream then is the bytes themselves. Turbo loaders use
// the same shape with other pulse lengths. Anything else (other alphabets, pulses of
// different lengths in one symbol, forced levels, a stream that does not end on a byte)
// is a signal that bytes cannot describe.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/result.h"

namespace zx::tape {

constexpr std::size_t kGeneralizedFixedSize = 0x12;
constexpr std::size_t kGeneralizedPauseOffset = 0x04;
constexpr std::size_t kGeneralizedTotpOffset = 0x06;
constexpr std::size_t kGeneralizedNppOffset = 0x0A;
constexpr std::size_t kGeneralizedAspOffset = 0x0B;
constexpr std::size_t kGeneralizedTotdOffset = 0x0C;
constexpr std::size_t kGeneralizedNpdOffset = 0x10;
constexpr std::size_t kGeneralizedAsdOffset = 0x11;
constexpr std::size_t kPrleSize = 3;

struct GeneralizedData {
  std::uint16_t pause = 0;
  std::uint16_t zero_pulse = 0;  // the two pulse lengths of bit 0 and bit 1
  std::uint16_t one_pulse = 0;
  ByteSpan bytes;                // the data stream: flag, body and checksum of a tape block
};

// Why a block's data cannot be taken as bytes, said as the end of a sentence
// ("its data symbols are not two pulses each").
using GeneralizedResult = Result<GeneralizedData, std::string>;

// Decodes the body of a 0x19 block (everything after its ID, length field included).
// Every table is checked against the body's size before it is read.
GeneralizedResult decode_generalized(ByteSpan body);

}  // namespace zx::tape
