// CSW and PZX files: written and read back, their layouts byte for byte where they
// matter, and every malformed file refused with its reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/csw.h"
#include "audio/pulse_train.h"
#include "audio/pzx.h"
#include "audio/render.h"
#include "audio/tape_sound.h"
#include "audio/tests/pulse_recorder.h"
#include "tape/tests/tape_builder.h"
#include "testing/bytes.h"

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

// A tape of a header, a long data block, a turbo block and pauses.
ByteVector sample_tzx() {
  TzxBuilder tzx(1, 20);
  tzx.standard(tape::testing::tap_data(0x00, zx::testing::pattern(17)), 500);
  tzx.standard(tape::testing::tap_data(0xFF, zx::testing::scrambled(3000, 5)));
  tzx.turbo(tape::testing::tap_data(0xFF, zx::testing::scrambled(500, 6))).pause(20).pure_tone(1000, 3);
  return tzx.bytes();
}

std::vector<Pulse> play(ByteSpan tape, TapeKind kind) {
  PulseRecorder recorder;
  auto rendered = render_tape(tape, kind, recorder);
  EXPECT_TRUE(rendered.ok());
  return recorder.pulses;
}

Result<ByteVector, std::string> csw_of(const std::vector<Pulse>& pulses, const CswWriteOptions& options) {
  auto writer = CswWriter::create(options);
  if (!writer) return fail(writer.error());
  for (const Pulse& p : pulses) (*writer)->put(p);
  return (*writer)->finish();
}

// Pulses that are whole samples at 35 000 Hz (100 T-states each), one long enough for
// the escape.
const std::vector<Pulse> kWholeSamplePulses{{1000, H}, {2000, L}, {300000, H}, {100, L}, {25500, H}};

TEST(CswRoundTrip, WholeSamplePulsesComeBackExactlyInEveryVersion) {
  struct Row {
    const char* name;
    CswWriteOptions options;
  };
  const std::vector<Row> rows{{"version 1", {1, 35000, CswCompression::rle}},
                              {"version 2 RLE", {2, 35000, CswCompression::rle}},
                              {"version 2 Z-RLE", {2, 35000, CswCompression::zrle}}};
  for (const Row& row : rows) {
    auto file = csw_of(kWholeSamplePulses, row.options);
    ASSERT_TRUE(file.ok()) << row.name;
    PulseRecorder recorder;
    auto info = read_csw(*file, recorder);
    ASSERT_TRUE(info.ok()) << row.name << ": " << info.error();
    EXPECT_THAT(recorder.pulses, ElementsAreArray(kWholeSamplePulses)) << row.name;
    EXPECT_EQ(info->major, row.options.version) << row.name;
    EXPECT_EQ(info->sample_rate, 35000u) << row.name;
    EXPECT_TRUE(info->first_high) << row.name;
    EXPECT_EQ(info->pulses, kWholeSamplePulses.size()) << row.name;
    if (row.options.version == 2) {
      EXPECT_EQ(info->stored_pulses, kWholeSamplePulses.size()) << row.name;
    }
  }
}

TEST(CswRoundTrip, RleBytesAreOneBytePerShortPulseAndAnEscapeForALongOne) {
  auto file = csw_of({{1000, L}, {30000, H}}, {1, 35000, CswCompression::rle});
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(file->size(), kCswV1HeaderSize + 6);
  EXPECT_EQ((*file)[kCswV1FlagsOffset], 0);
  EXPECT_EQ(get_le16(*file, kCswRateOffset), 35000);
  EXPECT_THAT(ByteVector(file->begin() + kCswV1HeaderSize, file->end()), ElementsAre(10, 0, 44, 1, 0, 0));
}

// A rendered tape at 44.1 kHz: every edge comes back within half a sample (and the
// rounding to T-states) of where it was, so nothing drifts.
TEST(CswRoundTrip, RenderedTapeKeepsEveryEdgeWithinHalfASample) {
  const std::vector<Pulse> pulses = play(sample_tzx(), TapeKind::tzx);
  auto file = csw_of(pulses, {});
  ASSERT_TRUE(file.ok());
  PulseRecorder recorder;
  ASSERT_TRUE(read_csw(*file, recorder).ok());
  ASSERT_EQ(recorder.pulses.size(), pulses.size());
  std::uint64_t original = 0;
  std::uint64_t read = 0;
  for (std::size_t i = 0; i < pulses.size(); ++i) {
    original += pulses[i].tstates;
    read += recorder.pulses[i].tstates;
    ASSERT_EQ(recorder.pulses[i].high, pulses[i].high) << "pulse " << i;
    ASSERT_LE(std::llabs(static_cast<long long>(original) - static_cast<long long>(read)), 41) << "pulse " << i;
  }
}

TEST(CswRead, MalformedFilesAreRefusedWithTheirReason) {
  const ByteVector good_v1 = *csw_of(kWholeSamplePulses, {1, 35000, CswCompression::rle});
  const ByteVector good_v2 = *csw_of(kWholeSamplePulses, {2, 35000, CswCompression::zrle});
  struct Row {
    const char* name;
    ByteVector file;
    const char* says;
  };
  std::vector<Row> rows;
  auto changed = [](ByteVector file, std::size_t at, Byte value) {
    file[at] = value;
    return file;
  };
  auto cut = [](ByteVector file, std::size_t size) {
    file.resize(size);
    return file;
  };
  rows.push_back({"wrong signature", changed(good_v1, 3, 'x'), "not a CSW file"});
  rows.push_back({"shorter than a header", cut(good_v1, 20), "not a CSW file"});
  rows.push_back({"version 3", changed(good_v1, kCswMajorOffset, 3), "not 1 or 2"});
  rows.push_back({"version 1 with Z-RLE", changed(good_v1, kCswV1CompressionOffset, 2), "not RLE"});
  rows.push_back({"rate 0", changed(changed(good_v1, kCswRateOffset, 0), kCswRateOffset + 1, 0), "sample rate is 0"});
  rows.push_back({"cut in a long pulse", cut(good_v1, good_v1.size() - 4), "inside the length of a long pulse"});
  rows.push_back({"version 2 header cut", cut(good_v2, 0x30), "header is cut"});
  rows.push_back({"extension past the end", changed(good_v2, kCswV2ExtensionOffset, 200), "extension runs past"});
  rows.push_back({"unknown compression", changed(good_v2, kCswV2CompressionOffset, 3), "compression 3"});
  rows.push_back({"zlib stream cut", cut(good_v2, good_v2.size() - 4), "ends early"});
  rows.push_back({"zlib stream damaged", changed(good_v2, kCswV2HeaderSize, 0xFF), "damaged"});
  for (const Row& row : rows) {
    PulseCounter counter;
    auto read = read_csw(row.file, counter);
    ASSERT_FALSE(read.ok()) << row.name;
    EXPECT_THAT(read.error(), HasSubstr(row.says)) << row.name;
  }
}

TEST(CswWrite, OptionsOutOfRangeAreRefused) {
  EXPECT_FALSE(CswWriter::create({1, 96000, CswCompression::rle}).ok());
  EXPECT_FALSE(CswWriter::create({2, 7999, CswCompression::zrle}).ok());
  EXPECT_FALSE(CswWriter::create({2, 192001, CswCompression::zrle}).ok());
  EXPECT_FALSE(CswWriter::create({3, 44100, CswCompression::rle}).ok());
  EXPECT_TRUE(CswWriter::create({2, 192000, CswCompression::rle}).ok());
}

// PZX holds T-states as they are: a rendered tape, its pauses and stops come back exactly.
TEST(PzxRoundTrip, RenderedTapeComesBackExactlyWithItsStops) {
  TzxBuilder tzx(1, 20);
  tzx.raw(ByteSpan(sample_tzx()).subspan(tape::kTzxHeaderSize)).pause(0).pure_tone(40000, 2).stop_if_48k();
  tzx.signal_level(0).pulses(5);
  PulseRecorder rendered;
  ASSERT_TRUE(render_tape(tzx.bytes(), TapeKind::tzx, rendered).ok());
  PzxWriter writer;
  for (const Pulse& p : rendered.pulses) {
    writer.put(p);
    for (auto [at, only_48k] : rendered.stops)
      if (at == static_cast<std::size_t>(&p - rendered.pulses.data()) + 1) writer.stop_tape(only_48k);
  }
  const ByteVector file = writer.finish();
  PulseRecorder read;
  auto info = read_pzx(file, read);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_THAT(read.pulses, ElementsAreArray(rendered.pulses));
  EXPECT_THAT(read.stops, ElementsAreArray(rendered.stops));
  EXPECT_EQ(info->major, 1);
}

// A pulse-level file plays as the pulses it holds, through the same call as a tape.
TEST(PulseFilesPlay, CswAndPzxFilesAreRecognisedAndPlayAsTheirPulses) {
  const std::vector<Pulse> pulses = play(sample_tzx(), TapeKind::tzx);
  PzxWriter pzx;
  for (const Pulse& p : pulses) pzx.put(p);
  pzx.stop_tape(false);
  const ByteVector pzx_file = pzx.finish();
  const ByteVector csw_file = *csw_of(kWholeSamplePulses, {2, 35000, CswCompression::zrle});
  EXPECT_EQ(tape_kind_of(pzx_file), TapeKind::pzx);
  EXPECT_EQ(tape_kind_of(csw_file), TapeKind::csw);

  PulseRecorder from_pzx;
  auto played = render_tape(pzx_file, TapeKind::pzx, from_pzx);
  ASSERT_TRUE(played.ok());
  EXPECT_THAT(from_pzx.pulses, ElementsAreArray(pulses));
  EXPECT_EQ(played->pulses, pulses.size());
  EXPECT_EQ(played->stops, 1u);
  PulseRecorder from_csw;
  played = render_tape(csw_file, TapeKind::csw, from_csw);
  ASSERT_TRUE(played.ok());
  EXPECT_THAT(from_csw.pulses, ElementsAreArray(kWholeSamplePulses));
  EXPECT_EQ(played->tstates, from_csw.total());
  EXPECT_FALSE(render_tape(ByteVector{'P', 'Z', 'X', 'T'}, TapeKind::pzx, from_csw).ok());
}

TEST(PzxWrite, PulsesAreCountedRepeatsAndLongOnesTakeTwoWords) {
  struct Row {
    const char* name;
    std::vector<Pulse> pulses;
    ByteVector body;  // of the one PULS block
  };
  std::vector<Pulse> pilot;
  for (int i = 0; i < 8063; ++i) pilot.push_back({2168, i % 2 == 0 ? L : H});
  const std::vector<Row> rows{
      {"pilot of 8063 pulses", pilot, {0x7F, 0x9F, 0x78, 0x08}},
      {"first pulse high takes a pulse of 0 first", {{100, H}, {200, L}}, {0, 0, 100, 0, 200, 0}},
      {"long pulse", {{40000, L}, {70000, H}}, {0x01, 0x80, 0x00, 0x80, 0x40, 0x9C, 0x01, 0x80, 0x01, 0x80, 0x70, 0x11}},
      {"pulses of one level join", {{100, L}, {150, L}, {200, H}}, {250, 0, 200, 0}},
  };
  for (const Row& row : rows) {
    PzxWriter writer;
    for (const Pulse& p : row.pulses) writer.put(p);
    const ByteVector file = writer.finish();
    ASSERT_EQ(file.size(), 10 + 8 + row.body.size()) << row.name;
    EXPECT_EQ(std::string(file.begin() + 10, file.begin() + 14), "PULS") << row.name;
    EXPECT_EQ(get_le32(file, 14), row.body.size()) << row.name;
    EXPECT_THAT(ByteVector(file.begin() + 18, file.end()), ElementsAreArray(row.body)) << row.name;
  }
}

// A data block played into the writer: its bits as one DATA block, first pulse high
// after the silent start, two pulses a bit, no tail; then its pause. Without DATA
// blocks the same pulses go into PULS blocks.
TEST(PzxWrite, DataBitsBecomeADataBlock) {
  const ByteVector tzx = TzxBuilder(1, 20).pure_data(ByteVector{0xA5, 0x0F}).bytes();
  auto pzx = write_pzx(tzx, TapeKind::tzx);
  ASSERT_TRUE(pzx.ok());
  const ByteVector& file = pzx->bytes;
  ASSERT_GE(file.size(), 10 + 8 + 18u);
  EXPECT_EQ(std::string(file.begin() + 10, file.begin() + 14), "DATA");
  EXPECT_THAT(ByteVector(file.begin() + 14, file.begin() + 36),
              ElementsAre(18, 0, 0, 0, 16, 0, 0, 0x80, 0, 0, 2, 2, 0x57, 0x03, 0x57, 0x03, 0xAE, 0x06, 0xAE, 0x06, 0xA5,
                          0x0F));
  // The last bit's pulse is low: the pause starts with its 1 ms high, then the low.
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "PULS");
  EXPECT_EQ(get_le16(file, 44), 0u);  // a pulse of 0 first: the 1 ms is high
  EXPECT_EQ(get_le16(file, 46), 3500u);
  EXPECT_EQ(std::string(file.begin() + 48, file.begin() + 52), "PAUS");
  EXPECT_EQ(get_le32(file, 56), 3496500u);

  PzxWriteOptions pulses_only;
  pulses_only.data_blocks = false;
  auto plain = write_pzx(tzx, TapeKind::tzx, pulses_only);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(std::string(plain->bytes.begin() + 10, plain->bytes.begin() + 14), "PULS");
  PulseRecorder a;
  PulseRecorder b;
  ASSERT_TRUE(read_pzx(file, a).ok());
  ASSERT_TRUE(read_pzx(plain->bytes, b).ok());
  EXPECT_EQ(a.pulses, b.pulses);
}

TEST(PzxWrite, ALongLevelBecomesAPauseBlockWithItsLevel) {
  PzxWriter writer;
  writer.put({1000, L});
  writer.put({3500000, H});
  const ByteVector file = writer.finish();
  ASSERT_EQ(file.size(), 10 + 10 + 12u);
  EXPECT_EQ(std::string(file.begin() + 20, file.begin() + 24), "PAUS");
  EXPECT_EQ(get_le32(file, 28), 0x80000000u | 3500000u);
}

// A PZX file built by hand: header with a text, a DATA block, a pause, a browse point,
// a block of an unknown tag and a stop.
ByteVector hand_pzx() {
  ByteVector file;
  auto block = [&](const char* tag, const ByteVector& body) {
    append_text(file, tag);
    append_le32(file, static_cast<std::uint32_t>(body.size()));
    append_bytes(file, body);
  };
  block("PZXT", {1, 0, 'T', 0});
  ByteVector data;
  append_le32(data, 10);  // 10 bits, first pulse low
  append_le16(data, 945);
  data.push_back(2);
  data.push_back(2);
  for (std::uint32_t p : {855u, 855u, 1710u, 1710u}) append_le16(data, p);
  append_bytes(data, ByteVector{0xC0, 0x40});  // 11000000 01
  block("DATA", data);
  ByteVector pause;
  append_le32(pause, 0x80000000u | 7000u);
  block("PAUS", pause);
  block("BRWS", {'h', 'e', 'r', 'e', 0});
  block("XTRA", {1, 2, 3});
  block("STOP", {1, 0});
  return file;
}

TEST(PzxRead, DataBlocksGiveTheirPulsesAndTheirBytes) {
  PulseRecorder read;
  const ByteVector file = hand_pzx();  // the data blocks' bytes are viewed in it
  auto info = read_pzx(file, read);
  ASSERT_TRUE(info.ok()) << info.error();
  std::vector<Pulse> expected;
  bool high = false;
  for (int bit : {1, 1, 0, 0, 0, 0, 0, 0, 0, 1}) {
    for (int half = 0; half < 2; ++half) {
      expected.push_back({bit ? 1710u : 855u, high});
      high = !high;
    }
  }
  expected.push_back({945, L});  // the tail, then the pause at its own level
  expected.push_back({7000, H});
  EXPECT_THAT(read.pulses, ElementsAreArray(expected));
  EXPECT_THAT(read.stops, ElementsAre(std::pair<std::size_t, bool>{expected.size(), true}));
  ASSERT_EQ(info->data.size(), 1u);
  EXPECT_EQ(info->data[0].bits, 10u);
  EXPECT_THAT(info->data[0].bytes, ElementsAre(0xC0, 0x40));
  EXPECT_THAT(info->data[0].one, ElementsAre(1710, 1710));
  EXPECT_THAT(info->browse, ElementsAre("here"));
  EXPECT_EQ(info->blocks, 6u);
}

TEST(PzxRead, MalformedFilesAreRefusedWithTheirReason) {
  const ByteVector good = hand_pzx();
  auto with_block = [](const char* tag, const ByteVector& body, std::uint32_t size) {
    ByteVector file{'P', 'Z', 'X', 'T', 2, 0, 0, 0, 1, 0};
    append_text(file, tag);
    append_le32(file, size);
    append_bytes(file, body);
    return file;
  };
  ByteVector cut = good;
  cut.resize(cut.size() - 1);
  const ByteVector pulses_only = with_block("PULS", {1, 0}, 2);
  const ByteVector headless(pulses_only.begin() + 10, pulses_only.end());
  ByteVector version2 = good;
  version2[8] = 2;
  struct Row {
    const char* name;
    ByteVector file;
    const char* says;
  };
  const std::vector<Row> rows{
      {"empty", {}, "empty"},
      {"no header first", headless, "no PZXT"},
      {"version 2", version2, "not 1.x"},
      {"cut last block", cut, "runs past the end"},
      {"block head cut", ByteVector(good.begin(), good.begin() + 14), "is cut"},
      {"pulse of one byte", with_block("PULS", {1}, 1), "last pulse is cut"},
      {"repeat count without its pulse", with_block("PULS", {0x05, 0x80}, 2), "repeated pulse"},
      {"long pulse without its low word", with_block("PULS", {0x00, 0x80}, 2), "long pulse"},
      {"data bits past the block", with_block("DATA", {16, 0, 0, 0, 0, 0, 0, 0, 0xFF}, 9), "bits run past"},
      {"data fields cut", with_block("DATA", {16, 0, 0}, 3), "fields are cut"},
      {"pause cut", with_block("PAUS", {1, 0}, 2), "length is cut"},
  };
  for (const Row& row : rows) {
    PulseCounter counter;
    auto read = read_pzx(row.file, counter);
    ASSERT_FALSE(read.ok()) << row.name;
    EXPECT_THAT(read.error(), HasSubstr(row.says)) << row.name;
  }
}

}  // namespace
}  // namespace zx::audio
