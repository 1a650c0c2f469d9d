// Playing tapes as pulses: every block that makes sound, the level rules of pauses,
// symbols and signal levels, loops, jumps and calls, and the limits that end a tape
// that would play forever.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/pulse_train.h"
#include "audio/render.h"
#include "audio/tests/pulse_recorder.h"
#include "tape/tests/tape_builder.h"

namespace zx::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using tape::testing::TapBuilder;
using tape::testing::TzxBuilder;
using testing::H;
using testing::L;
using testing::PulseRecorder;
using testing::runs_of;

using Runs = std::vector<std::pair<std::uint32_t, std::size_t>>;

PulseRecorder render_ok(const ByteVector& tape, TapeKind kind, const RenderOptions& options = {}) {
  PulseRecorder recorder;
  auto rendered = render_tape(tape, kind, recorder, options);
  EXPECT_TRUE(rendered.ok()) << (rendered.ok() ? "" : rendered.error());
  if (rendered.ok()) {
    EXPECT_EQ(rendered->tstates, recorder.total());
    EXPECT_EQ(rendered->pulses, recorder.pulses.size());
  }
  return recorder;
}

// A turbo block (0x11) with its fields given.
ByteVector turbo_block(std::vector<std::uint16_t> timings, Byte last_bits, std::uint16_t pause, ByteSpan data) {
  ByteVector block{tape::kTzxTurboSpeed};
  for (std::uint16_t t : timings) append_le16(block, t);  // pilot, sync 1, sync 2, zero, one, pilot pulses
  block.push_back(last_bits);
  append_le16(block, pause);
  append_le24(block, static_cast<std::uint32_t>(data.size()));
  append_bytes(block, data);
  return block;
}

ByteVector pure_data_block(std::uint16_t zero, std::uint16_t one, std::uint16_t pause, ByteSpan data) {
  ByteVector block{tape::kTzxPureData};
  append_le16(block, zero);
  append_le16(block, one);
  block.push_back(8);
  append_le16(block, pause);
  append_le24(block, static_cast<std::uint32_t>(data.size()));
  append_bytes(block, data);
  return block;
}

ByteVector direct_block(std::uint16_t tstates_per_sample, Byte last_bits, ByteSpan samples) {
  ByteVector block{tape::kTzxDirectRecording};
  append_le16(block, tstates_per_sample);
  append_le16(block, 0);
  block.push_back(last_bits);
  append_le24(block, static_cast<std::uint32_t>(samples.size()));
  append_bytes(block, samples);
  return block;
}

ByteVector csw_block(std::uint32_t rate, Byte compression, std::uint32_t pulses, ByteSpan data) {
  ByteVector block{tape::kTzxCswRecording};
  append_le32(block, static_cast<std::uint32_t>(10 + data.size()));
  append_le16(block, 0);
  append_le24(block, rate);
  block.push_back(compression);
  append_le32(block, pulses);
  append_bytes(block, data);
  return block;
}

ByteVector zlib_of(ByteSpan data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  ByteVector out(size);
  EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(size);
  return out;
}

// A generalized data block from its parts: each symbol is flags and its pulses.
struct Symbol {
  Byte flags;
  std::vector<std::uint16_t> pulses;
};
ByteVector generalized_block(std::uint16_t pause, Byte npp, const std::vector<Symbol>& pilot_table,
                             const std::vector<std::pair<Byte, std::uint16_t>>& pilot_stream, Byte npd,
                             const std::vector<Symbol>& data_table, std::uint32_t data_symbols, ByteSpan data_stream) {
  ByteVector body;
  append_le16(body, pause);
  append_le32(body, static_cast<std::uint32_t>(pilot_stream.size()));
  body.push_back(npp);
  body.push_back(static_cast<Byte>(pilot_table.size()));
  append_le32(body, data_symbols);
  body.push_back(npd);
  body.push_back(static_cast<Byte>(data_table.size()));
  auto table = [&](const std::vector<Symbol>& symbols, Byte width) {
    for (const Symbol& s : symbols) {
      body.push_back(s.flags);
      for (std::size_t i = 0; i < width; ++i) append_le16(body, i < s.pulses.size() ? s.pulses[i] : 0);
    }
  };
  if (!pilot_stream.empty()) {
    table(pilot_table, npp);
    for (auto [symbol, repeats] : pilot_stream) {
      body.push_back(symbol);
      append_le16(body, repeats);
    }
  }
  if (data_symbols > 0) {
    table(data_table, npd);
    append_bytes(body, data_stream);
  }
  ByteVector block{tape::kTzxGeneralized};
  append_le32(block, static_cast<std::uint32_t>(body.size()));
  append_bytes(block, body);
  return block;
}

struct PulseCase {
  const char* name;
  std::function<void(TzxBuilder&)> build;
  std::vector<Pulse> expected;
};

class RenderedPulses : public ::testing::TestWithParam<PulseCase> {};

TEST_P(RenderedPulses, AreExactlyTheBlocksPulses) {
  TzxBuilder tzx(1, 20);
  GetParam().build(tzx);
  EXPECT_THAT(render_ok(tzx.bytes(), TapeKind::tzx).pulses, ElementsAreArray(GetParam().expected));
}

const ByteVector kRleRuns{10, 20, 0, 30, 0, 0, 0};  // 10, 20 and (escaped) 30 samples

INSTANTIATE_TEST_SUITE_P(
    Blocks, RenderedPulses,
    ::testing::Values(
        PulseCase{"pause_after_a_low_pulse_is_1ms_high_then_low",
                  [](TzxBuilder& t) { t.pure_tone(1000, 2).pause(100); },
                  {{1000, H}, {1000, L}, {3500, H}, {346500, L}}},
        PulseCase{"pause_after_a_high_pulse_is_low_throughout", [](TzxBuilder& t) { t.pure_tone(1000, 1).pause(100); },
                  {{1000, H}, {350000, L}}},
        PulseCase{"pause_after_a_pause_stays_low", [](TzxBuilder& t) { t.pure_tone(1000, 2).pause(10).pause(10); },
                  {{1000, H}, {1000, L}, {3500, H}, {66500, L}}},
        PulseCase{"pause_at_the_start_is_low_and_the_next_pulse_high",
                  [](TzxBuilder& t) { t.pause(10).pure_tone(1000, 1); }, {{35000, L}, {1000, H}}},
        PulseCase{"pause_of_0_after_data_keeps_the_level",
                  [](TzxBuilder& t) {
                    t.raw(pure_data_block(855, 1710, 0, ByteVector{0x01})).pure_tone(1000, 1);
                  },
                  {{855, H}, {855, L}, {855, H}, {855, L}, {855, H}, {855, L}, {855, H}, {855, L}, {855, H},
                   {855, L}, {855, H}, {855, L}, {855, H}, {855, L}, {1710, H}, {1710, L}, {1000, H}}},
        PulseCase{"turbo_block_plays_its_timings_and_the_used_bits_of_its_last_byte",
                  [](TzxBuilder& t) { t.raw(turbo_block({1000, 300, 400, 200, 500, 3}, 3, 0, ByteVector{0xA0})); },
                  {{1000, H}, {1000, L}, {1000, H}, {300, L}, {400, H}, {500, L}, {500, H}, {200, L}, {200, H},
                   {500, L}, {500, H}}},
        PulseCase{"pulse_sequence_alternates_from_low", [](TzxBuilder& t) { t.pulses(3); },
                  {{667, H}, {668, L}, {669, H}}},
        PulseCase{"pulse_of_0_turns_the_level_so_its_neighbours_join",
                  [](TzxBuilder& t) {
                    ByteVector block{tape::kTzxPulseSequence, 3};
                    for (std::uint32_t p : {100u, 0u, 200u}) append_le16(block, p);
                    t.raw(block);
                  },
                  {{300, H}}},
        PulseCase{"direct_recording_holds_each_sample_level",
                  [](TzxBuilder& t) { t.raw(direct_block(100, 4, ByteVector{0xD0})); },
                  {{200, H}, {100, L}, {100, H}}},
        PulseCase{"csw_block_in_rle_continues_with_an_edge",
                  [](TzxBuilder& t) { t.raw(csw_block(35000, 1, 3, kRleRuns)); },
                  {{1000, H}, {2000, L}, {3000, H}}},
        PulseCase{"csw_block_in_zrle_plays_as_its_rle",
                  [](TzxBuilder& t) { t.pure_tone(500, 1).raw(csw_block(35000, 2, 3, zlib_of(kRleRuns))); },
                  {{500, H}, {1000, L}, {2000, H}, {3000, L}}},
        PulseCase{"generalized_symbols_keep_force_and_toggle_the_level",
                  [](TzxBuilder& t) {
                    // Pilot: symbol 0 three times. Data (2 bits a symbol): 0 forces high,
                    // 1 forces low, 2 keeps the level; the stream is 0, 1, 2, 0.
                    t.raw(generalized_block(0, 2, {{0, {500}}}, {{0, 3}}, 2,
                                            {{3, {100, 200}}, {2, {300}}, {1, {50}}}, 4, ByteVector{0x18}));
                  },
                  {{500, H}, {500, L}, {600, H}, {550, L}, {100, H}, {200, L}}},
        PulseCase{"generalized_data_of_a_one_symbol_alphabet_takes_no_stream",
                  [](TzxBuilder& t) { t.raw(generalized_block(0, 0, {}, {}, 1, {{0, {700}}}, 3, ByteVector{})); },
                  {{700, H}, {700, L}, {700, H}}},
        PulseCase{"signal_level_high_makes_the_next_pulse_low",
                  [](TzxBuilder& t) { t.signal_level(1).pure_tone(1000, 2); }, {{1000, L}, {1000, H}}},
        PulseCase{"signal_level_low_after_a_high_pulse_repeats_high",
                  [](TzxBuilder& t) { t.pure_tone(1000, 1).signal_level(0).pure_tone(500, 1); }, {{1500, H}}},
        PulseCase{"loop_plays_its_body_as_often_as_it_says",
                  [](TzxBuilder& t) { t.loop_start(3).pure_tone(1000, 1).loop_end(); },
                  {{1000, H}, {1000, L}, {1000, H}}},
        PulseCase{"loop_of_0_repetitions_plays_once",
                  [](TzxBuilder& t) { t.loop_start(0).pure_tone(1000, 1).loop_end().pure_tone(500, 1); },
                  {{1000, H}, {500, L}}},
        PulseCase{"jump_passes_over_blocks", [](TzxBuilder& t) { t.jump(2).pure_tone(500, 1).pure_tone(1000, 1); },
                  {{1000, H}}},
        PulseCase{"call_sequence_plays_each_called_block_then_goes_on",
                  [](TzxBuilder& t) { t.call({2, 2}).jump(3).pure_tone(1000, 1).return_from_call(); },
                  {{1000, H}, {1000, L}}},
        PulseCase{"groups_and_texts_make_no_sound",
                  [](TzxBuilder& t) {
                    t.group_start("g").text("t").archive_info("a").pure_tone(1000, 1).group_end().glue();
                  },
                  {{1000, H}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The ROM's timings, as runs of equal pulses (the pause is the last run).
struct RomCase {
  const char* name;
  ByteVector tape;
  TapeKind kind;
  Runs expected;
};

class RomTimings : public ::testing::TestWithParam<RomCase> {};

TEST_P(RomTimings, PilotSyncBitsAndPause) {
  const PulseRecorder recorder = render_ok(GetParam().tape, GetParam().kind);
  ASSERT_FALSE(recorder.pulses.empty());
  EXPECT_TRUE(recorder.pulses.front().high);
  EXPECT_THAT(runs_of(recorder.pulses), ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RomTimings,
    ::testing::Values(
        // Flag 0x00, body 0x01, checksum 0x01: bits 00000000 00000001 00000001.
        RomCase{"tap_header_block_has_the_long_pilot", TapBuilder().block(0x00, ByteVector{0x01}).bytes(),
                TapeKind::tap,
                {{2168, 8063}, {667, 1}, {735, 1}, {855, 30}, {1710, 2}, {855, 14}, {1710, 2}, {3500000, 1}}},
        // Flag 0xFF, body 0x80, checksum 0x7F.
        RomCase{"tap_data_block_has_the_short_pilot", TapBuilder().block(0xFF, ByteVector{0x80}).bytes(),
                TapeKind::tap,
                {{2168, 3223}, {667, 1}, {735, 1}, {1710, 18}, {855, 16}, {1710, 14}, {3500000, 1}}},
        RomCase{"standard_block_pause_of_its_own", TzxBuilder().standard(ByteVector{0xFF, 0x80, 0x7F}, 250).bytes(),
                TapeKind::tzx,
                {{2168, 3223}, {667, 1}, {735, 1}, {1710, 18}, {855, 16}, {1710, 14}, {875000, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderTap, EveryBlockIsFollowedByOneSecond) {
  const ByteVector tap = TapBuilder().block(0xFF, ByteVector{0x80}).block(0xFF, ByteVector{0x80}).bytes();
  const Runs runs = runs_of(render_ok(tap, TapeKind::tap).pulses);
  const Runs one{{2168, 3223}, {667, 1}, {735, 1}, {1710, 18}, {855, 16}, {1710, 14}, {3500000, 1}};
  Runs both = one;
  both.insert(both.end(), one.begin(), one.end());
  EXPECT_THAT(runs, ElementsAreArray(both));
}

TEST(RenderStops, StopPlaysTheGapThenMarksTheStop) {
  RenderOptions options;
  options.stop_gap_ms = 100;
  const ByteVector tzx = TzxBuilder(1, 20).pure_tone(1000, 2).pause(0).pure_tone(1000, 1).stop_if_48k().bytes();
  const PulseRecorder recorder = render_ok(tzx, TapeKind::tzx, options);
  EXPECT_THAT(recorder.pulses,
              ElementsAre(Pulse{1000, H}, Pulse{1000, L}, Pulse{3500, H}, Pulse{346500, L}, Pulse{1000, H},
                          Pulse{350000, L}));
  EXPECT_THAT(recorder.stops, ElementsAre(std::pair<std::size_t, bool>{4, false}, std::pair<std::size_t, bool>{6, true}));
}

TEST(RenderLimits, ATapeThatPlaysForeverIsRefusedByName) {
  struct Row {
    const char* name;
    ByteVector tape;
    const char* limit;
  };
  const std::vector<Row> rows{
      {"jump back forever", TzxBuilder(1, 20).pure_tone(1000, 1).jump(-1).bytes(), "max_blocks_played"},
      {"loop of long pauses", TzxBuilder(1, 20).loop_start(65535).pause(65535).loop_end().bytes(), "max_tstates"},
      {"generalized pilot of hours",
       TzxBuilder(1, 20)
           .loop_start(100)
           .raw(generalized_block(0, 1, {{0, {65535}}}, {{0, 65535}, {0, 65535}, {0, 65535}}, 0, {}, 0, {}))
           .loop_end()
           .bytes(),
       "max_tstates"},
  };
  for (const Row& row : rows) {
    PulseCounter counter;
    auto rendered = render_tape(row.tape, TapeKind::tzx, counter);
    ASSERT_FALSE(rendered.ok()) << row.name;
    EXPECT_THAT(rendered.error(), HasSubstr(row.limit)) << row.name;
  }
}

TEST(RenderWarnings, WhatCannotBePlayedIsNamedWithItsBlock) {
  struct Row {
    const char* name;
    ByteVector tape;
    const char* says;
  };
  ByteVector cut = TzxBuilder(1, 20).pure_tone(1000, 1).standard(ByteVector(100, 0xFF)).bytes();
  cut.resize(cut.size() - 50);
  const std::vector<Row> rows{
      {"retired C64 block", TzxBuilder(1, 20).pure_tone(1000, 1).unknown(0x16, 3).bytes(), "block 2 (ID 0x16"},
      {"cut last block", cut, "block 2 (ID 0x10) runs past the end"},
      {"csw of an unknown compression", TzxBuilder(1, 20).raw(csw_block(35000, 7, 1, kRleRuns)).bytes(),
       "block 1 (ID 0x18) is played only in part"},
      {"generalized symbol outside its alphabet",
       TzxBuilder(1, 20).raw(generalized_block(0, 1, {{0, {500}}}, {{4, 1}}, 0, {}, 0, {})).bytes(),
       "names symbol 4 of an alphabet of 1"},
      {"loop end without a start", TzxBuilder(1, 20).loop_end().bytes(), "not started"},
      {"csw block shorter than its fields", TzxBuilder(1, 20).raw(ByteVector{0x18, 4, 0, 0, 0, 1, 2, 3, 4}).bytes(),
       "block 1 (ID 0x18) is not played: its fields do not fit"},
      {"call to a block that is not there", TzxBuilder(1, 20).call({5}).pure_tone().bytes(), "calls block 6"},
      {"jump to itself", TzxBuilder(1, 20).jump(0).pure_tone().bytes(), "jumps to block 1"},
  };
  for (const Row& row : rows) {
    PulseCounter counter;
    auto rendered = render_tape(row.tape, TapeKind::tzx, counter);
    ASSERT_TRUE(rendered.ok()) << row.name << ": " << rendered.error();
    ASSERT_FALSE(rendered->warnings.empty()) << row.name;
    EXPECT_THAT(rendered->warnings.front().text, HasSubstr(row.says)) << row.name;
  }
}

TEST(RenderErrors, WhatIsNotATapeFails) {
  PulseCounter counter;
  EXPECT_FALSE(render_tape(TapBuilder().raw(ByteVector{5, 0, 1}).bytes(), TapeKind::tap, counter).ok());
  EXPECT_FALSE(render_tape(ByteVector{'Z', 'X'}, TapeKind::tzx, counter).ok());
  EXPECT_FALSE(render_tape(TzxBuilder(0, 9).pure_tone().bytes(), TapeKind::tzx, counter).ok());
  EXPECT_EQ(tape_kind_of(TzxBuilder().bytes()), TapeKind::tzx);
  EXPECT_EQ(tape_kind_of(TapBuilder().block(0, ByteVector{1}).bytes()), TapeKind::tap);
}

}  // namespace
}  // namespace zx::audio
