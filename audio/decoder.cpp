#include "audio/decoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "audio/merge.h"
#include "tape/tzx.h"
#include "tape/tzx_write.h"

namespace zx::audio {

namespace {
// Frames read from the library at a time: large enough to make the calls cheap, small
// enough that memory stays a fixed amount.
constexpr std::size_t kBlockFrames = 1u << 15;

std::uint16_t clamp16(double value) {
  return static_cast<std::uint16_t>(std::clamp(std::lround(value), 1l, 0xFFFFl));
}
}  // namespace

namespace {

// The items of one channel of a stereo recording, kept for the merge with each stretch's
// pulses set aside: the merge needs every item of both channels (which reads better is
// only known at the end), but of a stretch only its place and length.
class ChannelItems final : public TapeItemSink {
 public:
  explicit ChannelItems(StretchSpool& spool) : spool_(spool) {}
  void put(TapeItem item) override {
    if (auto* stretch = std::get_if<PulseStretch>(&item)) spool_.set_aside(*stretch);
    items.push_back(std::move(item));
  }
  std::vector<TapeItem> items;

 private:
  StretchSpool& spool_;
};

}  // namespace

Result<SoundShape, SoundError> decode_sound_into(SoundReader& reader, TapeItemSink& sink, const DecodeOptions& options) {
  SoundShape shape;
  shape.sample_rate = reader.sample_rate();
  shape.channels = reader.channels();
  auto channels = static_cast<std::size_t>(shape.channels);
  // A mono recording's items go straight to the sink; a stereo one's wait for the merge.
  std::unique_ptr<StretchSpool> spool;
  std::vector<std::unique_ptr<ChannelItems>> channel_items;
  if (channels > 1) {
    spool = std::make_unique<StretchSpool>();
    for (std::size_t c = 0; c < channels; ++c) channel_items.push_back(std::make_unique<ChannelItems>(*spool));
  }
  std::vector<std::unique_ptr<PulseDecoder>> decoders;
  std::vector<std::unique_ptr<PulseFinder>> finders;
  for (std::size_t c = 0; c < channels; ++c) {
    PulseDecodeOptions block_options = options.blocks;
    block_options.source = static_cast<unsigned>(c);
    TapeItemSink& out = channels == 1 ? sink : static_cast<TapeItemSink&>(*channel_items[c]);
    decoders.push_back(std::make_unique<PulseDecoder>(out, block_options));
    finders.push_back(std::make_unique<PulseFinder>(shape.sample_rate, *decoders[c], options.finder));
  }
  std::vector<float> interleaved;
  std::vector<float> channel(kBlockFrames);
  for (;;) {
    ZX_TRY_ASSIGN(got, reader.read(interleaved, kBlockFrames));
    if (*got == 0) break;
    shape.frames += *got;
    if (options.progress) options.progress(shape.frames);
    if (channels == 1) {
      finders[0]->process(interleaved);
      continue;
    }
    channel.resize(*got);
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t i = 0; i < *got; ++i) channel[i] = interleaved[i * channels + c];
      finders[c]->process(channel);
    }
  }
  for (std::size_t c = 0; c < channels; ++c) {
    finders[c]->finish();
    decoders[c]->finish();
  }
  if (channels == 1) return shape;
  std::vector<std::vector<TapeItem>> decodings;
  for (auto& items : channel_items) decodings.push_back(std::move(items->items));
  for (TapeItem& item : merge_decodings(std::move(decodings), MergeClock::shared)) {
    if (auto* stretch = std::get_if<PulseStretch>(&item)) {
      if (!spool->take_back(*stretch)) return fail(SoundError::read_failed);
    }
    sink.put(std::move(item));
  }
  return shape;
}

Result<Recording, SoundError> decode_sound(SoundReader& reader, const DecodeOptions& options) {
  TapeItemVector items;
  ZX_TRY_ASSIGN(shape, decode_sound_into(reader, items, options));
  Recording recording;
  static_cast<SoundShape&>(recording) = *shape;
  recording.items = std::move(items.items);
  return recording;
}

std::vector<TapeItem> decode_pulses(std::span<const Pulse> pulses, const PulseDecodeOptions& options) {
  TapeItemVector items;
  PulseDecoder decoder(items, options);
  for (const Pulse& pulse : pulses) decoder.put(pulse);
  decoder.finish();
  return std::move(items.items);
}

std::optional<std::vector<Pulse>> direct_recording_pulses(ByteSpan body) {
  // Field offsets as tape/tzx_write.h lays them out.
  constexpr std::size_t kTstatesOffset = 0x00, kUsedBitsOffset = 0x04, kLengthOffset = 0x05;
  if (body.size() < tape::kDirectHeaderSize) return std::nullopt;
  std::uint32_t tstates = get_le16(body, kTstatesOffset);
  unsigned used = body[kUsedBitsOffset];
  std::uint32_t length = get_le24(body, kLengthOffset);
  if (body.size() - tape::kDirectHeaderSize < length) return std::nullopt;
  // A last byte that claims no bits, or more than eight, uses all eight (tolerant on
  // purpose: the length field already bounds the samples).
  if (used == 0 || used > 8) used = 8;
  std::vector<Pulse> pulses;
  ByteSpan samples = body.subspan(tape::kDirectHeaderSize, length);
  std::uint64_t run = 0;
  bool level = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    unsigned bits = i + 1 == samples.size() ? used : 8;
    for (unsigned b = 0; b < bits; ++b) {
      bool high = ((static_cast<unsigned>(samples[i]) >> (7u - b)) & 1u) != 0;
      if (run > 0 && high != level) {
        pulses.push_back(Pulse{static_cast<std::uint32_t>(std::min<std::uint64_t>(run, 0xFFFFFFFF)), level});
        run = 0;
      }
      level = high;
      run += tstates;
    }
  }
  if (run > 0) pulses.push_back(Pulse{static_cast<std::uint32_t>(std::min<std::uint64_t>(run, 0xFFFFFFFF)), level});
  return pulses;
}

std::uint16_t tstates_per_sample(int sample_rate) {
  return clamp16(static_cast<double>(kTstatesPerSecond) / std::max(sample_rate, 1));
}

namespace {

// A run of at least this many pulses of one length is written as a pure tone; each
// pulse lies within kToneTolerance of the run's mean, or within a sample of it, which
// is all a recording can tell.
constexpr std::size_t kMinTonePulses = 64;
constexpr double kToneTolerance = 0.05;

// The lengths of a stretch with levels held over several pulses added into one (the
// pulse finder passes a long level on in parts): each is then one edge to the next.
std::vector<std::uint64_t> edge_lengths(const std::vector<Pulse>& pulses) {
  std::vector<std::uint64_t> lengths;
  for (std::size_t i = 0; i < pulses.size(); ++i) {
    if (i > 0 && pulses[i].high == pulses[i - 1].high) {
      lengths.back() += pulses[i].tstates;
    } else {
      lengths.push_back(pulses[i].tstates);
    }
  }
  return lengths;
}

// The length of the tone that begins at lengths[begin], in pulses.
std::size_t tone_at(const std::vector<std::uint64_t>& lengths, std::size_t begin, double tstates_per_sample) {
  double sum = 0;
  std::size_t end = begin;
  for (; end < lengths.size(); ++end) {
    const auto length = static_cast<double>(lengths[end]);
    if (length > 0xFFFF) break;
    if (end > begin) {
      double mean = sum / static_cast<double>(end - begin);
      if (std::fabs(length - mean) > std::max(kToneTolerance * mean, tstates_per_sample)) break;
    }
    sum += length;
  }
  return end - begin;
}

// The block that pulses which are no tone become: a pulse sequence (0x13) when few and
// short enough, else a CSW recording (0x18) or a direct recording (0x15), whichever is
// smaller. A CSW recording chosen comes with its builder, already filled.
struct PulsesBlock {
  Byte id = 0;  // 0: there are no pulses
  std::optional<tape::CswRecordingBuilder> csw;
};

PulsesBlock pulses_block(std::span<const std::uint64_t> lengths, std::uint16_t tstates_per_sample) {
  if (lengths.empty()) return {};
  const bool short_pulses = std::all_of(lengths.begin(), lengths.end(), [](std::uint64_t l) { return l <= 0xFFFF; });
  if (lengths.size() <= tape::kMaxSequencePulses && short_pulses) return {tape::kTzxPulseSequence, std::nullopt};
  const auto sample_rate = static_cast<std::uint32_t>(std::lround(static_cast<double>(kTstatesPerSecond) / tstates_per_sample));
  tape::CswRecordingBuilder csw(sample_rate);
  std::uint64_t total = 0;
  for (std::uint64_t length : lengths) {
    csw.add(length);
    total += length;
  }
  const std::uint64_t direct_size = (total / tstates_per_sample + 7) / 8;
  if (csw.data_size() <= direct_size) return {tape::kTzxCswRecording, std::move(csw)};
  return {tape::kTzxDirectRecording, std::nullopt};
}

// A pause that a pulse sequence cannot hold, or that follows no pulses, is a pause block.
bool pause_block_after(Byte pulses_id, std::uint16_t pause) {
  return pause > 0 && (pulses_id == 0 || pulses_id == tape::kTzxPulseSequence);
}

// The pulses of a stretch's tones and of what lies between them, in order; the last part
// holds the pulses after the last tone (perhaps none) and the stretch's pause.
struct StretchPart {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool tone = false;
};

std::vector<StretchPart> stretch_parts(const std::vector<std::uint64_t>& lengths, std::uint16_t tstates_per_sample) {
  std::vector<StretchPart> parts;
  std::size_t pending = 0;  // the first pulse not yet in a part
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t tone = tone_at(lengths, i, tstates_per_sample);
    if (tone < kMinTonePulses) {
      ++i;
      continue;
    }
    if (pending < i) parts.push_back({pending, i, false});
    parts.push_back({i, i + tone, true});
    i += tone;
    pending = i;
  }
  parts.push_back({pending, lengths.size(), false});
  return parts;
}

// The pure tone blocks of a tone: it lasts as long as it did, its pulses the mean rounded
// down and then as many one T-state longer as the remainder asks, at most 65 535 pulses
// to a block.
std::vector<TzxBlockPlan> tone_blocks(std::span<const std::uint64_t> tone) {
  std::uint64_t sum = 0;
  for (std::uint64_t length : tone) sum += length;
  const std::uint64_t base = std::max<std::uint64_t>(sum / tone.size(), 1);
  const std::size_t longer = base * tone.size() < sum ? static_cast<std::size_t>(sum - base * tone.size()) : 0;
  std::vector<TzxBlockPlan> blocks;
  auto add = [&](std::uint64_t pulse, std::size_t count) {
    for (std::size_t left = count; left > 0;) {
      std::size_t part = std::min<std::size_t>(left, 0xFFFF);
      blocks.push_back({tape::kTzxPureTone, part, static_cast<std::uint16_t>(pulse)});
      left -= part;
    }
  };
  add(base, tone.size() - longer);
  if (base < 0xFFFF) add(base + 1, longer);
  return blocks;
}

std::uint16_t pause_of(const PulseStretch& stretch) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(stretch.pause_ms, 0xFFFF));
}

std::vector<TzxBlockPlan> stretch_blocks(const PulseStretch& stretch, std::uint16_t tstates_per_sample) {
  const std::vector<std::uint64_t> lengths = edge_lengths(stretch.pulses);
  const std::vector<StretchPart> parts = stretch_parts(lengths, tstates_per_sample);
  std::vector<TzxBlockPlan> blocks;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const auto pulses = std::span(lengths).subspan(parts[p].begin, parts[p].end - parts[p].begin);
    if (parts[p].tone) {
      for (const TzxBlockPlan& block : tone_blocks(pulses)) blocks.push_back(block);
      continue;
    }
    const std::uint16_t pause = p + 1 == parts.size() ? pause_of(stretch) : 0;
    const Byte id = pulses_block(pulses, tstates_per_sample).id;
    if (id != 0) blocks.push_back({id, pulses.size(), 0});
    if (pause_block_after(id, pause)) blocks.push_back({tape::kTzxPause, 0, 0});
  }
  return blocks;
}

Byte data_block_id(const DataBlock& block, bool keep_raw) {
  const ByteVector& bytes = keep_raw && !block.raw_bytes.empty() ? block.raw_bytes : block.bytes;
  if (block.standard_speed && bytes.size() <= 0xFFFF) return tape::kTzxStandardSpeed;
  if (block.timings.pilot_pulses == 0) return tape::kTzxPureData;
  return tape::kTzxTurboSpeed;
}

void append_pulses(ByteVector& out, std::span<const std::uint64_t> lengths, std::uint16_t tstates_per_sample,
                   std::uint16_t pause) {
  PulsesBlock block = pulses_block(lengths, tstates_per_sample);
  if (block.id == tape::kTzxPulseSequence) {
    std::vector<std::uint16_t> sequence(lengths.begin(), lengths.end());
    tape::append_tzx_pulse_sequence(out, sequence);
  } else if (block.id == tape::kTzxCswRecording) {
    block.csw->append_to(out, pause);
  } else if (block.id == tape::kTzxDirectRecording) {
    tape::DirectRecordingBuilder direct(tstates_per_sample);
    bool high = true;
    for (std::uint64_t length : lengths) {
      for (std::uint64_t left = length; left > 0;) {
        auto part = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 0xFFFFFFFF));
        direct.add(part, high);
        left -= part;
      }
      high = !high;
    }
    direct.append_to(out, pause);
  }
  if (pause_block_after(block.id, pause)) tape::append_tzx_pause(out, pause);
}

// A stretch of pulses: its tones as pure tones (0x12), what lies between them as pulses.
void append_stretch(ByteVector& out, const PulseStretch& stretch, std::uint16_t tstates_per_sample) {
  const std::vector<std::uint64_t> lengths = edge_lengths(stretch.pulses);
  const std::vector<StretchPart> parts = stretch_parts(lengths, tstates_per_sample);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const auto pulses = std::span(lengths).subspan(parts[p].begin, parts[p].end - parts[p].begin);
    if (parts[p].tone) {
      for (const TzxBlockPlan& block : tone_blocks(pulses))
        tape::append_tzx_pure_tone(out, block.pulse_length, static_cast<std::uint16_t>(block.pulses));
    } else {
      append_pulses(out, pulses, tstates_per_sample, p + 1 == parts.size() ? pause_of(stretch) : 0);
    }
  }
}

}  // namespace

std::vector<TzxBlockPlan> tzx_blocks_of(const TapeItem& item, std::uint16_t tstates_per_sample, bool keep_raw) {
  tstates_per_sample = std::max<std::uint16_t>(tstates_per_sample, 1);
  if (const auto* block = std::get_if<DataBlock>(&item)) return {{data_block_id(*block, keep_raw), 0, 0}};
  return stretch_blocks(std::get<PulseStretch>(item), tstates_per_sample);
}

ByteVector tzx_of(const std::vector<TapeItem>& items, std::uint16_t tstates_per_sample, bool keep_raw) {
  ByteVector out;
  auto header = tape::encode_tzx_header(1, 20);
  out.insert(out.end(), header.begin(), header.end());
  for (const TapeItem& item : items) append_tzx_item(out, item, tstates_per_sample, keep_raw);
  return out;
}

void append_tzx_item(ByteVector& out, const TapeItem& item, std::uint16_t tstates_per_sample, bool keep_raw) {
  tstates_per_sample = std::max<std::uint16_t>(tstates_per_sample, 1);
  const auto* block = std::get_if<DataBlock>(&item);
  if (block == nullptr) return append_stretch(out, std::get<PulseStretch>(item), tstates_per_sample);
  const ByteVector& bytes = keep_raw && !block->raw_bytes.empty() ? block->raw_bytes : block->bytes;
  auto pause = static_cast<std::uint16_t>(std::min<std::uint32_t>(block->pause_ms, 0xFFFF));
  const BlockTimings& t = block->timings;
  const Byte id = data_block_id(*block, keep_raw);
  if (id == tape::kTzxStandardSpeed) {
    tape::append_tzx_standard_block(out, pause, bytes);
  } else if (id == tape::kTzxPureData) {
    // Bits with no pilot tone and no sync pulses before them.
    tape::append_tzx_pure_data_block(out, clamp16(t.zero), clamp16(t.one), block->used_bits, pause, bytes);
  } else {
    tape::TurboTimings timings;
    timings.pilot = clamp16(t.pilot);
    timings.sync1 = clamp16(t.sync1);
    timings.sync2 = clamp16(t.sync2);
    timings.zero = clamp16(t.zero);
    timings.one = clamp16(t.one);
    timings.pilot_pulses = clamp16(t.pilot_pulses);
    timings.used_bits = block->used_bits;
    tape::append_tzx_turbo_block(out, timings, pause, bytes);
  }
}

}  // namespace zx::audio
