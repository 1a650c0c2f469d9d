#include "zxferry/sound_sources.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/decoder.h"
#include "audio/pulse_train.h"
#include "audio/sound_reader.h"
#include "audio/tape_sound.h"
#include "tape/tape_blocks.h"
#include "tape/tzx.h"
#include "zxferry/recognise.h"

namespace zx::ferry {

namespace {

// The pulses of a pulse file handed on to the decoder as they are read, counted.
class CountedPulses final : public audio::PulseSink {
 public:
  explicit CountedPulses(audio::PulseSink& out) : out_(out) {}
  void put(const audio::Pulse& pulse) override {
    tstates += pulse.tstates;
    out_.put(pulse);
  }
  std::uint64_t tstates = 0;

 private:
  audio::PulseSink& out_;
};

// The warning for a block whose checksum stays bad, by its item number.
std::optional<std::string> bad_block_warning(const audio::TapeItem& item, std::size_t number) {
  const auto* block = std::get_if<audio::DataBlock>(&item);
  if (block == nullptr || block->checksum != audio::ChecksumState::bad) return std::nullopt;
  return "block " + std::to_string(number) + " at " + sound_time(block->start) + ": its checksum is bad";
}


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

void count_item(SoundTally& tally, const audio::TapeItem& item) {
  const auto* block = std::get_if<audio::DataBlock>(&item);
  if (block == nullptr) {
    ++tally.stretches;
    return;
  }
  ++tally.blocks;
  switch (block->checksum) {
    case audio::ChecksumState::good: ++tally.good; break;
    case audio::ChecksumState::repaired: ++tally.repaired; break;
    case audio::ChecksumState::voted: ++tally.voted; break;
    case audio::ChecksumState::bad: ++tally.bad; break;
  }
}

SoundTally tally_of(const std::vector<audio::TapeItem>& items) {
  SoundTally tally;
  for (const audio::TapeItem& item : items) count_item(tally, item);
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
  // The pulses go to the decoder as they are read, never all held.
  audio::PulseDecodeOptions decode;
  decode.repair = options.repair;
  audio::TapeItemVector items;
  audio::PulseDecoder decoder(items, decode);
  CountedPulses sink(decoder);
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
  decoder.finish();
  decoding.tstates = sink.tstates;
  decoding.items = std::move(items.items);
  return decoding;
}

namespace {

// Decodes what reader delivers into sink.
Result<SoundDecoding, std::string> decode_with(audio::SoundReader& reader, const ConvertOptions& options,
                                               audio::TapeItemSink& sink) {
  SoundDecoding decoding;
  decoding.format = reader.format_extension();
  if (decoding.format.empty()) decoding.format = "sound";
  audio::DecodeOptions decode;
  decode.blocks.repair = options.repair;
  const std::uint64_t frames = reader.frames();
  const int rate = reader.sample_rate();
  if (options.sound_progress && frames > 0)
    decode.progress = [&](std::uint64_t done) {
      options.sound_progress(static_cast<double>(done) / rate, static_cast<double>(frames) / rate);
    };
  auto shape = audio::decode_sound_into(reader, sink, decode);
  if (!shape) return fail(std::string(audio::sound_error_text(shape.error())));
  decoding.sample_rate = shape->sample_rate;
  decoding.channels = shape->channels;
  decoding.tstates = audio::samples_to_tstates(shape->frames, static_cast<std::uint32_t>(rate));
  return decoding;
}

}  // namespace

std::optional<Result<SoundDecoding, std::string>> decode_recording(ByteSpan bytes, const ConvertOptions& options) {
  auto reader = audio::SoundReader::open_memory(bytes);
  if (!reader) return std::nullopt;
  audio::TapeItemVector items;
  auto decoding = decode_with(*reader, options, items);
  if (decoding) decoding->items = std::move(items.items);
  return decoding;
}

std::optional<SoundStream> open_sound_stream(FileSystem& files, const std::string& path, const ConvertOptions& options) {
  if (options.from) return std::nullopt;
  auto file = files.open_stream(path);
  if (!file) return std::nullopt;
  auto size = file->size();
  auto reader = audio::SoundReader::open_descriptor(file->descriptor());
  if (!size || !reader || !reader->has_signature()) return std::nullopt;
  return SoundStream{std::move(*file), std::move(*reader), *size};
}

Result<SoundDecoding, std::string> decode_sound_stream(SoundStream& stream, const ConvertOptions& options,
                                                       audio::TapeItemSink& sink) {
  return decode_with(stream.reader, options, sink);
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
                                                   std::vector<std::string>& warnings, audio::StretchSpool* spool) {
  std::size_t number = 0;
  for (const audio::TapeItem& item : decoding.items) {
    if (auto warning = bad_block_warning(item, ++number)) warnings.push_back(std::move(*warning));
  }
  // The TZX file as tzx_of writes it, item by item, so that a stretch set aside comes
  // back only while its own blocks are written.
  const auto header = tape::encode_tzx_header(1, 20);
  auto storage = std::make_shared<ByteVector>(header.begin(), header.end());
  for (const audio::TapeItem& item : decoding.items) {
    const auto* stretch = std::get_if<audio::PulseStretch>(&item);
    if (spool == nullptr || stretch == nullptr) {
      audio::append_tzx_item(*storage, item, decoding.stretch_tstates_per_sample(), !options.repair);
      continue;
    }
    audio::TapeItem back = *stretch;
    if (!spool->take_back(std::get<audio::PulseStretch>(back)))
      return fail(std::string("the pulses set aside in a temporary file could not be read back"));
    audio::append_tzx_item(*storage, back, decoding.stretch_tstates_per_sample(), !options.repair);
  }
  auto contents = read_contents(*storage, Format::tzx, options);
  if (!contents) return fail(contents.error());
  contents->storage = std::move(storage);
  contents->whole_tzx = true;
  contents->summary = summary_text(tally_of(decoding.items));
  return std::move(*contents);
}

namespace {

// Writes a decoding's items into a TZX or TAP file as they come, a large piece at a time,
// and gathers what the whole-input way would say of them.
class TapeFileWriter final : public audio::TapeItemSink {
 public:
  TapeFileWriter(int fd, Format target, std::uint16_t tstates_per_sample, bool keep_raw, StreamedTape& said)
      : fd_(fd), target_(target), tstates_per_sample_(tstates_per_sample), keep_raw_(keep_raw), said_(said) {
    if (target_ == Format::tzx) {
      const auto header = tape::encode_tzx_header(1, 20);
      pending_.assign(header.begin(), header.end());
    }
  }

  void put(audio::TapeItem item) override {
    ++items_;
    if (auto warning = bad_block_warning(item, items_)) said_.sound_warnings.push_back(std::move(*warning));
    count_item(tally, item);
    if (target_ == Format::tzx) {
      audio::append_tzx_item(pending_, item, tstates_per_sample_, keep_raw_);
    } else {
      add_tap_blocks(item);
    }
    if (pending_.size() >= kPiece) flush();
  }

  // Writes what is pending; the error is a sentence.
  Status<std::string> finish() {
    flush();
    if (error_ != 0) return fail("cannot write: " + std::string(std::strerror(error_)));
    return {};
  }

  SoundTally tally;

 private:
  // Written to the file a piece at a time: large enough that writes are few.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  // The item's TZX blocks read as a TAP's, as read_contents reads the whole TZX: its
  // data blocks, and a warning for each block a TAP cannot hold, numbered as a block of
  // the whole file.
  void add_tap_blocks(const audio::TapeItem& item) {
    const auto header = tape::encode_tzx_header(1, 20);
    ByteVector tzx(header.begin(), header.end());
    audio::append_tzx_item(tzx, item, tstates_per_sample_, keep_raw_);
    const tape::TapeRead read = tape::read_tzx_blocks(tzx);
    if (read) {
      for (const tape::TapeBlock& block : read->blocks) {
        append_le16(pending_, static_cast<std::uint32_t>(block.data.size()));
        append_bytes(pending_, block.data);
      }
      for (const tape::TapeNotice& n : read->warnings)
        said_.target_warnings.push_back(n.block == 0 ? n.text
                                                     : "block " + std::to_string(tzx_blocks_ + n.block) + ": " + n.text);
    }
    tape::TzxWalker walker(ByteSpan(tzx).subspan(tape::kTzxHeaderSize));
    while (walker.next()) ++tzx_blocks_;
  }

  void flush() {
    std::size_t done = 0;
    while (error_ == 0 && done < pending_.size()) {
      const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) error_ = n < 0 ? errno : ENOSPC;
      else done += static_cast<std::size_t>(n);
    }
    pending_.clear();
  }

  int fd_;
  Format target_;
  std::uint16_t tstates_per_sample_;
  bool keep_raw_;
  StreamedTape& said_;
  ByteVector pending_;
  std::size_t items_ = 0;
  std::size_t tzx_blocks_ = 0;  // written so far, for the numbers in warnings
  int error_ = 0;
};

}  // namespace

StreamedTape convert_sound_stream(SoundStream& stream, Format target, FileSystem& files, const std::string& output,
                                  const OutputOptions& out, const ConvertOptions& options, bool strict) {
  StreamedTape said;
  // The stretches are written at the recording's own rate (SoundDecoding's rule).
  SoundDecoding shape;
  shape.sample_rate = stream.reader.sample_rate();
  bool refused = false;  // by --strict: the output is not kept, and that is no error of it
  auto written = files.write_output_with(
      output,
      [&](int fd) -> Status<std::string> {
        TapeFileWriter writer(fd, target, shape.stretch_tstates_per_sample(), !options.repair, said);
        auto decoding = decode_sound_stream(stream, options, writer);
        if (!decoding) {
          said.input_error = decoding.error();
          return fail(decoding.error());
        }
        said.summary = summary_text(writer.tally);
        if (strict && said.warned()) {
          refused = true;
          return fail(std::string("not written under --strict"));
        }
        return writer.finish();
      },
      out);
  if (!written && !said.input_error && !refused) said.output_error = written.error();
  return said;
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
