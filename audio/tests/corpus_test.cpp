// A whole collection of real tapes played: every TAP and TZX file under the directory
// named by ZXFERRY_CORPUS (skipped when it is not set; the project never depends on
// such a collection). For each tape: it renders; its PZX file reads back to exactly its
// pulses; its CSW file to the same length within a sample; tzxlist gives its PZX file the
// same length; tape2wav renders it to the same pulses.
//
// Comparing with tape2wav: the two renderers read two rules differently, and the
// comparison looks past exactly those. A pause after a low pulse is 1 ms high then low
// here (as TZX says), where tape2wav holds the high level throughout, and a signal level
// block sets the level a following edge starts from here, where tape2wav takes it as the
// next pulse's level. So levels are not compared, and every stretch of 1 ms or more is
// one gap, whose length must agree within 2% and a millisecond; every shorter pulse must
// agree within a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/csw.h"
#include "audio/pzx.h"
#include "audio/render.h"
#include "audio/tape_sound.h"
#include "audio/tests/pulse_recorder.h"
#include "audio/tests/sound_file.h"
#include "audio/wav_writer.h"
#include "testing/program_runner.h"

namespace zx::audio {
namespace {

using testing::PulseRecorder;
using testing::read_sound;
using testing::runs_of_sound;
using zx::testing::run_command_in;
using zx::testing::TempDir;

std::vector<std::string> corpus_tapes() {
  std::vector<std::string> tapes;
  const char* root = std::getenv("ZXFERRY_CORPUS");
  if (root == nullptr) return tapes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == ".tap" || extension == ".tzx") tapes.push_back(entry.path().string());
  }
  std::sort(tapes.begin(), tapes.end());
  return tapes;
}

struct Token {
  bool gap = false;
  std::size_t length = 0;
};

std::vector<Token> tokens_of(const std::vector<short>& samples, std::size_t gap) {
  std::vector<Token> tokens;
  for (const auto& run : runs_of_sound(samples)) {
    const bool is_gap = run.length >= gap;
    if (is_gap && !tokens.empty() && tokens.back().gap)
      tokens.back().length += run.length;
    else
      tokens.push_back({is_gap, run.length});
  }
  return tokens;
}

// Where the two renderings part, or an empty text.
std::string compare_with_peer(const std::vector<short>& ours, const std::vector<short>& theirs, int rate) {
  const auto gap = static_cast<std::size_t>(rate / 1000);
  const auto a = tokens_of(ours, gap);
  const auto b = tokens_of(theirs, gap);
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const double x = static_cast<double>(a[i].length);
    const double y = static_cast<double>(b[i].length);
    const bool same = a[i].gap == b[i].gap && (a[i].gap ? std::fabs(x - y) <= 0.02 * x + static_cast<double>(gap)
                                                         : std::fabs(x - y) <= 1.0);
    if (!same)
      return "at stretch " + std::to_string(i) + ": " + std::to_string(a[i].length) + (a[i].gap ? " (gap)" : "") +
             " against " + std::to_string(b[i].length) + (b[i].gap ? " (gap)" : "");
  }
  if (a.size() != b.size()) return std::to_string(a.size()) + " stretches against " + std::to_string(b.size());
  return {};
}

TEST(Corpus, EveryTapePlaysAndItsPulseFilesAndPeersAgree) {
  const auto tapes = corpus_tapes();
  if (tapes.empty()) GTEST_SKIP() << "ZXFERRY_CORPUS names no directory of tapes";
  std::size_t played = 0;
  for (const std::string& path : tapes) {
    SCOPED_TRACE(path);
    const ByteVector tape = TempDir::read_outside(path);
    PulseRecorder pulses;
    auto rendered = render_tape(tape, tape_kind_of(tape), pulses);
    if (!rendered) {
      std::printf("  not played: %s: %s\n", path.c_str(), rendered.error().c_str());
      continue;
    }
    for (const auto& warning : rendered->warnings) std::printf("  %s: %s\n", path.c_str(), warning.text.c_str());
    if (pulses.pulses.empty()) continue;
    ++played;

    // Played straight into PZX (data blocks as DATA), and the pulses into CSW.
    auto pzx = write_pzx(tape, tape_kind_of(tape));
    ASSERT_TRUE(pzx.ok());
    const ByteVector& pzx_file = pzx->bytes;
    auto csw = CswWriter::create({});
    ASSERT_TRUE(csw.ok());
    for (const Pulse& p : pulses.pulses) (*csw)->put(p);
    PulseRecorder from_pzx;
    ASSERT_TRUE(read_pzx(pzx_file, from_pzx).ok());
    EXPECT_EQ(from_pzx.pulses, pulses.pulses);
    EXPECT_EQ(from_pzx.stops, pulses.stops);
    auto csw_file = (*csw)->finish();
    ASSERT_TRUE(csw_file.ok()) << csw_file.error();
    PulseRecorder from_csw;
    ASSERT_TRUE(read_csw(*csw_file, from_csw).ok());
    EXPECT_LE(std::llabs(static_cast<long long>(from_csw.total()) - static_cast<long long>(pulses.total())), 40);

    TempDir dir;
    dir.write("tape.pzx", pzx_file);
    auto listing = run_command_in(dir, {"tzxlist", "tape.pzx"});
    const double seconds = static_cast<double>(rendered->tstates) / kTstatesPerSecond;
    char total[64];
    std::snprintf(total, sizeof total, "Total tape duration: %d min, %.2f sec", static_cast<int>(seconds / 60),
                  std::fmod(seconds, 60.0));
    EXPECT_NE(listing.out.find(total), std::string::npos) << total;

    auto writer = WavWriter::open(dir.file("ours.wav"), {});
    ASSERT_TRUE(writer.ok());
    for (const Pulse& p : pulses.pulses) (*writer)->put(p);
    ASSERT_TRUE((*writer)->finish().ok());
    dir.write(path.substr(path.size() - 4), tape);
    auto peer = run_command_in(dir, {"tape2wav", path.substr(path.size() - 4), "theirs.wav"});
    if (peer.status != 0) {
      std::printf("  tape2wav cannot play %s\n", path.c_str());
      continue;
    }
    const std::string parted =
        compare_with_peer(read_sound(dir.file("ours.wav")).samples, read_sound(dir.file("theirs.wav")).samples, 44100);
    EXPECT_EQ(parted, "") << "tape2wav's rendering differs";
  }
  std::printf("  %zu of %zu tapes played\n", played, tapes.size());
}

}  // namespace
}  // namespace zx::audio
