// Playing a tape: every block of a TAP or TZX file that makes sound, as pulses.
//
//   auto summary = zx::audio::render_tape(bytes, zx::audio::TapeKind::tzx, sink);
//
// A TAP block is played as a standard speed block with a pause of one second. TZX blocks
// are played as revision 1.20 describes them:
//   0x10 standard, 0x11 turbo   pilot tone, two sync pulses, then two pulses per bit,
//                               most significant bit first; 0x14 pure data has only bits
//   0x12 pure tone, 0x13 pulse sequence
//   0x15 direct recording      one level per sample
//   0x18 CSW recording         its pulses at its own sample rate (RLE or Z-RLE)
//   0x19 generalized data      pilot and data symbols with their level flags
//   0x20 pause; 0x20 of 0 ms and 0x2A stop the tape (a gap, then a stop mark)
//   0x23 jump, 0x24/0x25 loop, 0x26/0x27 call and return: followed
//   0x2B signal level          sets the level; the next pulse starts with an edge from it
// Groups, texts, archive and hardware information, select, glue and custom blocks make
// no sound and are passed over; a block of another ID (the retired 0x16 and 0x17, or
// unknown) and a block whose fields do not fit its body are passed over with a warning.
//
// Format notes, the level: each pulse begins with an edge, so a pulse has the level
// opposite to the one before it; the tape starts low. A pause ends the last edge
// properly: the level opposite to the last pulse's is held for 1 ms, then the signal is
// low for the rest of the pause (when that opposite level is low, the whole pause is
// low), and after a pause the level is low. A pause of 0 ms, in a pause block or after a
// data block, is no pause at all: the level stays as it was. A pause that follows a pause
// stays low throughout.
//
// Limits (reported by name before they are passed): the played tape's length
// (max_tstates, ten hours by default) and the number of blocks played (max_blocks_played)
// bound loops, jumps and calls that would play forever.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/pulses.h"
#include "common/bytes.h"
#include "common/result.h"

namespace zx::audio {

// The pulse-level files (csw.h, pzx.h) play as what they hold.
enum class TapeKind { tap, tzx, csw, pzx };

// TZX, CSW or PZX when the bytes start with that format's signature, else TAP.
TapeKind tape_kind_of(ByteSpan tape);

struct RenderOptions {
  std::uint64_t max_tstates = std::uint64_t{10} * 3600 * kTstatesPerSecond;
  std::uint64_t max_blocks_played = std::uint64_t{1} << 22;
  // Sound cannot stop: where the tape says "stop", this much low signal is played before
  // the stop mark, so that a loader started by hand after it finds a quiet tape.
  std::uint16_t stop_gap_ms = 2000;
  // Told when a TAP or TZX block begins to play (each time it plays, in loops and
  // calls): its number, counted from 1 in file order, and the T-states played before
  // it. For a player that shows which block is heard; it has no say in the sound.
  std::function<void(std::size_t block, std::uint64_t tstates)> block_started;
};

struct RenderNotice {
  std::size_t block = 0;  // the block, counted from 1 in file order; 0 for the whole tape
  std::string text;
};

struct RenderSummary {
  std::uint64_t tstates = 0;       // the whole signal's length
  std::uint64_t pulses = 0;        // pulses put into the sink (not data bits handed over as bits)
  std::uint64_t blocks_played = 0;  // repetitions counted
  std::uint64_t stops = 0;
  std::vector<RenderNotice> warnings;
};

using RenderResult = Result<RenderSummary, std::string>;

// Plays the whole tape into sink. Fails for a TZX file without its header or of a
// development revision (0.x), for a TAP file without one whole block, for a CSW or PZX
// file that its reader refuses, and when a limit is passed; a cut last block is left out
// with a warning.
RenderResult render_tape(ByteSpan tape, TapeKind kind, PulseSink& sink, const RenderOptions& options = {});

}  // namespace zx::audio
