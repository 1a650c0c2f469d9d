// zxferry convert into tape sound, through the library: the sound written is decoded
// back by the audio library, so a target that plays the wrong bytes (or none) fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/csw.h"
#include "audio/decoder.h"
#include "audio/pzx.h"
#include "audio/sound_reader.h"
#include "audio/tape_sound.h"
#include "common/bytes.h"
#include "tape/tests/tape_builder.h"
#include "tape/tzx_write.h"
#include "testing/program_runner.h"
#include "zxferry/commands.h"
#include "zxferry/report.h"

namespace zx::ferry {
namespace {

using ::testing::HasSubstr;
using tape::testing::counting_bytes;
using tape::testing::TapBuilder;
using zx::testing::TempDir;

class PulseVector final : public audio::PulseSink {
 public:
  void put(const audio::Pulse& pulse) override { pulses.push_back(pulse); }
  std::vector<audio::Pulse> pulses;
};

// The blocks of a TAP file, each flag, body and checksum.
std::vector<ByteVector> tap_blocks(const ByteVector& tap) {
  std::vector<ByteVector> blocks;
  for (std::size_t at = 0; at + 2 <= tap.size();) {
    const std::size_t length = get_le16(tap, at);
    blocks.emplace_back(tap.begin() + static_cast<long>(at + 2), tap.begin() + static_cast<long>(at + 2 + length));
    at += 2 + length;
  }
  return blocks;
}

// The data blocks decoded from a sound file of any of the three kinds.
std::vector<ByteVector> decoded_blocks(const std::string& kind, const ByteVector& file) {
  std::vector<audio::TapeItem> items;
  if (kind == "wav") {
    auto reader = audio::SoundReader::open_memory(file);
    if (!reader) return {};
    auto recording = audio::decode_sound(*reader);
    if (!recording) return {};
    items = std::move(recording->items);
  } else {
    PulseVector pulses;
    const bool read = kind == "csw" ? bool(audio::read_csw(file, pulses)) : bool(audio::read_pzx(file, pulses));
    if (!read) return {};
    items = audio::decode_pulses(pulses.pulses);
  }
  std::vector<ByteVector> blocks;
  for (const audio::TapeItem& item : items)
    if (const auto* block = std::get_if<audio::DataBlock>(&item)) blocks.push_back(block->bytes);
  return blocks;
}

ConvertArgs sound_args(std::vector<std::string> inputs) {
  ConvertArgs args;
  args.inputs = std::move(inputs);
  args.common.jobs = 1;
  return args;
}

TEST(SoundConvert, EveryTargetPlaysTheTapesBlocksFromTapAndTzx) {
  const ByteVector tap = TapBuilder().code("game", 32768, counting_bytes(300)).bytes();
  const std::vector<ByteVector> expected = tap_blocks(tap);
  ASSERT_EQ(expected.size(), 2u);
  struct Row {
    const char* to;
    const char* signature;
    std::size_t signature_at;
  };
  const std::vector<Row> rows{{"wav", "WAVE", 8}, {"csw", "Compressed Square Wave", 0}, {"pzx", "PZXT", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.to);
    TempDir dir;
    dir.write("game.tap", tap);
    // The same tape as TZX, made by the command itself.
    ConvertArgs to_tzx = sound_args({dir.file("game.tap")});
    to_tzx.output = dir.file("game.tzx");
    RecordingReport made;
    ASSERT_EQ(run_convert(to_tzx, system_files(), made), 0) << made.err;
    for (const char* input : {"game.tap", "game.tzx"}) {
      SCOPED_TRACE(input);
      ConvertArgs args = sound_args({dir.file(input)});
      args.output = dir.file(std::string("out.") + row.to);
      args.common.force = true;
      RecordingReport report;
      ASSERT_EQ(run_convert(args, system_files(), report), 0) << report.err;
      const ByteVector file = dir.read(std::string("out.") + row.to);
      const std::string signature(row.signature);
      ASSERT_GE(file.size(), row.signature_at + signature.size());
      EXPECT_EQ(std::string(file.begin() + static_cast<long>(row.signature_at),
                            file.begin() + static_cast<long>(row.signature_at + signature.size())),
                signature);
      EXPECT_EQ(decoded_blocks(row.to, file), expected);
    }
  }
}

TEST(SoundConvert, WavOptionsSetTheFilesRateAndWidth) {
  TempDir dir;
  dir.write("game.tap", TapBuilder().code("game", 32768, counting_bytes(64)).bytes());
  struct Row {
    std::uint32_t rate;
    unsigned bits;
  };
  for (const Row& row : {Row{22050, 8}, Row{48000, 16}, Row{11025, 16}}) {
    SCOPED_TRACE(row.rate);
    ConvertArgs args = sound_args({dir.file("game.tap")});
    args.to = "wav";
    args.directory = dir.file("");
    args.common.force = true;
    args.options.sample_rate = row.rate;
    args.options.sample_bits = row.bits;
    RecordingReport report;
    ASSERT_EQ(run_convert(args, system_files(), report), 0) << report.err;
    auto reader = audio::SoundReader::open_file(dir.file("game.wav"));
    ASSERT_TRUE(reader);
    const ByteVector file = dir.read("game.wav");
    ASSERT_GE(file.size(), 36u);
    EXPECT_EQ(get_le32(file, 24), row.rate);  // the fmt chunk's rate and width
    EXPECT_EQ(get_le16(file, 34), row.bits);
    EXPECT_EQ(decoded_blocks("wav", file).size(), 2u);
    // Written into the output's own file, the bytes are those of the audio library
    // writing a WAV file by name.
    const audio::WavOptions wav{row.rate, row.bits, args.options.level};
    ASSERT_TRUE(audio::write_wav(dir.read("game.tap"), audio::TapeKind::tap, wav, dir.file("by-name.wav")));
    EXPECT_EQ(file, dir.read("by-name.wav"));
  }
}

TEST(SoundConvert, BadRunsAreRefusedAndWriteNothing) {
  TempDir dir;
  dir.write("game.tap", TapBuilder().code("game", 32768, counting_bytes(64)).bytes());
  dir.write("other.tap", TapBuilder().code("other", 32768, counting_bytes(64)).bytes());
  dir.write("notes.txt", ByteVector{'h', 'e', 'l', 'l', 'o', '\n'});
  dir.write("taken.wav", ByteVector{1, 2, 3});
  struct Row {
    const char* what;
    std::vector<std::string> inputs;
    std::string output;
    unsigned bits;
    bool force;
    const char* message;
  };
  const std::vector<Row> rows{
      {"a width the writer has not", {"game.tap"}, "out.wav", 12, false, "bits"},
      {"two tapes into one sound", {"game.tap", "other.tap"}, "out.wav", 16, false, "one input"},
      {"a file that is no tape", {"notes.txt"}, "out.csw", 16, false, "is not a tape"},
      {"an existing output without force", {"game.tap"}, "taken.wav", 16, false, ""},
      {"the output is the input", {"game.tap"}, "game.tap", 16, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ConvertArgs args;
    for (const std::string& input : row.inputs) args.inputs.push_back(dir.file(input));
    args.output = dir.file(row.output);
    if (row.output == "game.tap") args.to = "pzx";
    args.options.sample_bits = row.bits;
    args.common.force = row.force;
    args.common.jobs = 1;
    RecordingReport report;
    EXPECT_NE(run_convert(args, system_files(), report), 0);
    EXPECT_THAT(report.err, HasSubstr(row.message));
    EXPECT_EQ(dir.files().size(), 4u);
    EXPECT_EQ(dir.read("taken.wav"), (ByteVector{1, 2, 3}));
    EXPECT_EQ(tap_blocks(dir.read("game.tap")).size(), 2u);
  }
}

// The tape through a sound target and back through a second run of the command.
struct RoundTrip {
  int to_sound = -1;
  int back = -1;
  std::string err;
};
RoundTrip through_sound(TempDir& dir, const std::string& input, const std::string& sound, const std::string& back,
                        bool strict = false) {
  RoundTrip trip;
  RecordingReport report;
  ConvertArgs out = sound_args({dir.file(input)});
  out.output = dir.file(sound);
  out.common.force = true;
  trip.to_sound = run_convert(out, system_files(), report);
  ConvertArgs in = sound_args({dir.file(sound)});
  in.output = dir.file(back);
  in.common.force = true;
  in.common.strict = strict;
  trip.back = run_convert(in, system_files(), report);
  trip.err = report.err;
  return trip;
}

TEST(SoundConvert, PulseFilesAreReadBackIntoTheTapesBlocks) {
  const ByteVector tap = TapBuilder().code("game", 32768, counting_bytes(300)).block(0xFF, counting_bytes(2)).bytes();
  for (const char* sound : {"game.csw", "game.pzx"}) {
    SCOPED_TRACE(sound);
    TempDir dir;
    dir.write("game.tap", tap);
    const RoundTrip trip = through_sound(dir, "game.tap", sound, "back.tap");
    EXPECT_EQ(trip.to_sound, 0);
    EXPECT_EQ(trip.back, 0) << trip.err;
    EXPECT_EQ(trip.err, dir.file(sound) + ": 3 blocks found: 3 good, 0 repaired, 0 bad; 0 stretches kept as pulses\n");
    EXPECT_EQ(dir.read("back.tap"), tap);
  }
}

TEST(SoundConvert, ATurboBlockFromPulsesKeepsItsTimingsInTzxAndIsNamedGoingToTap) {
  ByteVector data{0xFF};
  append_bytes(data, counting_bytes(100));
  data.push_back(0);
  for (std::size_t i = 0; i + 1 < data.size(); ++i) data.back() ^= data[i];
  ByteVector tzx;
  append_bytes(tzx, tape::encode_tzx_header(1, 20));
  tape::TurboTimings fast;
  fast.pilot = 1200;
  fast.sync1 = fast.sync2 = fast.zero = 400;
  fast.one = 800;
  fast.pilot_pulses = 2000;
  tape::append_tzx_turbo_block(tzx, fast, 1000, data);
  TempDir dir;
  dir.write("fast.tzx", tzx);

  const RoundTrip strict = through_sound(dir, "fast.tzx", "fast.pzx", "fast.tap", true);
  EXPECT_EQ(strict.to_sound, 0);
  EXPECT_NE(strict.back, 0);
  EXPECT_THAT(strict.err, HasSubstr("warning"));
  EXPECT_EQ(dir.files().count("fast.tap"), 0u);

  const RoundTrip loose = through_sound(dir, "fast.tzx", "fast.pzx", "fast.tap");
  EXPECT_EQ(loose.back, 0) << loose.err;
  EXPECT_EQ(tap_blocks(dir.read("fast.tap")), std::vector<ByteVector>{data});

  // To TZX the block stays a turbo block (0x11) with its data.
  const RoundTrip kept = through_sound(dir, "fast.tzx", "fast.pzx", "back.tzx");
  EXPECT_EQ(kept.back, 0) << kept.err;
  const ByteVector back = dir.read("back.tzx");
  ASSERT_GT(back.size(), 10u + tape::kTurboHeaderSize);
  EXPECT_EQ(back[10], 0x11);
  EXPECT_NE(std::search(back.begin(), back.end(), data.begin(), data.end()), back.end());
}

// The summary line and the warnings of a recording read into a tape.
TEST(SoundConvert, ARecordingIsRecognisedByItsContentAndDecodedIntoTheTape) {
  const ByteVector tap = TapBuilder().code("game", 32768, counting_bytes(300)).bytes();
  TempDir dir;
  dir.write("game.tap", tap);
  ConvertArgs to_wav = sound_args({dir.file("game.tap")});
  to_wav.output = dir.file("take.wav");
  to_wav.options.sample_rate = 22050;
  RecordingReport made;
  ASSERT_EQ(run_convert(to_wav, system_files(), made), 0) << made.err;
  // A misleading name: the content decides.
  dir.write("take.tap", dir.read("take.wav"));
  for (const char* take : {"take.wav", "take.tap"}) {
    SCOPED_TRACE(take);
    ConvertArgs back = sound_args({dir.file(take)});
    back.output = dir.file("back.tap");
    back.common.force = true;
    RecordingReport report;
    EXPECT_EQ(run_convert(back, system_files(), report), 0) << report.err;
    EXPECT_EQ(report.err, dir.file(take) + ": 2 blocks found: 2 good, 0 repaired, 0 bad; 0 stretches kept as pulses\n");
    EXPECT_EQ(dir.read("back.tap"), tap);
  }
}

// Disabled while the decoder reads a block whose recorded checksum is wrong as a turbo
// block of other bytes whose checksum passes: the bytes must come back as recorded.
TEST(SoundConvert, ABlockWhoseChecksumFailsIsNamedAndKeptAsReadWithoutRepair) {
  ByteVector tap = TapBuilder().code("game", 32768, counting_bytes(200)).bytes();
  tap.back() ^= 0x01;  // the data block's checksum no longer fits its bytes
  TempDir dir;
  dir.write("bad.tap", tap);
  for (const char* sound : {"bad.wav", "bad.pzx"}) {
    SCOPED_TRACE(sound);
    ConvertArgs out = sound_args({dir.file("bad.tap")});
    out.output = dir.file(sound);
    RecordingReport made;
    ASSERT_EQ(run_convert(out, system_files(), made), 0) << made.err;
    for (bool strict : {false, true}) {
      ConvertArgs back = sound_args({dir.file(sound)});
      back.output = dir.file("back.tap");
      back.options.repair = false;
      back.common.strict = strict;
      back.common.force = true;
      RecordingReport report;
      const int status = run_convert(back, system_files(), report);
      EXPECT_THAT(report.err, HasSubstr("2 blocks found: 1 good, 0 repaired, 1 bad"));
      EXPECT_THAT(report.err, HasSubstr("block 2 at 0:0"));
      EXPECT_THAT(report.err, HasSubstr("checksum is bad"));
      if (strict) {
        EXPECT_NE(status, 0);
      } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(dir.read("back.tap"), tap);
      }
    }
    std::remove(dir.file("back.tap").c_str());
  }
}

}  // namespace
}  // namespace zx::ferry
