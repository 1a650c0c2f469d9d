// The pulse stage of the decoder: data blocks from a train of pulses.
//
// Format notes. A block as the ROM saves it is a pilot tone (thousands of equal pulses),
// two short sync pulses, then the bits, most significant first, each as two equal pulses:
// short for a 0, twice as long for a 1. Nothing else is fixed here: turbo loaders use
// other lengths, recordings run fast or slow, and wow and flutter move the lengths within
// a block. So the decoder measures every block's own pilot, and decides each bit by the
// SUM of its two pulses (which a shifted slicing level or an asymmetric signal leaves
// unchanged) against a threshold that it tracks through the block. A block ends at a
// pulse longer than any bit, or where a new pilot tone begins (a pause of 0 ms). What
// is not part of a block is kept as a stretch of pulses. Some turbo loaders mark a
// block with sync pulses far longer than the pilot and a last byte of only a few bits:
// such a block is read too, with the number of its last byte's bits.
//
// The decoder holds one block's pulses at a time (a block has at most 65 535 bytes),
// never the recording.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/pulses.h"
#include "audio/repair.h"
#include "audio/tape_items.h"

namespace zx::audio {

struct PulseDecodeOptions {
  bool repair = true;                // flip the least certain bits of a bad block
  RepairLimits repair_limits;
  unsigned min_pilot_pulses = 96;    // a shorter tone is not taken as a pilot
  unsigned source = 0;               // written into every item (channel or take)
};

class PulseDecoder final : public PulseSink {
 public:
  explicit PulseDecoder(TapeItemSink& out, PulseDecodeOptions options = {});
  void put(const Pulse& pulse) override;
  // The end of the recording: the last block, stretch and pause are written.
  void finish();

 private:
  void feed(const Pulse& pulse);
  void search_pulse(const Pulse& pulse);
  void data_pulse(const Pulse& pulse);
  void begin_data();
  void end_block(std::size_t end_index);
  std::size_t bits_end(std::size_t end_index) const;
  // Where the next block's pilot, seen to begin at end_index, began.
  std::size_t pilot_start(std::size_t end_index) const;
  // Where a run of equal pulses among the block's pulses begins that is a pilot tone,
  // not bits; data_.size() when there is none.
  std::size_t inner_pilot() const;
  // A block as read, with each bit's margin for repair.
  struct Reading {
    DataBlock block;
    std::vector<float> margins;
    std::size_t bit_pulses = 0;  // the pulses the bits were read from, spikes merged
  };
  std::optional<Reading> decode_block() const;
  std::optional<Reading> decode_bits(std::size_t first) const;
  void release_held(std::uint64_t next_start, const PulseStretch* next_stretch);
  void flush_pending(std::size_t count);
  void emit(TapeItem item, std::uint64_t start, std::uint64_t end);

  TapeItemSink& out_;
  PulseDecodeOptions options_;
  std::uint64_t now_ = 0;  // time at the start of the next pulse

  // Searching: pulses not yet placed in a block or stretch, from pending_start_ on; the
  // pilot-like run at its end begins at run_begin_.
  std::vector<Pulse> pending_;
  std::uint64_t pending_start_ = 0;
  std::size_t run_begin_ = 0;
  std::size_t run_count_ = 0;
  double run_sum_ = 0;

  // Reading a block: the pilot and first sync pulse stay in pending_; the second sync
  // pulse and the bits are in data_.
  bool in_block_ = false;
  double pilot_ = 0;          // measured pilot pulse length
  std::size_t pilot_pulses_ = 0;
  bool long_sync_ = false;    // the sync pulses are longer than the pilot's
  std::uint64_t block_start_ = 0;
  std::uint64_t data_start_ = 0;
  std::vector<Pulse> data_;
  std::size_t resume_count_ = 0;

  std::optional<TapeItem> held_;  // the last item, waiting for its pause to be known
  std::vector<float> held_margins_;
  std::uint64_t held_end_ = 0;
};

}  // namespace zx::audio
