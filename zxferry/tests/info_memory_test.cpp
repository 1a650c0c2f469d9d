// The memory zxferry info takes is bounded by its input, not by the listing it prints:
// the peak resident memory of the program (GNU time's %M) on a tape of a million
// one-byte blocks, whose listing is about 25 times the tape's size as text and 120 times
// as JSON, stays within a few times the tape's size above that of a tiny tape. Under a
// sanitizer the resident memory says more about the sanitizer than the program, so the
// test is skipped there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tape/tzx.h"
#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"

namespace zx {
namespace {

using testing::program_path;
using testing::RunOptions;
using testing::StandardOutput;
using testing::TempDir;

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The peak resident memory in bytes of zxferry info on the file, its listing thrown away.
std::uint64_t peak_memory_of_info(const TempDir& dir, const std::string& file, bool json) {
  std::vector<std::string> command{"/usr/bin/time", "-f", "%M", "-o", "peak", program_path("zxferry"), "info",
                                   "-j", "1"};
  if (json) command.push_back("--json");
  command.push_back(file);
  RunOptions options;
  options.stdout_kind = StandardOutput::file;
  options.stdout_file = "/dev/null";
  auto run = testing::run_command_in(dir, command, options);
  EXPECT_EQ(run.status, 0) << run.err;
  const ByteVector peak = dir.read("peak");
  return std::stoull(std::string(peak.begin(), peak.end())) * 1024;  // kilobytes
}
#endif

TEST(InfoMemory, APeakBoundedByTheTapeNotByItsListing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory hides the program's";
#else
  constexpr std::size_t kBlocks = 1 << 20;
  ByteVector tiny = tape::testing::TzxBuilder().bytes();
  ByteVector many = tiny;
  tiny.insert(tiny.end(), 16, tape::kTzxGroupEnd);
  many.insert(many.end(), kBlocks, tape::kTzxGroupEnd);
  TempDir dir;
  dir.write("tiny.tzx", tiny);
  dir.write("many.tzx", many);
  // The tape read whole, once; room for the piece of listing on its way out, the
  // allocator's slack and the difference a larger file makes to the libraries.
  const std::uint64_t allowed = 4 * many.size() + (std::uint64_t{8} << 20);
  for (bool json : {false, true}) {
    const std::uint64_t base = peak_memory_of_info(dir, "tiny.tzx", json);
    const std::uint64_t peak = peak_memory_of_info(dir, "many.tzx", json);
    EXPECT_LT(peak, base + allowed) << (json ? "json: " : "text: ") << peak << " bytes at the peak, " << base
                                    << " for a tiny tape";
  }
#endif
}

}  // namespace
}  // namespace zx
