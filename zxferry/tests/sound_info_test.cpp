// zxferry info on sound: recordings and pulse files made from tapes built here, listed
// through the library, and checked against what the tape holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tape/tests/tape_builder.h"
#include "tape/tzx.h"
#include "tape/tzx_write.h"
#include "testing/program_runner.h"
#include "zxferry/commands.h"
#include "zxferry/report.h"
#include "zxferry/tests/command_run.h"
#include "zxferry/tests/sound_takes.h"

namespace zx::ferry {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;
using tape::testing::counting_bytes;
using tape::testing::TapBuilder;
using zx::testing::TempDir;

CommandRun info_of(const std::string& path, bool as_json, bool repair = true) {
  InfoArgs args;
  args.files = {path};
  args.json = as_json;
  args.repair = repair;
  args.common.jobs = 1;
  return info_recorded(args);
}

json first_file(const CommandRun& listed) { return json::parse(listed.out)["files"].at(0); }

// The T-states a standard block plays for: pilot, syncs, two pulses a bit.
std::uint64_t played(ByteSpan data, std::uint64_t pilot_pulses) {
  std::uint64_t t = pilot_pulses * 2168 + 667 + 735;
  for (Byte b : data)
    for (int bit = 7; bit >= 0; --bit) t += ((b >> bit) & 1) ? 2u * 1710u : 2u * 855u;
  return t;
}

void expect_near(const json& value, double expected, double tolerance, const char* what) {
  EXPECT_NEAR(value.get<double>(), expected, tolerance) << what;
}

TEST(SoundInfo, ARecordingListsEachBlockWithItsPlaceKindTimingsLengthAndChecksum) {
  const ByteVector tap = TapBuilder().code("game", 32768, counting_bytes(300)).bytes();
  const ByteVector header(tap.begin() + 2, tap.begin() + 21);
  TempDir dir;
  ASSERT_TRUE(testing::write_wav(dir.file("take.wav"), testing::tape_pulses(tap)));

  const CommandRun listed = info_of(dir.file("take.wav"), true);
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json file = first_file(listed);
  EXPECT_EQ(file["format"], "wav");
  EXPECT_EQ(file["recognised"], true);
  EXPECT_EQ(file["sample_rate"], 44100);
  EXPECT_EQ(file["channels"], 1);
  EXPECT_EQ(file["sound_summary"],
            (json{{"blocks", 2}, {"good", 2}, {"repaired", 0}, {"voted", 0}, {"bad", 0}, {"stretches", 0}}));
  const json& blocks = file["blocks"];
  ASSERT_EQ(blocks.size(), 2u);
  // The data block's pilot begins after the header block and its second of pause.
  const double second_start = static_cast<double>(played(header, 8063) + 3'500'000);
  struct Row {
    std::size_t data_length;
    unsigned flag;
    double start;
    unsigned pilot_pulses;
  } rows[] = {{19, 0x00, 0, 8063}, {302, 0xFF, second_start, 3223}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const json& b = blocks[i];
    EXPECT_EQ(b["number"], i + 1);
    EXPECT_EQ(b["id"], 0x10);
    EXPECT_EQ(b["kind"], "standard speed data");
    EXPECT_EQ(b["data_length"], rows[i].data_length);
    EXPECT_EQ(b["flag"], rows[i].flag);
    EXPECT_EQ(b["checksum"], "good");
    EXPECT_FALSE(b.contains("repairs"));
    EXPECT_EQ(b["cut"], false);
    // Within a few pilot pulses of where the tape puts it.
    expect_near(b["start"], rows[i].start, 3 * 2168, "start");
    const std::uint64_t ms = b["start"].get<std::uint64_t>() / 3500;
    char at[32];
    std::snprintf(at, sizeof at, "%u:%02u.%03u", unsigned(ms / 60000), unsigned(ms / 1000 % 60), unsigned(ms % 1000));
    EXPECT_EQ(b["at"], at);
    const json& t = b["timings"];
    expect_near(t["pilot"], 2168, 2168 * 0.03, "pilot");
    expect_near(t["pilot_pulses"], rows[i].pilot_pulses, 8, "pilot pulses");
    expect_near(t["zero"], 855, 855 * 0.05, "zero");
    expect_near(t["one"], 1710, 1710 * 0.05, "one");
    EXPECT_GT(b["confidence"].get<double>(), 0.8);
  }
  EXPECT_EQ(blocks[0]["header"]["name"], "game      ");
  EXPECT_EQ(blocks[0]["header"]["type"], "code");
  expect_near(blocks[0]["pause"], 1000, 30, "pause");
  EXPECT_EQ(blocks[1]["at"].get<std::string>().substr(0, 5), "0:06.");

  // The text form says the same, a line an item and the summary at the end.
  const CommandRun text = info_of(dir.file("take.wav"), false);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr(dir.file("take.wav") + ": wav (certain), "));
  EXPECT_THAT(text.out, HasSubstr(" bytes, 44100 Hz, mono, 0:"));
  EXPECT_THAT(text.out, HasSubstr("     1 0:00.0"));
  EXPECT_THAT(text.out, HasSubstr(" 0x10 standard speed data: header code \"game      \" length 300 start 32768, flag 0x00, "
                                  "checksum good; pilot "));
  EXPECT_THAT(text.out, HasSubstr("     2 " + blocks[1]["at"].get<std::string>() +
                                  " 0x10 standard speed data: data 302 bytes, flag 0xFF, checksum good; pilot "));
  EXPECT_THAT(text.out, HasSubstr("\n  2 blocks found: 2 good, 0 repaired, 0 bad; 0 stretches kept as pulses\n"));
}

TEST(SoundInfo, APulseFileListsATurboBlockWithItsOwnTimingsAndAToneKeptAsPulses) {
  const testing::FastTape fast = testing::fast_tape(100, 2000, 500, 1000);
  const ByteVector& data = fast.data;
  const ByteVector& tzx = fast.tzx;
  TempDir dir;
  dir.write("fast.tzx", tzx);
  ConvertArgs to_pzx;
  to_pzx.inputs = {dir.file("fast.tzx")};
  to_pzx.output = dir.file("fast.pzx");
  to_pzx.common.jobs = 1;
  RecordingReport made;
  ASSERT_EQ(run_convert(to_pzx, system_files(), made), 0) << made.err;

  const CommandRun listed = info_of(dir.file("fast.pzx"), true);
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json file = first_file(listed);
  EXPECT_EQ(file["format"], "pzx");
  EXPECT_FALSE(file.contains("channels"));
  const json& items = file["blocks"];
  ASSERT_EQ(items.size(), 2u) << items.dump(1);
  const json& tone = items[0];
  // Forty pulses are too few for a pure tone block; with the half second of silence
  // after them, too long for a pulse sequence, they are written as a CSW recording.
  EXPECT_EQ(tone["id"], 0x18);
  EXPECT_EQ(tone["signal"], "pulses");
  EXPECT_EQ(tone["tzx_blocks"], json::parse(R"([{"id": 24, "kind": "CSW recording", "pulses": 42}])"));
  // The tone's forty pulses, and the edge and the half second of silence after them.
  EXPECT_EQ(tone["pulses"], 42);
  EXPECT_EQ(tone["tstates"], 40 * 3000 + 500 * 3500);
  EXPECT_EQ(tone["start"], 0);
  const json& turbo = items[1];
  EXPECT_EQ(turbo["id"], 0x11);
  EXPECT_EQ(turbo["kind"], "turbo speed data");
  EXPECT_EQ(turbo["data_length"], data.size());
  EXPECT_EQ(turbo["checksum"], "good");
  const json& t = turbo["timings"];
  expect_near(t["pilot"], 1200, 2, "pilot");
  expect_near(t["pilot_pulses"], 2000, 2, "pilot pulses");
  expect_near(t["sync1"], 400, 2, "sync1");
  expect_near(t["sync2"], 400, 2, "sync2");
  expect_near(t["zero"], 500, 2, "zero");
  expect_near(t["one"], 1000, 2, "one");
  EXPECT_EQ(file["sound_summary"]["stretches"], 1);

  const CommandRun text = info_of(dir.file("fast.pzx"), false);
  EXPECT_THAT(text.out, HasSubstr("0x18 CSW recording:"));
  EXPECT_THAT(text.out, HasSubstr(", pulses over 0:00.534 kept as pulses"));
  EXPECT_THAT(text.out, HasSubstr("0x11 turbo speed data: data 102 bytes, flag 0xFF, checksum good; pilot 1200 x 2000, "
                                  "sync 400/400, bits 500/1000; confidence "));
  EXPECT_THAT(text.out, HasSubstr("  1 block found: 1 good, 0 repaired, 0 bad; 1 stretch kept as pulses\n"));
}

// A worn bit that reads wrongly: repaired by default (with the byte and bit named), and
// bad without repair.
// The IDs of the blocks of a whole TZX file, in order.
std::vector<unsigned> tzx_block_ids(ByteSpan tzx) {
  std::vector<unsigned> ids;
  tape::TzxWalker walker(tzx.subspan(std::min(tzx.size(), tape::kTzxHeaderSize)));
  while (auto block = walker.next()) ids.push_back(block->id);
  return ids;
}

// Lengths that never stay near one another for long: no tone, and more than a pulse
// sequence can hold.
std::vector<std::uint16_t> irregular_pulses(std::size_t count) {
  std::vector<std::uint16_t> pulses;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    pulses.push_back(static_cast<std::uint16_t>(1000 + (state >> 16) % 7000));
  }
  return pulses;
}

TEST(SoundInfo, EachItemNamesTheTzxBlocksThatConvertWritesForIt) {
  struct Row {
    const char* name;
    ByteVector tzx;   // the tape the recording is made of
    unsigned marker;  // a block the item must become
    unsigned other_marker;
  };
  auto tape_of = [](auto&& add) {
    const auto header = tape::encode_tzx_header(1, 20);
    ByteVector tzx(header.begin(), header.end());
    add(tzx);
    tape::append_tzx_pause(tzx, 500);
    return tzx;
  };
  const std::vector<std::uint16_t> odd = {3000, 7000, 1200, 9000, 4000};
  const std::vector<std::uint16_t> irregular = irregular_pulses(1000);
  const ByteVector data = tape::testing::tap_data(0xFF, counting_bytes(40));
  const Row rows[] = {
      {"a long tone becomes a pure tone", tape_of([](ByteVector& t) { tape::append_tzx_pure_tone(t, 2000, 600); }),
       tape::kTzxPureTone, tape::kTzxPureTone},
      // (A stretch's end holds the silence after it, too long for a pulse sequence.)
      {"a few odd pulses before a tone become a pulse sequence",
       tape_of([&](ByteVector& t) {
         tape::append_tzx_pulse_sequence(t, odd);
         tape::append_tzx_pure_tone(t, 2000, 600);
       }),
       tape::kTzxPulseSequence, tape::kTzxPulseSequence},
      {"a long irregular run becomes a CSW or direct recording",
       tape_of([&](ByteVector& t) {
         for (std::size_t i = 0; i < irregular.size(); i += 250)
           tape::append_tzx_pulse_sequence(t, std::span(irregular).subspan(i, 250));
       }),
       tape::kTzxCswRecording, tape::kTzxDirectRecording},
      {"a turbo block after a tone becomes a turbo block",
       tape_of([&](ByteVector& t) {
         tape::append_tzx_pure_tone(t, 3000, 300);
         tape::append_tzx_pause(t, 200);
         tape::TurboTimings timings;
         timings.pilot = 1200;
         timings.sync1 = timings.sync2 = 400;
         timings.zero = 500;
         timings.one = 1000;
         timings.pilot_pulses = 2000;
         tape::append_tzx_turbo_block(t, timings, 0, data);
       }),
       tape::kTzxTurboSpeed, tape::kTzxTurboSpeed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ASSERT_TRUE(testing::write_wav(dir.file("take.wav"), testing::tape_pulses(row.tzx)));
    const CommandRun listed = info_of(dir.file("take.wav"), true);
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::vector<unsigned> named;
    const json file = first_file(listed);
    for (const json& item : file["blocks"]) {
      if (!item.contains("tzx_blocks")) {
        named.push_back(item["id"]);
        continue;
      }
      ASSERT_FALSE(item["tzx_blocks"].empty()) << item.dump();
      EXPECT_EQ(item["id"], item["tzx_blocks"][0]["id"]);
      for (const json& block : item["tzx_blocks"]) named.push_back(block["id"]);
    }
    EXPECT_TRUE(std::find(named.begin(), named.end(), row.marker) != named.end() ||
                std::find(named.begin(), named.end(), row.other_marker) != named.end())
        << listed.out;

    ConvertArgs to_tzx;
    to_tzx.inputs = {dir.file("take.wav")};
    to_tzx.output = dir.file("take.tzx");
    to_tzx.common.jobs = 1;
    RecordingReport made;
    ASSERT_EQ(run_convert(to_tzx, system_files(), made), 0) << made.err;
    EXPECT_EQ(named, tzx_block_ids(dir.read("take.tzx"))) << listed.out;

    // The text names every block of a stretch that becomes several.
    const CommandRun text = info_of(dir.file("take.wav"), false);
    for (const json& item : file["blocks"]) {
      if (!item.contains("tzx_blocks") || item["tzx_blocks"].size() < 2) continue;
      const json& second = item["tzx_blocks"][1];
      char id[8];
      std::snprintf(id, sizeof id, "0x%02X", second["id"].get<unsigned>());
      EXPECT_THAT(text.out, HasSubstr(", written as ")) << text.out;
      EXPECT_THAT(text.out, HasSubstr(std::string(", ") + id + " " + second["kind"].get<std::string>())) << text.out;
    }
  }
}

TEST(SoundInfo, ABlockWithAWornBitIsListedRepairedOrBadWithoutRepair) {
  const ByteVector body = counting_bytes(200, 1);
  const ByteVector tap = TapBuilder().block(0xFF, body).bytes();
  const ByteSpan data = ByteSpan(tap).subspan(2);
  const std::size_t bit = testing::first_one_bit(data, 40);
  std::vector<audio::Pulse> pulses = testing::tape_pulses(tap);
  testing::wear_bit(pulses, 0, bit, 1200);  // a one that reads as a doubtful zero
  TempDir dir;
  ASSERT_TRUE(testing::write_wav(dir.file("worn.wav"), pulses));

  const json repaired = first_file(info_of(dir.file("worn.wav"), true));
  ASSERT_EQ(repaired["blocks"].size(), 1u);
  const json& block = repaired["blocks"][0];
  EXPECT_EQ(block["checksum"], "repaired");
  ASSERT_EQ(block["repairs"].size(), 1u);
  EXPECT_EQ(block["repairs"][0]["byte"], bit / 8);
  EXPECT_EQ(block["repairs"][0]["bit"], 7 - bit % 8);
  EXPECT_GT(block["repairs"][0]["sureness"].get<double>(), 0.5);
  EXPECT_GT(block["weak_bits"].get<unsigned>(), 0u);
  EXPECT_EQ(repaired["sound_summary"]["repaired"], 1);
  const CommandRun text = info_of(dir.file("worn.wav"), false);
  EXPECT_THAT(text.out, HasSubstr("checksum repaired (byte " + std::to_string(bit / 8) + " bit " +
                                  std::to_string(7 - bit % 8) + ", sureness "));
  EXPECT_THAT(text.out, HasSubstr("  1 block found: 0 good, 1 repaired, 0 bad; 0 stretches kept as pulses\n"));

  const CommandRun as_read = info_of(dir.file("worn.wav"), true, false);
  EXPECT_EQ(as_read.status, 0);
  const json bad = first_file(as_read);
  EXPECT_EQ(bad["blocks"][0]["checksum"], "bad");
  EXPECT_FALSE(bad["blocks"][0].contains("repairs"));
  EXPECT_EQ(bad["sound_summary"]["bad"], 1);
}

TEST(SoundInfo, SoundThatCannotBeReadIsNamedAndOtherFilesAreListedAsBefore) {
  const ByteVector tap = TapBuilder().code("game", 32768, counting_bytes(30)).bytes();
  TempDir dir;
  dir.write("game.tap", tap);
  ByteVector broken{'P', 'Z', 'X', 'T', 99, 0, 0, 0};  // a PZX header that claims more than there is
  dir.write("broken.pzx", broken);
  const CommandRun tape_listing = info_of(dir.file("game.tap"), true);
  EXPECT_EQ(first_file(tape_listing)["format"], "tap");
  EXPECT_FALSE(first_file(tape_listing).contains("sound_summary"));
  const CommandRun listed = info_of(dir.file("broken.pzx"), true);
  const json file = first_file(listed);
  EXPECT_EQ(file["format"], "pzx");
  EXPECT_THAT(file["error"].get<std::string>(), HasSubstr("pzx: "));
}

}  // namespace
}  // namespace zx::ferry
