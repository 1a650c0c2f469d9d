#include "zxferry/view/player.h"

#include <cstdio>
#include <ostream>

#include "audio/csw.h"
#include "audio/decoder.h"
#include "audio/pulse_train.h"
#include "audio/pzx.h"
#include "audio/sound_reader.h"
#include "audio/wav_writer.h"
#include "tape/tap.h"
#include "tape/tzx.h"

namespace zx::view {

namespace {

// Samples handed to the output at a time: about 46 ms at 44 100 Hz, so the line shown
// follows the sound closely and the output is never called for every pulse.
constexpr std::size_t kChunkSamples = 2048;

const char* header_type_name(Byte type) {
  switch (type) {
    case tape::kProgram: return "program";
    case tape::kNumberArray: return "number array";
    case tape::kCharacterArray: return "character array";
    case tape::kCode: return "code";
  }
  return "header";
}

// A data block's flag, body and checksum in a few words: a header's type and name, or
// the data's length.
std::string data_text(ByteSpan data) {
  if (data.size() == tape::kHeaderBlockSize && data[0] == tape::kFlagHeader) {
    const tape::TapeHeader header = tape::decode_tape_header(data.subspan(1));
    std::string name;
    for (Byte b : header.name) name.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?');
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return std::string("header ") + header_type_name(header.type) + " \"" + name + "\"";
  }
  return "data " + std::to_string(data.size()) + (data.size() == 1 ? " byte" : " bytes");
}

class PulseList final : public audio::PulseSink {
 public:
  void put(const audio::Pulse& pulse) override { pulses.push_back(pulse); }
  std::vector<audio::Pulse> pulses;
};

// What each block of a TAP or TZX file is, by its number.
std::vector<std::string> block_texts(ByteSpan bytes, audio::TapeKind kind) {
  std::vector<std::string> texts;
  if (kind == audio::TapeKind::tap) {
    tape::TapWalker walker(bytes);
    while (auto block = walker.next()) texts.push_back("standard speed data, " + data_text(block->data));
    return texts;
  }
  tape::TzxWalker walker(bytes.subspan(std::min(bytes.size(), tape::kTzxHeaderSize)));
  while (auto block = walker.next()) {
    std::string text = tape::tzx_block_name(block->id);
    if (auto field = tape::tzx_data_field(*block)) text += ", " + data_text(field->data);
    texts.push_back(std::move(text));
  }
  return texts;
}

// The blocks of a tape where the renderer begins them. A block that makes no sound
// (a text, a group) begins where the next does and gives way to it.
Status<std::string> place_blocks(PlayTape& tape) {
  const std::vector<std::string> texts = block_texts(tape.bytes, tape.kind);
  tape.blocks = texts.size();
  audio::RenderOptions options;
  options.block_started = [&](std::size_t number, std::uint64_t tstates) {
    if (!tape.items.empty() && tape.items.back().start == tstates) tape.items.pop_back();
    tape.items.push_back({tstates, number, number <= texts.size() ? texts[number - 1] : std::string()});
  };
  audio::PulseCounter counter;
  ZX_TRY_ASSIGN(summary, audio::render_tape(tape.bytes, tape.kind, counter, options));
  tape.tstates = summary->tstates;
  return {};
}

// The decoder's items as what is played, each named by the TZX block(s) that convert
// writes for it at tstates_per_sample: a data block with its data, a stretch with its
// pulses.
void place_items(PlayTape& tape, const std::vector<audio::TapeItem>& items, std::uint16_t tstates_per_sample) {
  tape.blocks = items.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string kinds;
    for (const audio::TzxBlockPlan& block : audio::tzx_blocks_of(items[i], tstates_per_sample))
      kinds += (kinds.empty() ? "" : " + ") + std::string(tape::tzx_block_name(block.id));
    if (const auto* block = std::get_if<audio::DataBlock>(&items[i])) {
      tape.items.push_back({block->start, i + 1, kinds + ", " + data_text(block->bytes)});
    } else {
      const auto& stretch = std::get<audio::PulseStretch>(items[i]);
      tape.items.push_back({stretch.start, i + 1, kinds + ", " + std::to_string(stretch.pulses.size()) + " pulses"});
    }
  }
}

// A TAP file only when it walks to its end in whole blocks.
bool is_tap(ByteSpan bytes) {
  tape::TapWalker walker(bytes);
  std::size_t blocks = 0;
  while (walker.next()) ++blocks;
  return blocks > 0 && !walker.truncated();
}

std::string minutes_seconds(std::uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

// Pulses into samples at the levels and places a WAV file of convert --to wav has
// (audio/wav_writer.h), handed to the output a piece at a time.
class Sampler final : public audio::PulseSink {
 public:
  Sampler(const PlayOptions& options, SoundOut& out, std::function<void()> after_piece)
      : clock_(options.rate), out_(out), after_piece_(std::move(after_piece)) {
    const audio::WavOptions wav{options.rate, 16, options.level};
    high_ = static_cast<std::int16_t>(audio::wav_sample_value(wav, true));
    low_ = static_cast<std::int16_t>(audio::wav_sample_value(wav, false));
    piece_.reserve(kChunkSamples);
  }
  void put(const audio::Pulse& pulse) override {
    std::uint64_t count = clock_.add(pulse.tstates);
    const std::int16_t value = pulse.high ? high_ : low_;
    while (count > 0 && error_.empty()) {
      const std::size_t room = kChunkSamples - piece_.size();
      const std::size_t part = count < room ? static_cast<std::size_t>(count) : room;
      piece_.insert(piece_.end(), part, value);
      count -= part;
      if (piece_.size() == kChunkSamples) hand_over();
    }
  }
  Status<std::string> finish() {
    hand_over();
    if (!error_.empty()) return fail(error_);
    return {};
  }

 private:
  void hand_over() {
    if (piece_.empty() || !error_.empty()) return;
    if (auto written = out_.write(piece_); !written) error_ = written.error();
    piece_.clear();
    if (error_.empty()) after_piece_();
  }

  audio::SampleClock clock_;
  SoundOut& out_;
  std::function<void()> after_piece_;
  std::int16_t high_ = 0;
  std::int16_t low_ = 0;
  std::vector<std::int16_t> piece_;
  std::string error_;  // the output's first failure; nothing more is written after it
};

}  // namespace

Result<PlayTape, std::string> prepare_play(ByteSpan file) {
  PlayTape tape;
  const audio::TapeKind kind = audio::tape_kind_of(file);
  if (kind == audio::TapeKind::csw || kind == audio::TapeKind::pzx) {
    tape.bytes.assign(file.begin(), file.end());
    tape.kind = kind;
    tape.source = kind == audio::TapeKind::csw ? "csw" : "pzx";
    PulseList pulses;
    // Kept stretches are named as convert writes them: at a CSW file's own sample rate,
    // or at the usual 44 100 Hz for PZX (which counts T-states).
    int stretch_rate = 44100;
    if (kind == audio::TapeKind::csw) {
      ZX_TRY_ASSIGN(info, audio::read_csw(file, pulses));
      stretch_rate = static_cast<int>(info->sample_rate);
    } else {
      ZX_TRY(audio::read_pzx(file, pulses));
    }
    for (const audio::Pulse& pulse : pulses.pulses) tape.tstates += pulse.tstates;
    place_items(tape, audio::decode_pulses(pulses.pulses), audio::tstates_per_sample(stretch_rate));
    return tape;
  }
  if (kind == audio::TapeKind::tzx || is_tap(file)) {
    tape.bytes.assign(file.begin(), file.end());
    tape.kind = kind;
    tape.source = kind == audio::TapeKind::tzx ? "tzx" : "tap";
    ZX_TRY(place_blocks(tape));
    return tape;
  }
  auto reader = audio::SoundReader::open_memory(file);
  if (!reader) return fail(std::string("is not a tape (TAP, TZX, CSW or PZX) or a recording"));
  auto recording = audio::decode_sound(*reader);
  if (!recording) return fail(std::string(audio::sound_error_text(recording.error())));
  tape.bytes = audio::tzx_of(recording->items, audio::tstates_per_sample(recording->sample_rate));
  tape.kind = audio::TapeKind::tzx;
  tape.source = "recording";
  ZX_TRY(place_blocks(tape));
  return tape;
}

std::size_t item_at(const PlayTape& tape, std::uint64_t tstates) {
  std::size_t found = tape.items.size();
  for (std::size_t i = 0; i < tape.items.size() && tape.items[i].start <= tstates; ++i) found = i;
  return found;
}

std::string play_status(const PlayTape& tape, std::uint64_t tstates) {
  const std::uint64_t left = tstates < tape.tstates ? tape.tstates - tstates : 0;
  const std::uint64_t seconds = (left + audio::kTstatesPerSecond - 1) / audio::kTstatesPerSecond;
  const std::string time = minutes_seconds(seconds) + " left";
  const std::size_t at = item_at(tape, tstates);
  if (at == tape.items.size()) return time;
  const PlayItem& item = tape.items[at];
  return "block " + std::to_string(item.number) + "/" + std::to_string(tape.blocks) + " " + item.what + "; " + time;
}

void StatusLine::show(const std::string& line, bool new_block) {
  if (terminal_) {
    if (line == last_) return;
    err_ << "\r\033[K" << line << std::flush;
  } else if (new_block) {
    // The time left of a line for a block that begins is how long it plays from there.
    err_ << line << "\n" << std::flush;
  }
  last_ = line;
}

void StatusLine::end() {
  if (terminal_ && !last_.empty()) err_ << "\r\033[K" << std::flush;
  last_.clear();
}

Status<std::string> play(const PlayTape& tape, const PlayOptions& options, SoundOut& out, const PlayStatus& status) {
  std::size_t shown = static_cast<std::size_t>(-1);
  auto tell = [&] {
    const std::uint64_t heard = audio::samples_to_tstates(out.heard(), options.rate);
    const std::size_t at = item_at(tape, heard);
    status(play_status(tape, heard), at != shown);
    shown = at;
  };
  Sampler sampler(options, out, tell);
  ZX_TRY(audio::render_tape(tape.bytes, tape.kind, sampler));
  ZX_TRY(sampler.finish());
  ZX_TRY(out.finish());
  // The end, by the tape's own length (the samples' rounding may leave a few T-states).
  const std::size_t last = item_at(tape, tape.tstates);
  status(play_status(tape, tape.tstates), last != shown);
  return {};
}

}  // namespace zx::view
