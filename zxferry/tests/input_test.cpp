// The command's input reader: every kind of input read whole, once, under a limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "testing/program_runner.h"
#include "zxferry/input.h"

namespace zx::ferry {
namespace {

using ::testing::HasSubstr;
using zx::testing::TempDir;

ByteVector pattern(std::size_t length) {
  ByteVector bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<Byte>(i * 7 + (i >> 12));
  return bytes;
}

TEST(InputReader, ReadsFilesOfEverySizeWhole) {
  TempDir dir;
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{65537}, std::size_t{3} << 20}) {
    auto bytes = pattern(length);
    dir.write("in.bin", bytes);
    auto input = InputFile::open(dir.file("in.bin"));
    ASSERT_TRUE(input) << length;
    EXPECT_TRUE(std::equal(input->bytes().begin(), input->bytes().end(), bytes.begin(), bytes.end())) << length;
  }
}

TEST(InputReader, KeepsItsBytesWhenTheFileIsCutShortAfterwards) {
  // A mapped file cut short by another process would end the run with SIGBUS at the
  // first page past its new end; read bytes stay.
  TempDir dir;
  auto bytes = pattern(std::size_t{4} << 20);
  dir.write("big.bin", bytes);
  auto input = InputFile::open(dir.file("big.bin"));
  ASSERT_TRUE(input);
  ASSERT_EQ(::truncate(dir.file("big.bin").c_str(), 0), 0);
  ASSERT_EQ(input->bytes().size(), bytes.size());
  EXPECT_EQ(input->bytes().back(), bytes.back());
}

TEST(InputReader, StopsAnEndlessStreamAtTheLimitAndNamesIt) {
  auto input = InputFile::open("/dev/zero", 100000);
  ASSERT_FALSE(input);
  EXPECT_THAT(input.error(), HasSubstr("more than 100000 bytes"));
}

TEST(InputReader, ReadsAnInputOfExactlyTheLimit) {
  TempDir dir;
  dir.write("in.bin", pattern(4096));
  EXPECT_TRUE(InputFile::open(dir.file("in.bin"), 4096));
  EXPECT_FALSE(InputFile::open(dir.file("in.bin"), 4095));
}

TEST(InputReader, RefusesMissingFilesAndDirectoriesByReason) {
  TempDir dir;
  auto missing = InputFile::open(dir.file("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto directory = InputFile::open(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), "is a directory");
}

}  // namespace
}  // namespace zx::ferry
