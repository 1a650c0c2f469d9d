#include "zxferry/sound_sources.h"

#include <cstdio>
#include <memory>

#include "audio/decoder.h"
#include "audio/sound_reader.h"
#include "audio/tape_sound.h"

namespace zx::ferry {

namespace {

class PulseVector final : public audio::PulseSink {
 public:
  void put(const audio::Pulse& pulse) override { pulses.push_back(pulse); }
  std::vector<audio::Pulse> pulses;
};

// The file's pulses, and the sample rate a kept stretch is written at: the CSW file's
// own, or the usual 44 100 Hz for PZX (which counts T-states).
struct PulseRead {
  std::vector<audio::Pulse> pulses;
  int sample_rate = 44100;
};

Result<PulseRead, std::string> read_pulses(ByteSpan bytes, audio::TapeKind kind) {
  PulseVector sink;
  PulseRead read;
  if (kind == audio::TapeKind::csw) {
    auto info = audio::read_csw(bytes, sink);
    if (!info) return fail("csw: " + info.error());
    read.sample_rate = static_cast<int>(info->sample_rate);
  } else {
    auto info = audio::read_pzx(bytes, sink);
    if (!info) return fail("pzx: " + info.error());
  }
  read.pulses = std::move(sink.pulses);
  return read;
}

// m:ss.mmm of a place in the recording.
std::string time_of(std::uint64_t tstates) {
  const std::uint64_t ms = tstates / (audio::kTstatesPerSecond / 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
                static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
  return text;
}

// The decoded items as tape contents, with the summary line and a warning for each block
// whose checksum stays bad.
Result<Contents, std::string> contents_of_items(const std::vector<audio::TapeItem>& items, int sample_rate,
                                                const ConvertOptions& options, std::vector<std::string>& warnings) {
  std::size_t blocks = 0, good = 0, repaired = 0, bad = 0, kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto* block = std::get_if<audio::DataBlock>(&items[i]);
    if (block == nullptr) {
      ++kept;
      continue;
    }
    ++blocks;
    switch (block->checksum) {
      case audio::ChecksumState::good: ++good; break;
      case audio::ChecksumState::repaired:
      case audio::ChecksumState::voted: ++repaired; break;
      case audio::ChecksumState::bad:
        ++bad;
        warnings.push_back("block " + std::to_string(i + 1) + " at " + time_of(block->start) +
                           ": its checksum is bad");
        break;
    }
  }
  auto storage = std::make_shared<ByteVector>(
      audio::tzx_of(items, audio::tstates_per_sample(sample_rate), !options.repair));
  auto contents = read_contents(*storage, Format::tzx, options);
  if (!contents) return fail(contents.error());
  contents->storage = std::move(storage);
  contents->whole_tzx = true;
  contents->summary = std::to_string(blocks) + (blocks == 1 ? " block" : " blocks") + " found: " +
                      std::to_string(good) + " good, " + std::to_string(repaired) + " repaired, " +
                      std::to_string(bad) + " bad; " + std::to_string(kept) +
                      (kept == 1 ? " stretch" : " stretches") + " kept as pulses";
  return std::move(*contents);
}

}  // namespace

std::optional<Result<Contents, std::string>> read_recording(ByteSpan bytes, const ConvertOptions& options,
                                                            std::vector<std::string>& warnings) {
  auto reader = audio::SoundReader::open_memory(bytes);
  if (!reader) return std::nullopt;
  audio::DecodeOptions decode;
  decode.blocks.repair = options.repair;
  auto recording = audio::decode_sound(*reader, decode);
  if (!recording) return Result<Contents, std::string>(fail(std::string(audio::sound_error_text(recording.error()))));
  return contents_of_items(recording->items, recording->sample_rate, options, warnings);
}

std::optional<Result<Contents, std::string>> read_pulse_file(ByteSpan bytes, const ConvertOptions& options,
                                                             std::vector<std::string>& warnings) {
  const audio::TapeKind kind = audio::tape_kind_of(bytes);
  if (kind != audio::TapeKind::csw && kind != audio::TapeKind::pzx) return std::nullopt;
  auto read = read_pulses(bytes, kind);
  if (!read) return Result<Contents, std::string>(fail(read.error()));
  audio::PulseDecodeOptions decode;
  decode.repair = options.repair;
  return contents_of_items(audio::decode_pulses(read->pulses, decode), read->sample_rate, options, warnings);
}

}  // namespace zx::ferry
