// The memory zxferry convert --to wav takes is bounded by the tape, not by the sound:
// the WAV file goes straight into the output's file as the tape plays. A tape of a few
// kilobytes of tiny blocks plays for most of an hour, a WAV file of about 200 MB; the
// peak resident memory of the program (GNU time's %M) stays a small part of that. Under a
// sanitizer the resident memory says more about the sanitizer than the program, so the
// test is skipped there.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"

namespace zx {
namespace {

using testing::program_path;
using testing::TempDir;

TEST(SoundMemory, AnHourOfWavIsWrittenWithoutHoldingIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory hides the program's";
#else
  // Each one-byte block plays about three seconds: pilot tone, a few bits, a second's pause.
  tape::testing::TapBuilder tap;
  const ByteVector body{0x55};
  for (int i = 0; i < 800; ++i) tap.block(0xFF, body);
  TempDir dir;
  dir.write("tiny.tap", tap.bytes());
  const std::vector<std::string> command{"/usr/bin/time", "-f", "%M", "-o", "peak", program_path("zxferry"),
                                         "convert", dir.file("tiny.tap"), "-o", dir.file("tiny.wav")};
  auto run = testing::run_command_in(dir, command, {});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::uint64_t size = std::filesystem::file_size(dir.file("tiny.wav"));
  EXPECT_GT(size, std::uint64_t{150} << 20);
  const ByteVector peak = dir.read("peak");
  const std::uint64_t peak_bytes = std::stoull(std::string(peak.begin(), peak.end())) * 1024;  // kilobytes
  EXPECT_LT(peak_bytes, std::uint64_t{32} << 20) << peak_bytes << " bytes at the peak for a WAV file of " << size;
#endif
}

}  // namespace
}  // namespace zx
