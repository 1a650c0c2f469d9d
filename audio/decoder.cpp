#include "audio/decoder.h"

#include <algorithm>
#include <cmath>
#include <memory>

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

Result<Recording, SoundError> decode_sound(SoundReader& reader, const DecodeOptions& options) {
  Recording recording;
  recording.sample_rate = reader.sample_rate();
  recording.channels = reader.channels();
  auto channels = static_cast<std::size_t>(recording.channels);
  std::vector<TapeItemVector> items(channels);
  std::vector<std::unique_ptr<PulseDecoder>> decoders;
  std::vector<std::unique_ptr<PulseFinder>> finders;
  for (std::size_t c = 0; c < channels; ++c) {
    PulseDecodeOptions block_options = options.blocks;
    block_options.source = static_cast<unsigned>(c);
    decoders.push_back(std::make_unique<PulseDecoder>(items[c], block_options));
    finders.push_back(std::make_unique<PulseFinder>(recording.sample_rate, *decoders[c], options.finder));
  }
  std::vector<float> interleaved;
  std::vector<float> channel(kBlockFrames);
  for (;;) {
    ZX_TRY_ASSIGN(got, reader.read(interleaved, kBlockFrames));
    if (*got == 0) break;
    recording.frames += *got;
    if (options.progress) options.progress(recording.frames);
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
  std::vector<std::vector<TapeItem>> decodings;
  for (std::size_t c = 0; c < channels; ++c) {
    finders[c]->finish();
    decoders[c]->finish();
    decodings.push_back(std::move(items[c].items));
  }
  recording.items = channels == 1 ? std::move(decodings[0]) : merge_decodings(std::move(decodings), MergeClock::shared);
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

ByteVector tzx_of(const std::vector<TapeItem>& items, std::uint16_t tstates_per_sample, bool keep_raw) {
  ByteVector out;
  auto header = tape::encode_tzx_header(1, 20);
  out.insert(out.end(), header.begin(), header.end());
  for (const TapeItem& item : items) {
    if (const auto* block = std::get_if<DataBlock>(&item)) {
      const ByteVector& bytes = keep_raw && !block->raw_bytes.empty() ? block->raw_bytes : block->bytes;
      auto pause = static_cast<std::uint16_t>(std::min<std::uint32_t>(block->pause_ms, 0xFFFF));
      if (block->standard_speed && bytes.size() <= 0xFFFF) {
        tape::append_tzx_standard_block(out, pause, bytes);
      } else {
        const BlockTimings& t = block->timings;
        tape::TurboTimings timings;
        timings.pilot = clamp16(t.pilot);
        timings.sync1 = clamp16(t.sync1);
        timings.sync2 = clamp16(t.sync2);
        timings.zero = clamp16(t.zero);
        timings.one = clamp16(t.one);
        timings.pilot_pulses = clamp16(t.pilot_pulses);
        tape::append_tzx_turbo_block(out, timings, pause, bytes);
      }
    } else {
      const auto& stretch = std::get<PulseStretch>(item);
      tape::DirectRecordingBuilder builder(tstates_per_sample);
      for (const Pulse& pulse : stretch.pulses) builder.add(pulse.tstates, pulse.high);
      builder.append_to(out, static_cast<std::uint16_t>(std::min<std::uint32_t>(stretch.pause_ms, 0xFFFF)));
    }
  }
  return out;
}

}  // namespace zx::audio
