#include "tape/gather_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/file.h"
#include "tape/tests/tape_builder.h"
#include "testing/program_runner.h"

namespace zx::tape {
namespace {

using tape::testing::counting_bytes;

// Writes pieces of the given sizes, cut from one source buffer in order, and checks that
// the file holds exactly the source: every view in order, none lost or repeated.
TEST(GatherWriter, FileHoldsEveryViewInOrder) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"small pieces only, more than the staging area holds", std::vector<std::size_t>(3000, 40)},
      {"large pieces only, more than one writev takes", std::vector<std::size_t>(2100, GatherWriter::kCopyBelow)},
      {"small and large mixed", {2, 70000, 3, 1, 600, 5, GatherWriter::kCopyBelow - 1, 65535, 2, 2}},
      {"single byte views past the view limit", std::vector<std::size_t>(5000, 1)},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    std::size_t total = 0;
    for (std::size_t size : c.sizes) total += size;
    const ByteVector source = counting_bytes(total, 1);
    // Every other large piece comes from a second buffer, so neighbouring views are not
    // always one run of memory.
    const ByteVector copy = source;

    zx::testing::TempDir dir;
    auto file = platform::File::create(dir.file("out"));
    ASSERT_TRUE(file) << c.what;
    {
      GatherWriter writer(*file);
      std::size_t at = 0;
      for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        const ByteVector& from = i % 2 == 0 ? source : copy;
        writer.write(ByteSpan(from).subspan(at, c.sizes[i]));
        at += c.sizes[i];
      }
      EXPECT_TRUE(writer.flush().ok()) << c.what;
    }
    ASSERT_TRUE(file->close().ok());
    const ByteVector written = dir.read("out");
    EXPECT_EQ(written.size(), source.size()) << c.what;
    EXPECT_TRUE(written == source) << c.what;
  }
}

TEST(GatherWriter, FullDiskIsAFailureThatStays) {
  auto file = platform::File::create("/dev/full");
  ASSERT_TRUE(file);
  const ByteVector data = counting_bytes(100000);
  GatherWriter writer(*file);
  writer.write(data);
  auto status = writer.flush();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, platform::kWriteFailed);
  writer.write(ByteSpan(data).first(10));
  EXPECT_TRUE(writer.failed());
  EXPECT_FALSE(writer.flush().ok());
}

}  // namespace
}  // namespace zx::tape
