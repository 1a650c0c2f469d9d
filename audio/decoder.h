// Decoding a recording: sound in, data blocks and kept stretches out.
//
// Decoding streams: each item goes to a sink (a mono recording's as soon as it is final),
// and the decoder holds only the pulses of the block or stretch it is reading (see
// pulse_decoder.h), so a recording's length does not set the memory it takes.
//
// Each channel is band-limited and sliced into pulses (pulse_finder.h) and read into
// blocks (pulse_decoder.h) on its own, streaming block by block of samples. A stereo
// recording's two channels are both decoded and merged (merge.h): each block is taken
// from the channel whose checksum is good, so a recording with an azimuth error or one
// bad channel still reads, and no mixing of the channels cancels the signal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/pulse_decoder.h"
#include "audio/pulse_finder.h"
#include "audio/sound_reader.h"
#include "audio/tape_items.h"
#include "common/bytes.h"
#include "common/result.h"

namespace zx::audio {

struct DecodeOptions {
  FinderOptions finder;
  PulseDecodeOptions blocks;
  // Told the frames read so far after each block of samples, for a progress display;
  // it has no say in the decoding.
  std::function<void(std::uint64_t frames)> progress;
};

// What was decoded: the recording's rate, channels and length.
struct SoundShape {
  int sample_rate = 0;
  int channels = 0;
  std::uint64_t frames = 0;

  double seconds() const { return sample_rate > 0 ? static_cast<double>(frames) / sample_rate : 0; }
};

// Decodes everything a reader delivers, handing each item to sink in the order of the
// recording: a mono recording's as soon as it is final; a stereo recording's once the
// last sample is read and its two channels are merged (merge.h), their stretches' pulses
// waiting meanwhile in a temporary file (StretchSpool), so that what is held is the
// blocks and the places of the stretches, never the pulses.
Result<SoundShape, SoundError> decode_sound_into(SoundReader& reader, TapeItemSink& sink,
                                                 const DecodeOptions& options = {});

// The same with every item kept: for tests and callers whose recordings are short.
struct Recording : SoundShape {
  std::vector<TapeItem> items;
};
Result<Recording, SoundError> decode_sound(SoundReader& reader, const DecodeOptions& options = {});

// Decodes a train of pulses (CSW, PZX, a TZX direct recording) into blocks and stretches.
std::vector<TapeItem> decode_pulses(std::span<const Pulse> pulses, const PulseDecodeOptions& options = {});

// The pulses of a TZX direct recording (0x15), from its body after the ID byte: each run
// of equal samples is one pulse. Nothing when the body is shorter than its fields say.
std::optional<std::vector<Pulse>> direct_recording_pulses(ByteSpan body);

// The TZX file (version 1.20) of what was decoded: standard-speed blocks as 0x10 with
// their measured pause, other timings as 0x11 with the measured lengths (0x14 pure data
// when there was no pilot). A stretch is written as what it holds: each run of 64 or
// more pulses of one length as a pure tone (0x12), the pulses between as a pulse
// sequence (0x13) when they are at most 255 and each shorter than 65 536 T-states, else
// as a CSW recording (0x18, RLE) or a direct recording (0x15) at the given T-states per
// sample, whichever is smaller; a pause that such a block cannot hold becomes a pause
// block (0x20). With keep_raw, a repaired or voted block is written as it was read.
ByteVector tzx_of(const std::vector<TapeItem>& items, std::uint16_t tstates_per_sample, bool keep_raw = false);
// The blocks of one item as tzx_of writes them, appended to out: a TZX file written item
// by item as the decoder finds them is the header (tape::encode_tzx_header(1, 20)) and
// then these.
void append_tzx_item(ByteVector& out, const TapeItem& item, std::uint16_t tstates_per_sample, bool keep_raw = false);

// One TZX block that tzx_of writes for an item: its ID, for a pure tone, pulse sequence,
// CSW or direct recording the pulses it holds, and for a pure tone their length.
struct TzxBlockPlan {
  Byte id = 0;
  std::size_t pulses = 0;
  std::uint16_t pulse_length = 0;
};

// The blocks tzx_of writes for one item, in order, by the rules above (tzx_of makes its
// choices through the same functions, so the two agree): one for a data block; for a stretch its tones, the pulses between
// them and a pause block where the pause needs one.
std::vector<TzxBlockPlan> tzx_blocks_of(const TapeItem& item, std::uint16_t tstates_per_sample, bool keep_raw = false);

// T-states per sample of a direct recording at a sample rate (79 at 44 100 Hz).
std::uint16_t tstates_per_sample(int sample_rate);

}  // namespace zx::audio
