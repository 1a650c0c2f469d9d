// Our sound and pulse files against independent tools (Debian's fuse-emulator-utils):
// audio2tape decodes our WAV back into the tape's blocks, tape2wav renders the same tape
// its own way and reads our CSW and PZX files, tzxlist lists them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/csw.h"
#include "audio/pzx.h"
#include "audio/render.h"
#include "audio/tests/pulse_recorder.h"
#include "audio/tests/sound_file.h"
#include "audio/wav_writer.h"
#include "tape/tape_blocks.h"
#include "tape/tests/tape_builder.h"
#include "testing/bytes.h"
#include "testing/program_runner.h"

namespace zx::audio {
namespace {

using ::testing::HasSubstr;
using tape::testing::TapBuilder;
using testing::PulseRecorder;
using testing::read_sound;
using testing::runs_of_sound;
using testing::SoundRun;
using zx::testing::run_command_in;
using zx::testing::TempDir;

void require_tool(const TempDir& dir, const std::string& tool) {
  auto probe = run_command_in(dir, {"sh", "-c", "command -v " + tool});
  ASSERT_EQ(probe.status, 0) << tool << " is missing: install Debian's fuse-emulator-utils";
}

// Headers and data of several kinds and sizes, a headerless block and a custom flag.
TapBuilder mixed_blocks() {
  TapBuilder tap;
  tap.header(tape::kProgram, "loader", 40, 10, 40).block(tape::kFlagData, zx::testing::pattern(40));
  tap.code("screen", 16384, zx::testing::scrambled(6912, 3));
  tap.block(tape::kFlagData, zx::testing::scrambled(1000, 4));
  tap.block(0x42, ByteVector(1024, 0xFF));
  return tap;
}

void write_wav(const TempDir& dir, const std::string& name, ByteSpan tape, const WavOptions& options) {
  auto writer = WavWriter::open(dir.file(name), options);
  ASSERT_TRUE(writer.ok()) << writer.error();
  ASSERT_TRUE(render_tape(tape, tape_kind_of(tape), **writer).ok());
  ASSERT_TRUE((*writer)->finish().ok());
}

// audio2tape writes a block out only when it has found the next one and leaves out the
// first it finds, so the tape is framed by a block on each side that it may lose.
TEST(PeerTools, Audio2tapeDecodesOurSoundIntoTheSameBlocksAtEveryRateAndWidth) {
  TempDir dir;
  require_tool(dir, "audio2tape");
  const TapBuilder inner = mixed_blocks();
  TapBuilder framed;
  framed.block(tape::kFlagData, zx::testing::pattern(30, 9)).raw(inner.bytes());
  framed.block(tape::kFlagData, zx::testing::pattern(30, 11));
  auto expected = tape::read_tap_blocks(inner.bytes());
  ASSERT_TRUE(expected.ok());

  struct Row {
    std::uint32_t rate;
    unsigned bits;
  };
  for (const Row& row : {Row{44100, 16}, Row{22050, 8}, Row{11025, 16}, Row{48000, 8}}) {
    const std::string name = "tape" + std::to_string(row.rate) + "_" + std::to_string(row.bits);
    write_wav(dir, name + ".wav", framed.bytes(), {row.rate, row.bits, 0.5});
    auto decoded = run_command_in(dir, {"audio2tape", name + ".wav", name + ".tzx"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const ByteVector tzx = dir.read(name + ".tzx");  // the blocks are viewed in it
    auto blocks = tape::read_tzx_blocks(tzx);
    ASSERT_TRUE(blocks.ok()) << name;
    ASSERT_EQ(blocks->blocks.size(), expected->blocks.size()) << name << "\n" << decoded.out;
    for (std::size_t i = 0; i < blocks->blocks.size(); ++i) {
      EXPECT_TRUE(std::equal(blocks->blocks[i].data.begin(), blocks->blocks[i].data.end(),
                             expected->blocks[i].data.begin(), expected->blocks[i].data.end()))
          << name << " block " << i + 1;
    }
  }
}

// Where a pulse's length lies in the two renderings: the same pulses, levels and order;
// every pulse shorter than 10 ms within one sample of the other's (tape2wav rounds each
// pulse on its own), the pauses within 1%.
void expect_same_pulses(const std::vector<SoundRun>& ours, const std::vector<SoundRun>& theirs, const std::string& what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(ours[i].high, theirs[i].high) << what << " pulse " << i;
    const double a = static_cast<double>(ours[i].length);
    const double b = static_cast<double>(theirs[i].length);
    if (a < 441)
      ASSERT_LE(std::fabs(a - b), 1.0) << what << " pulse " << i;
    else
      ASSERT_LE(std::fabs(a - b), 0.01 * a) << what << " pulse " << i;
  }
}

TEST(PeerTools, Tape2wavRendersTheSamePulsesAndReadsOurCswAndPzx) {
  TempDir dir;
  require_tool(dir, "tape2wav");
  const ByteVector tap = mixed_blocks().bytes();
  dir.write("tape.tap", tap);
  write_wav(dir, "ours.wav", tap, {});
  auto theirs = run_command_in(dir, {"tape2wav", "tape.tap", "theirs.wav"});
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  const auto our_runs = runs_of_sound(read_sound(dir.file("ours.wav")).samples);
  const auto their_sound = read_sound(dir.file("theirs.wav"));
  ASSERT_EQ(their_sound.rate, 44100);
  expect_same_pulses(our_runs, runs_of_sound(their_sound.samples), "tape2wav's rendering");

  // Our pulse files, played by tape2wav at the same rate.
  PulseRecorder pulses;
  ASSERT_TRUE(render_tape(tap, TapeKind::tap, pulses).ok());
  auto csw = CswWriter::create({});
  ASSERT_TRUE(csw.ok());
  PzxWriter pzx;
  for (const Pulse& p : pulses.pulses) {
    (*csw)->put(p);
    pzx.put(p);
  }
  dir.write("ours.csw", *(*csw)->finish());
  dir.write("ours.pzx", pzx.finish());
  for (const std::string name : {"ours.csw", "ours.pzx"}) {
    auto played = run_command_in(dir, {"tape2wav", name, name + ".wav"});
    ASSERT_EQ(played.status, 0) << played.err;
    expect_same_pulses(our_runs, runs_of_sound(read_sound(dir.file(name + ".wav")).samples), "tape2wav playing " + name);
  }
  // The CSW file holds samples as they are: played back at its own rate it is our sound.
  const auto csw_runs = runs_of_sound(read_sound(dir.file("ours.csw.wav")).samples);
  ASSERT_EQ(csw_runs.size(), our_runs.size());
  for (std::size_t i = 0; i < csw_runs.size(); ++i) ASSERT_EQ(csw_runs[i].length, our_runs[i].length) << i;
}

TEST(PeerTools, TzxlistListsOurPzxBlocksAndTheTapesLength) {
  TempDir dir;
  require_tool(dir, "tzxlist");
  const ByteVector tap = mixed_blocks().bytes();
  PzxWriter pzx;
  RenderOptions options;
  auto rendered = render_tape(tap, TapeKind::tap, pzx, options);
  ASSERT_TRUE(rendered.ok());
  dir.write("ours.pzx", pzx.finish());
  auto listing = run_command_in(dir, {"tzxlist", "ours.pzx"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  // Per TAP block: its pilot and sync pulses, its data bits (whose checksum tzxlist
  // checks) and its pause.
  const std::size_t blocks = 6;
  auto count = [&](const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = listing.out.find(piece); at != std::string::npos; at = listing.out.find(piece, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Block type 0x101 (Pulse Sequence)"), blocks) << listing.out.substr(0, 3000);
  EXPECT_EQ(count("Block type 0x102 (Data Block)"), blocks);
  EXPECT_EQ(count("(PASS)"), blocks);
  EXPECT_EQ(count("Block type 0x20 (Pause)"), blocks);
  EXPECT_THAT(listing.out, HasSubstr("Program: \"loader    \""));
  const double seconds = static_cast<double>(rendered->tstates) / kTstatesPerSecond;
  char total[64];
  std::snprintf(total, sizeof total, "Total tape duration: %d min, %.2f sec", static_cast<int>(seconds / 60),
                std::fmod(seconds, 60.0));
  EXPECT_THAT(listing.out, HasSubstr(total));

  auto csw = CswWriter::create({});
  ASSERT_TRUE(render_tape(tap, TapeKind::tap, **csw).ok());
  dir.write("ours.csw", *(*csw)->finish());
  auto csw_listing = run_command_in(dir, {"tzxlist", "ours.csw"});
  ASSERT_EQ(csw_listing.status, 0) << csw_listing.err;
  EXPECT_THAT(csw_listing.out, HasSubstr("RLE Pulse"));
}

}  // namespace
}  // namespace zx::audio
