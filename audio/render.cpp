#include "audio/render.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "audio/csw.h"
#include "audio/pulse_train.h"
#include "audio/pzx.h"
#include "tape/tap.h"
#include "tape/tzx.h"
#include "tape/tzx_signal.h"

namespace zx::audio {

namespace {

using tape::TzxBlock;

constexpr std::uint64_t kTstatesPerMs = kTstatesPerSecond / 1000;
// Loops may nest this deep; the format allows no nesting at all, so this is generous.
constexpr std::size_t kMaxLoopDepth = 16;

std::string hex_id(Byte id) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[id >> 4] + kDigits[id & 0x0F];
}

class Renderer {
 public:
  Renderer(PulseSink& sink, const RenderOptions& options) : train_(sink), options_(options) {}

  RenderResult play_tap(ByteSpan tap);
  RenderResult play_tzx(ByteSpan tzx);

 private:
  using Played = Status<std::string>;

  // One pulse that begins with an edge, and one at a given level.
  void edge(std::uint64_t tstates) { level(!level_, tstates); }
  void level(bool high, std::uint64_t tstates) {
    level_ = high;
    settled_ = false;
    train_.hold(high, tstates);
  }
  void pause(std::uint32_t ms);
  Played stop(bool only_48k);
  Played within_length() const;

  Played play_data(const tape::TzxDataSignal& signal);
  Played play_tone(const tape::TzxPureTone& tone);
  Played play_direct(const tape::TzxDirectRecording& direct);
  Played play_csw(const tape::TzxCswRecording& csw);
  Played play_generalized(const tape::TzxGeneralizedSignal& signal);
  Played play_symbol(const tape::TzxSymbolTable& table, std::size_t symbol);
  Played play_block(const TzxBlock& block, std::size_t number);
  void warn(std::size_t block, std::string text) { summary_.warnings.push_back({block, std::move(text)}); }
  RenderResult finish();

  PulseTrain train_;
  RenderOptions options_;
  RenderSummary summary_;
  bool level_ = false;
  bool settled_ = true;  // low after a pause, or at the start: a pause adds no edge
};

void Renderer::pause(std::uint32_t ms) {
  if (ms == 0) return;
  std::uint64_t rest = ms * kTstatesPerMs;
  if (!settled_ && !level_) {
    const std::uint64_t finish_edge = std::min(rest, kTstatesPerMs);
    train_.hold(true, finish_edge);
    rest -= finish_edge;
  }
  train_.hold(false, rest);
  level_ = false;
  settled_ = true;
}

Renderer::Played Renderer::stop(bool only_48k) {
  pause(options_.stop_gap_ms);
  train_.stop_tape(only_48k);
  ++summary_.stops;
  return within_length();
}

Renderer::Played Renderer::within_length() const {
  if (train_.total_tstates() > options_.max_tstates)
    return fail("the tape plays longer than the limit of " + std::to_string(options_.max_tstates / kTstatesPerSecond) +
                " seconds (max_tstates)");
  return {};
}

Renderer::Played Renderer::play_data(const tape::TzxDataSignal& signal) {
  for (std::uint32_t i = 0; i < signal.pilot_pulses; ++i) edge(signal.pilot);
  if (signal.sync1 != 0) edge(signal.sync1);
  if (signal.sync2 != 0) edge(signal.sync2);
  if (!signal.data.empty() && signal.zero != 0 && signal.one != 0 && train_.takes_data_bits()) {
    // The bits go over as bits; their pulses start with an edge from the current level
    // and, two to a bit, end at it again.
    DataBits bits{signal.zero, signal.one, !level_, signal.data.data(),
                  static_cast<std::uint32_t>(8 * (signal.data.size() - 1) + signal.last_byte_bits)};
    std::uint64_t ones = 0;
    for (std::uint32_t bit = 0; bit < bits.count; ++bit) {
      const unsigned byte = signal.data[bit / 8];
      ones += (byte >> (7 - bit % 8)) & 1u;
    }
    train_.data_bits(bits, 2 * (ones * signal.one + (bits.count - ones) * signal.zero));
    settled_ = false;
  } else {
    for (std::size_t i = 0; i < signal.data.size(); ++i) {
      const Byte byte = signal.data[i];
      const unsigned bits = i + 1 == signal.data.size() ? signal.last_byte_bits : 8;
      for (unsigned bit = 0; bit < bits; ++bit) {
        const std::uint16_t length = (byte << bit) & 0x80 ? signal.one : signal.zero;
        edge(length);
        edge(length);
      }
    }
  }
  pause(signal.pause);
  return within_length();
}

Renderer::Played Renderer::play_tone(const tape::TzxPureTone& tone) {
  if (tone.pulse == 0) {
    // Pulses of no length only turn the level over.
    if (tone.count % 2 != 0) level_ = !level_;
    return {};
  }
  for (std::uint32_t i = 0; i < tone.count; ++i) edge(tone.pulse);
  return within_length();
}

Renderer::Played Renderer::play_direct(const tape::TzxDirectRecording& direct) {
  for (std::size_t i = 0; i < direct.samples.size(); ++i) {
    const Byte byte = direct.samples[i];
    const unsigned bits = i + 1 == direct.samples.size() ? direct.last_byte_bits : 8;
    for (unsigned bit = 0; bit < bits; ++bit) level(((byte << bit) & 0x80) != 0, direct.tstates_per_sample);
  }
  pause(direct.pause);
  return within_length();
}

Renderer::Played Renderer::play_csw(const tape::TzxCswRecording& csw) {
  if (csw.sample_rate == 0) return fail(std::string("its sample rate is 0"));
  if (csw.compression != tape::kTzxCswRle && csw.compression != tape::kTzxCswZrle)
    return fail("its compression " + std::to_string(csw.compression) + " is not RLE (1) or Z-RLE (2)");
  // The block's pulses continue the signal: the first has the level opposite to the
  // current one. Its lengths are placed by the block's own running total of samples.
  std::uint64_t samples = 0;
  std::uint64_t placed = 0;
  bool too_long = false;
  auto decoded = for_each_csw_pulse(csw.data, static_cast<CswCompression>(csw.compression), [&](std::uint32_t run) {
    if (too_long) return;
    samples += run;
    const std::uint64_t end = samples_to_tstates(samples, csw.sample_rate);
    edge(end - placed);
    placed = end;
    too_long = train_.total_tstates() > options_.max_tstates;
  });
  if (!decoded) return fail("its CSW data cannot be read: " + decoded.error());
  pause(csw.pause);
  return within_length();
}

Renderer::Played Renderer::play_symbol(const tape::TzxSymbolTable& table, std::size_t symbol) {
  // Format notes: the flags' bits 0-1 say what the first pulse's level is: 0 the
  // opposite of the current level (an edge, as usual), 1 the same (the pulse lengthens
  // the one before), 2 low, 3 high. Every further pulse begins with an edge. A pulse of
  // length 0 ends the symbol; a symbol that ends before its first pulse still forces
  // its level.
  const Byte rule = table.flags(symbol) & 0x03;
  const bool first = rule == 0 ? !level_ : rule == 1 ? level_ : rule == 3;
  for (std::size_t i = 0; i < table.pulses_per_symbol; ++i) {
    const std::uint16_t length = table.pulse(symbol, i);
    if (length == 0) {
      if (i == 0 && rule >= 2) level_ = first;
      break;
    }
    level(i == 0 ? first : !level_, length);
  }
  return within_length();
}

Renderer::Played Renderer::play_generalized(const tape::TzxGeneralizedSignal& signal) {
  for (std::size_t entry = 0; entry < signal.pilot_symbols; ++entry) {
    const std::size_t symbol = signal.pilot_stream[entry * 3];
    const std::uint16_t repetitions = get_le16(signal.pilot_stream, entry * 3 + 1);
    if (symbol >= signal.pilot_table.symbols)
      return fail("its pilot stream names symbol " + std::to_string(symbol) + " of an alphabet of " +
                  std::to_string(signal.pilot_table.symbols));
    // A symbol without pulses does the same each time: once is enough.
    const bool empty = signal.pilot_table.pulses_per_symbol == 0 || signal.pilot_table.pulse(symbol, 0) == 0;
    for (std::uint32_t r = 0; r < (empty ? 1u : repetitions); ++r)
      ZX_TRY(play_symbol(signal.pilot_table, symbol));
  }
  const unsigned width = signal.bits_per_symbol;
  for (std::uint64_t n = 0; n < signal.data_symbols; ++n) {
    std::size_t symbol = 0;
    for (unsigned b = 0; b < width; ++b) {
      const std::uint64_t bit = n * width + b;
      symbol = (symbol << 1) | ((signal.data_stream[bit / 8] >> (7 - bit % 8)) & 1);
    }
    if (symbol >= signal.data_table.symbols)
      return fail("its data stream names symbol " + std::to_string(symbol) + " of an alphabet of " +
                  std::to_string(signal.data_table.symbols));
    if (width == 0 && (signal.data_table.pulses_per_symbol == 0 || signal.data_table.pulse(0, 0) == 0)) {
      ZX_TRY(play_symbol(signal.data_table, 0));
      break;
    }
    ZX_TRY(play_symbol(signal.data_table, symbol));
  }
  pause(signal.pause);
  return within_length();
}

Renderer::Played Renderer::play_block(const TzxBlock& block, std::size_t number) {
  auto unreadable = [&]() -> Played {
    warn(number, "block " + std::to_string(number) + " (ID " + hex_id(block.id) +
                     ") is not played: its fields do not fit its length");
    return {};
  };
  // A block whose own tables go wrong part way is played up to there, with a warning;
  // a limit passed ends the tape.
  auto in_part = [&](Played played) -> Played {
    if (played || train_.total_tstates() > options_.max_tstates) return played;
    warn(number, "block " + std::to_string(number) + " (ID " + hex_id(block.id) + ") is played only in part: " +
                     played.error());
    return {};
  };
  switch (block.id) {
    case tape::kTzxStandardSpeed:
    case tape::kTzxTurboSpeed:
    case tape::kTzxPureData: {
      auto signal = block.id == tape::kTzxStandardSpeed ? tape::tzx_standard_signal(block.body)
                    : block.id == tape::kTzxTurboSpeed  ? tape::tzx_turbo_signal(block.body)
                                                        : tape::tzx_pure_data_signal(block.body);
      return signal ? play_data(*signal) : unreadable();
    }
    case tape::kTzxPureTone: {
      auto tone = tape::tzx_pure_tone(block.body);
      return tone ? play_tone(*tone) : unreadable();
    }
    case tape::kTzxPulseSequence: {
      auto sequence = tape::tzx_pulse_sequence(block.body);
      if (!sequence) return unreadable();
      for (std::size_t i = 0; i < sequence->count; ++i) {
        const std::uint16_t length = get_le16(sequence->lengths, 2 * i);
        if (length == 0)
          level_ = !level_;
        else
          edge(length);
      }
      return within_length();
    }
    case tape::kTzxDirectRecording: {
      auto direct = tape::tzx_direct_recording(block.body);
      return direct ? play_direct(*direct) : unreadable();
    }
    case tape::kTzxCswRecording: {
      auto csw = tape::tzx_csw_recording(block.body);
      return csw ? in_part(play_csw(*csw)) : unreadable();
    }
    case tape::kTzxGeneralized: {
      auto signal = tape::tzx_generalized_signal(block.body);
      return signal ? in_part(play_generalized(*signal)) : unreadable();
    }
    case tape::kTzxPause: {
      auto ms = tape::tzx_pause_ms(block.body);
      if (!ms) return unreadable();
      if (*ms == 0) return stop(false);
      pause(*ms);
      return within_length();
    }
    case tape::kTzxStopIf48k:
      return stop(true);
    case tape::kTzxSignalLevel: {
      auto high = tape::tzx_signal_level(block.body);
      if (!high) return unreadable();
      level_ = *high;
      settled_ = false;
      return {};
    }
    case tape::kTzxGroupStart:
    case tape::kTzxGroupEnd:
    case tape::kTzxSelect:
    case tape::kTzxTextDescription:
    case tape::kTzxMessage:
    case tape::kTzxArchiveInfo:
    case tape::kTzxHardwareType:
    case tape::kTzxEmulationInfo:
    case tape::kTzxCustomInfo:
    case tape::kTzxSnapshot:
    case tape::kTzxGlue:
      return {};
    default:
      warn(number, "block " + std::to_string(number) + " (ID " + hex_id(block.id) + ", " +
                       tape::tzx_block_name(block.id) + ") makes no sound that is known: passed over");
      return {};
  }
}

RenderResult Renderer::finish() {
  train_.flush();
  summary_.tstates = train_.total_tstates();
  summary_.pulses = train_.pulses_put();
  return std::move(summary_);
}

RenderResult Renderer::play_tap(ByteSpan tap) {
  tape::TapWalker walker(tap);
  std::size_t number = 0;
  while (auto block = walker.next()) {
    ++number;
    ++summary_.blocks_played;
    if (options_.block_started) options_.block_started(number, train_.total_tstates());
    Played played = play_data(tape::rom_data_signal(block->data, tape::kTzxWrittenPause));
    if (!played) return fail(played.error());
  }
  if (walker.truncated()) {
    if (number == 0) return fail(std::string("it holds no whole TAP block"));
    warn(number + 1, "block " + std::to_string(number + 1) + " at offset " +
                         std::to_string(walker.truncated_offset()) + " runs past the end of the file: left out");
  }
  return finish();
}

RenderResult Renderer::play_tzx(ByteSpan tzx) {
  auto header = tape::read_tzx_header(tzx);
  if (!header) return fail(std::string("it is not a TZX file (no \"ZXTape!\" signature)"));
  if (tape::classify_revision(*header) == tape::TzxRevision::development)
    return fail("its revision " + std::to_string(header->major) + "." + std::to_string(header->minor) +
                " is a development version");
  std::vector<TzxBlock> blocks;
  tape::TzxWalker walker(tzx.subspan(tape::kTzxHeaderSize));
  while (auto block = walker.next()) blocks.push_back(*block);
  if (walker.truncated())
    warn(blocks.size() + 1, "block " + std::to_string(blocks.size() + 1) + " (ID " + hex_id(walker.truncated_id()) +
                                ") runs past the end of the file: " + tape::tzx_truncation_reason(walker) +
                                "; left out");

  struct Loop {
    std::size_t body = 0;  // index of the first block after the loop start
    std::uint32_t left = 0;
  };
  struct Call {
    std::size_t block = 0;  // index of the call sequence block
    std::size_t next = 0;   // which of its calls comes next
  };
  std::vector<Loop> loops;
  std::optional<Call> call;
  std::size_t i = 0;
  // Where a call sequence goes next: its next call's block, or the block after it.
  auto next_call = [&]() -> std::size_t {
    auto sequence = tape::tzx_call_sequence(blocks[call->block].body);
    while (call->next < sequence->count) {
      const auto offset = static_cast<std::int16_t>(get_le16(sequence->offsets, 2 * call->next++));
      const std::int64_t target = static_cast<std::int64_t>(call->block) + offset;
      if (offset != 0 && target >= 0 && target < static_cast<std::int64_t>(blocks.size()))
        return static_cast<std::size_t>(target);
      warn(call->block + 1, "block " + std::to_string(call->block + 1) + " calls block " +
                                std::to_string(target + 1) + ", which is not on the tape: call passed over");
    }
    const std::size_t after = call->block + 1;
    call.reset();
    return after;
  };
  while (i < blocks.size()) {
    if (++summary_.blocks_played > options_.max_blocks_played)
      return fail("the tape plays more than " + std::to_string(options_.max_blocks_played) +
                  " blocks (max_blocks_played): its loops, jumps or calls do not end");
    const TzxBlock& block = blocks[i];
    const std::size_t number = i + 1;
    switch (block.id) {
      case tape::kTzxLoopStart: {
        auto repetitions = tape::tzx_loop_repetitions(block.body);
        if (loops.size() >= kMaxLoopDepth) {
          warn(number, "block " + std::to_string(number) + " starts a loop nested deeper than " +
                           std::to_string(kMaxLoopDepth) + ": played once");
        } else {
          // Format notes: a count of 0 or 1 plays the body once.
          loops.push_back({i + 1, repetitions && *repetitions > 1 ? *repetitions - 1u : 0u});
        }
        ++i;
        continue;
      }
      case tape::kTzxLoopEnd:
        if (loops.empty()) {
          warn(number, "block " + std::to_string(number) + " ends a loop that was not started: passed over");
        } else if (loops.back().left > 0) {
          --loops.back().left;
          i = loops.back().body;
          continue;
        } else {
          loops.pop_back();
        }
        ++i;
        continue;
      case tape::kTzxJump: {
        const std::int16_t offset = tape::tzx_jump(block.body).value_or(0);
        const std::int64_t target = static_cast<std::int64_t>(i) + offset;
        if (offset == 0 || target < 0 || target >= static_cast<std::int64_t>(blocks.size())) {
          // A jump to the end of the tape ends it; a jump to itself or outside is passed.
          if (target == static_cast<std::int64_t>(blocks.size())) break;
          warn(number, "block " + std::to_string(number) + " jumps to block " + std::to_string(target + 1) +
                           ", which is not on the tape: passed over");
          ++i;
        } else {
          i = static_cast<std::size_t>(target);
        }
        continue;
      }
      case tape::kTzxCallSequence: {
        if (call) {
          warn(number, "block " + std::to_string(number) + " is a call sequence inside a called block: passed over");
          ++i;
          continue;
        }
        if (!tape::tzx_call_sequence(block.body)) {
          warn(number, "block " + std::to_string(number) + " (ID 0x26) is passed over: its fields do not fit its length");
          ++i;
          continue;
        }
        call = Call{i, 0};
        i = next_call();
        continue;
      }
      case tape::kTzxReturn:
        if (!call) {
          warn(number, "block " + std::to_string(number) + " returns from a call that was not made: passed over");
          ++i;
        } else {
          i = next_call();
        }
        continue;
      default: {
        if (options_.block_started) options_.block_started(number, train_.total_tstates());
        Played played = play_block(block, number);
        if (!played) return fail("block " + std::to_string(number) + " (ID " + hex_id(block.id) + "): " + played.error());
        ++i;
        continue;
      }
    }
    break;
  }
  return finish();
}

}  // namespace

TapeKind tape_kind_of(ByteSpan tape) {
  auto starts_with = [&](std::string_view text) {
    return tape.size() >= text.size() && std::equal(text.begin(), text.end(), tape.begin());
  };
  if (tape::read_tzx_header(tape)) return TapeKind::tzx;
  if (starts_with("Compressed Square Wave\x1A")) return TapeKind::csw;
  if (starts_with("PZXT")) return TapeKind::pzx;
  return TapeKind::tap;
}

namespace {

// Passes pulses on and counts them, for the summary of a pulse-level file.
class CountingSink : public PulseSink {
 public:
  explicit CountingSink(PulseSink& next) : next_(next) {}
  void put(const Pulse& pulse) override {
    summary.tstates += pulse.tstates;
    ++summary.pulses;
    next_.put(pulse);
  }
  void stop_tape(bool only_48k) override {
    ++summary.stops;
    next_.stop_tape(only_48k);
  }
  RenderSummary summary;

 private:
  PulseSink& next_;
};

}  // namespace

RenderResult render_tape(ByteSpan tape, TapeKind kind, PulseSink& sink, const RenderOptions& options) {
  Renderer renderer(sink, options);
  switch (kind) {
    case TapeKind::tap:
      return renderer.play_tap(tape);
    case TapeKind::tzx:
      return renderer.play_tzx(tape);
    case TapeKind::csw:
    case TapeKind::pzx: {
      CountingSink counting(sink);
      if (kind == TapeKind::csw) {
        auto read = read_csw(tape, counting);
        if (!read) return fail(read.error());
      } else {
        auto read = read_pzx(tape, counting);
        if (!read) return fail(read.error());
      }
      return std::move(counting.summary);
    }
  }
  return fail(std::string("the kind of tape is not known"));
}

}  // namespace zx::audio
