#include "zxferry/sound_sources.h"

#include <cstdio>
#include <memory>

#include "audio/decoder.h"
#include "audio/pulse_train.h"
#include "audio/sound_reader.h"
#include "audio/tape_sound.h"
#include "zxferry/recognise.h"

namespace zx::ferry {

namespace {

class PulseVector final : public audio::PulseSink {
 public:
  void put(const audio::Pulse& pulse) override {
    pulses.push_back(pulse);
    tstates += pulse.tstates;
  }
  std::vector<audio::Pulse> pulses;
  std::uint64_t tstates = 0;
};

// PZX counts T-states; its stretches are written at the usual 44 100 Hz.
constexpr int kStretchRateOfPzx = 44100;

}  // namespace

std::uint16_t SoundDecoding::stretch_tstates_per_sample() const {
  return audio::tstates_per_sample(sample_rate > 0 ? sample_rate : kStretchRateOfPzx);
}

std::string sound_time(std::uint64_t tstates) {
  const std::uint64_t ms = tstates / (audio::kTstatesPerSecond / 1000);
  char text[40];
  std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
                static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
  return text;
}

std::function<void(double, double)> sound_progress_for(Report& report, const std::string& name) {
  return [&report, name](double done, double total) { report.progress_of(name, done, total); };
}

SoundTally tally_of(const std::vector<audio::TapeItem>& items) {
  SoundTally tally;
  for (const audio::TapeItem& item : items) {
    const auto* block = std::get_if<audio::DataBlock>(&item);
    if (block == nullptr) {
      ++tally.stretches;
      continue;
    }
    ++tally.blocks;
    switch (block->checksum) {
      case audio::ChecksumState::good: ++tally.good; break;
      case audio::ChecksumState::repaired: ++tally.repaired; break;
      case audio::ChecksumState::voted: ++tally.voted; break;
      case audio::ChecksumState::bad: ++tally.bad; break;
    }
  }
  return tally;
}

std::string summary_text(const SoundTally& t) {
  return std::to_string(t.blocks) + (t.blocks == 1 ? " block" : " blocks") + " found: " + std::to_string(t.good) +
         " good, " + std::to_string(t.repaired + t.voted) + " repaired, " + std::to_string(t.bad) + " bad; " +
         std::to_string(t.stretches) + (t.stretches == 1 ? " stretch" : " stretches") + " kept as pulses";
}

std::optional<Result<SoundDecoding, std::string>> decode_pulse_file(ByteSpan bytes, const ConvertOptions& options) {
  const audio::TapeKind kind = audio::tape_kind_of(bytes);
  if (kind != audio::TapeKind::csw && kind != audio::TapeKind::pzx) return std::nullopt;
  PulseVector sink;
  SoundDecoding decoding;
  if (kind == audio::TapeKind::csw) {
    decoding.format = "csw";
    auto info = audio::read_csw(bytes, sink);
    if (!info) return Result<SoundDecoding, std::string>(fail("csw: " + info.error()));
    decoding.sample_rate = static_cast<int>(info->sample_rate);
  } else {
    decoding.format = "pzx";
    auto info = audio::read_pzx(bytes, sink);
    if (!info) return Result<SoundDecoding, std::string>(fail("pzx: " + info.error()));
  }
  audio::PulseDecodeOptions decode;
  decode.repair = options.repair;
  decoding.tstates = sink.tstates;
  decoding.items = audio::decode_pulses(sink.pulses, decode);
  return decoding;
}

std::optional<Result<SoundDecoding, std::string>> decode_recording(ByteSpan bytes, const ConvertOptions& options) {
  auto reader = audio::SoundReader::open_memory(bytes);
  if (!reader) return std::nullopt;
  SoundDecoding decoding;
  decoding.format = reader->format_extension();
  if (decoding.format.empty()) decoding.format = "sound";
  audio::DecodeOptions decode;
  decode.blocks.repair = options.repair;
  const std::uint64_t frames = reader->frames();
  const int rate = reader->sample_rate();
  if (options.sound_progress && frames > 0)
    decode.progress = [&](std::uint64_t done) {
      options.sound_progress(static_cast<double>(done) / rate, static_cast<double>(frames) / rate);
    };
  auto recording = audio::decode_sound(*reader, decode);
  if (!recording)
    return Result<SoundDecoding, std::string>(fail(std::string(audio::sound_error_text(recording.error()))));
  decoding.sample_rate = recording->sample_rate;
  decoding.channels = recording->channels;
  decoding.tstates = audio::samples_to_tstates(recording->frames, static_cast<std::uint32_t>(rate));
  decoding.items = std::move(recording->items);
  return decoding;
}

std::optional<Result<SoundDecoding, std::string>> decode_sound_input(ByteSpan bytes, const std::string& path,
                                                                     const ConvertOptions& options) {
  if (auto pulses = decode_pulse_file(bytes, options)) return pulses;
  if (options.from) return std::nullopt;
  const Identification id = identify(bytes, path);
  if (id.recognised && id.best.sureness == Sureness::certain) return std::nullopt;
  return decode_recording(bytes, options);
}

Result<Contents, std::string> contents_of_decoding(const SoundDecoding& decoding, const ConvertOptions& options,
                                                   std::vector<std::string>& warnings) {
  std::size_t number = 0;
  for (const audio::TapeItem& item : decoding.items) {
    ++number;
    const auto* block = std::get_if<audio::DataBlock>(&item);
    if (block != nullptr && block->checksum == audio::ChecksumState::bad)
      warnings.push_back("block " + std::to_string(number) + " at " + sound_time(block->start) +
                         ": its checksum is bad");
  }
  auto storage = std::make_shared<ByteVector>(
      audio::tzx_of(decoding.items, decoding.stretch_tstates_per_sample(), !options.repair));
  auto contents = read_contents(*storage, Format::tzx, options);
  if (!contents) return fail(contents.error());
  contents->storage = std::move(storage);
  contents->whole_tzx = true;
  contents->summary = summary_text(tally_of(decoding.items));
  return std::move(*contents);
}

std::optional<Result<Contents, std::string>> read_recording(ByteSpan bytes, const ConvertOptions& options,
                                                            std::vector<std::string>& warnings) {
  auto decoding = decode_recording(bytes, options);
  if (!decoding) return std::nullopt;
  if (!*decoding) return Result<Contents, std::string>(fail(decoding->error()));
  return contents_of_decoding(**decoding, options, warnings);
}

std::optional<Result<Contents, std::string>> read_pulse_file(ByteSpan bytes, const ConvertOptions& options,
                                                             std::vector<std::string>& warnings) {
  auto decoding = decode_pulse_file(bytes, options);
  if (!decoding) return std::nullopt;
  if (!*decoding) return Result<Contents, std::string>(fail(decoding->error()));
  return contents_of_decoding(**decoding, options, warnings);
}

}  // namespace zx::ferry
