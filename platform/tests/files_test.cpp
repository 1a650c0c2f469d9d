#include "platform/file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>

#include "platform/io_error.h"
#include "platform/memory.h"
#include "testing/program_runner.h"

namespace zx::platform {
namespace {

TEST(Files, OpenFailuresCarryTheDosNumbers) {
  testing::TempDir dir;
  dir.make_directory("sub");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {dir.file("missing.bin"), kFileNotFound},
      {dir.file("no-such-dir/missing.bin"), kPathNotFound},
      {dir.file("sub"), kAccessDenied},  // a directory where a file was expected
  };
  for (const auto& c : cases) {
    auto file = File::open_read(c.path);
    ASSERT_FALSE(file.ok()) << c.path;
    EXPECT_EQ(file.error().code, c.code) << c.path;
  }
  auto created = File::create(dir.file("no-such-dir/out.bin"));
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().code, kPathNotFound);
}

TEST(Files, ReadWriteSeekAndSetSize) {
  testing::TempDir dir;
  auto file = File::create_read_write(dir.file("a.bin"));
  ASSERT_TRUE(file.ok());
  const ByteVector data{1, 2, 3, 4, 5};
  ASSERT_TRUE(file->write_all(data).ok());
  EXPECT_EQ(*file->size(), 5u);
  ASSERT_TRUE(file->set_size(8).ok());  // extends with zeros
  ASSERT_TRUE(file->seek(3).ok());
  ByteVector back(5);
  auto got = file->read_some(back);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 5u);
  EXPECT_EQ(back, (ByteVector{4, 5, 0, 0, 0}));
  ASSERT_TRUE(file->seek(6).ok());
  ByteVector three(3);
  auto short_read = file->read_exact(three);
  ASSERT_FALSE(short_read.ok());
  EXPECT_EQ(short_read.error().code, kReadPastEnd);
  ASSERT_TRUE(file->set_size(2).ok());
  EXPECT_EQ(*file->size(), 2u);
}

TEST(Files, AFullDiskIsAWriteFailure) {
  auto file = File::open_read_write("/dev/full");
  if (!file.ok()) GTEST_SKIP() << "no /dev/full";
  const ByteVector data(10, 7);
  auto written = file->write_all(data);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, kWriteFailed);

  BufferedWriter writer(*file, 4);
  for (int i = 0; i < 10; ++i) writer.put(1);
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(writer.flush().error().code, kWriteFailed);
}

TEST(Files, TwoPartWriteKeepsItsOrderThroughPartialWrites) {
  // A pipe takes at most its capacity at a time, so the writes come back partial and
  // the rest of the first part and the second part must follow in order.
  ByteVector first(70000);
  ByteVector second(90001);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<Byte>(i * 7);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<Byte>(i * 13 + 1);
  const struct {
    const char* what;
    ByteSpan a, b;
  } cases[] = {
      {"both parts", first, second},
      {"header and body", ByteSpan(first).first(17), second},
      {"empty first part", ByteSpan(), second},
      {"empty second part", first, ByteSpan()},
      {"nothing", ByteSpan(), ByteSpan()},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ByteVector received;
    std::thread reader([&] {
      Byte chunk[4096];
      for (ssize_t got; (got = ::read(fds[0], chunk, sizeof chunk)) > 0;) received.insert(received.end(), chunk, chunk + got);
      ::close(fds[0]);
    });
    {
      auto file = File::open_write("/dev/fd/" + std::to_string(fds[1]));
      ::close(fds[1]);
      ASSERT_TRUE(file.ok()) << c.what;
      EXPECT_TRUE(file->write_all(c.a, c.b).ok()) << c.what;
    }
    reader.join();
    ByteVector expected(c.a.begin(), c.a.end());
    expected.insert(expected.end(), c.b.begin(), c.b.end());
    EXPECT_EQ(received, expected) << c.what;
  }

  auto full = File::open_read_write("/dev/full");
  if (!full.ok()) GTEST_SKIP() << "no /dev/full";
  auto written = full->write_all(ByteSpan(first).first(17), second);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, kWriteFailed);
}

TEST(Files, CreatingANewFileRefusesAnyExistingName) {
  testing::TempDir dir;
  dir.write("file", "x");
  dir.make_directory("sub");
  ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
  for (const char* name : {"file", "sub", "dangling"}) {
    auto created = File::create_new(dir.file(name));
    ASSERT_FALSE(created.ok()) << name;
    EXPECT_EQ(created.error().sys_errno, EEXIST) << name;
  }
  EXPECT_FALSE(dir.exists("nowhere"));
  auto fresh = File::create_new(dir.file("fresh"));
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(is_regular(*fresh));
}

TEST(Files, BufferedWriterKeepsTheOrderOfMixedWrites) {
  testing::TempDir dir;
  {
    auto file = File::create(dir.file("out.bin"));
    ASSERT_TRUE(file.ok());
    BufferedWriter writer(*file, 4);
    writer.put(1);
    writer.write(ByteVector{2, 3});
    writer.write(ByteVector{4, 5, 6, 7, 8});  // larger than the buffer
    writer.put(9);
    ASSERT_TRUE(writer.flush().ok());
  }
  EXPECT_EQ(dir.read("out.bin"), (ByteVector{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Files, BufferedReaderGivesEveryByteThenStops) {
  testing::TempDir dir;
  ByteVector data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<Byte>(i * 7);
  dir.write("in.bin", data);
  auto file = File::open_read(dir.file("in.bin"));
  ASSERT_TRUE(file.ok());
  BufferedReader reader(*file, 64);
  ByteVector back;
  ByteVector chunk(3);
  back.push_back(*reader.get());
  while (std::size_t got = reader.read(chunk)) back.insert(back.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
  EXPECT_EQ(back, data);
  EXPECT_FALSE(reader.get().has_value());
  EXPECT_FALSE(reader.error().has_value());
}

TEST(Files, SameFileSeesThroughOtherNames) {
  testing::TempDir dir;
  dir.write("a.tap", "x");
  dir.make_directory("sub");
  EXPECT_TRUE(same_file(dir.file("a.tap"), dir.file("sub/../a.tap")));
  EXPECT_FALSE(same_file(dir.file("a.tap"), dir.file("b.tap")));  // b does not exist
  dir.write("b.tap", "x");
  EXPECT_FALSE(same_file(dir.file("a.tap"), dir.file("b.tap")));
}

TEST(IoErrorReport, NamesTheNumberTheTextAndTheFile) {
  EXPECT_EQ(io_error_line(2, "GAME.TAP"), "I/O error 2: File not found: GAME.TAP\n");
  EXPECT_EQ(io_error_line(101, "out"), "I/O error 101: Disk write error: out\n");
  EXPECT_EQ(io_error_line(100, "x"), "I/O error 100: Disk read error: x\n");
}

}  // namespace
}  // namespace zx::platform

namespace zx::platform {
namespace {

// A pipe has no size: reading it to its end gives every byte, and the memory budget
// is kept however the input is cut into writes.
TEST(ReadToEnd, APipeIsReadToItsEndUnderTheMemoryBudget) {
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t budget;
    bool fits;
  } cases[] = {
      {"empty", 0, 1 << 20, true},
      {"larger than one block", (3 << 20) + 17, 64 << 20, true},
      {"exactly the budget", 5000, 5000, true},
      {"one byte more than the budget", 5001, 5000, false},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ByteVector sent(c.size);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<Byte>(i * 7 + i / 251);
    std::thread writer([&] {
      std::size_t at = 0;
      while (at < sent.size()) {
        ssize_t put = ::write(ends[1], sent.data() + at, std::min<std::size_t>(sent.size() - at, 4093));
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      ::close(ends[1]);
    });
    auto file = File::open_read("/dev/fd/" + std::to_string(ends[0]));
    ASSERT_TRUE(file.ok()) << c.what;
    set_memory_budget(c.budget);
    auto got = read_to_end(*file);
    EXPECT_EQ(memory_left(), c.budget) << c.what << ": the budget is given back";
    set_memory_budget(std::size_t{1} << 32);
    ::close(ends[0]);
    file = File();
    writer.join();
    ASSERT_EQ(got.ok(), c.fits) << c.what;
    if (c.fits) {
      EXPECT_EQ(*got, sent) << c.what;
    } else {
      EXPECT_TRUE(got.error().no_memory) << c.what;
    }
  }
}

// An input is read under a limit: the limit's own size fits, one byte more fails with
// the limit named, and a stream that never ends is stopped there.
TEST(ReadToEnd, AnInputLongerThanItsLimitFailsNamingTheLimit) {
  testing::TempDir dir;
  dir.write("five", std::string_view("12345"));
  struct Case {
    const char* what;
    std::string path;
    std::uint64_t limit;
    std::size_t size;  // the bytes read; 0 where the limit is passed
  } cases[] = {
      {"a file of the limit's size", dir.file("five"), 5, 5},
      {"a file one byte longer", dir.file("five"), 4, 0},
      {"an endless device", "/dev/zero", 3 << 20, 0},
  };
  for (const auto& c : cases) {
    auto got = read_input(c.path, c.limit);
    if (c.size != 0) {
      ASSERT_TRUE(got) << c.what;
      EXPECT_EQ(got->size(), c.size) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error().limit, c.limit) << c.what;
      EXPECT_EQ(stream_error_text(got.error(), "the largest TZX file"),
                "more than " + std::to_string(c.limit) + " bytes, the largest TZX file")
          << c.what;
    }
  }
}

// A large file cut short by another process after it was opened: the reading ends where
// the file now ends, as any read does (a mapped input would end the program with SIGBUS
// at the first page past the new end).
TEST(ReadToEnd, AFileCutShortAfterItWasOpenedGivesTheBytesLeft) {
  testing::TempDir dir;
  ByteVector big(4 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<Byte>(i / 4096);
  dir.write("big", big);
  auto file = File::open_read(dir.file("big"));
  ASSERT_TRUE(file);
  ASSERT_EQ(::truncate(dir.file("big").c_str(), 5000), 0);
  auto got = read_to_end(*file);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, ByteVector(big.begin(), big.begin() + 5000));
}

}  // namespace
}  // namespace zx::platform

namespace zx::platform {
namespace {

// An output is opened for writing only, as cp opens it, so that a write-only file or a
// FIFO works as it does for every tool; only images that are read back are opened for
// reading too. (A mode-222 file shows the difference only to a user who is not root.)
TEST(Files, OutputsAreOpenedForWritingOnly) {
  testing::TempDir dir;
  dir.write("existing", std::string_view("x"));
  struct Case {
    const char* what;
    std::function<IoResult<File>()> open;
    int access;
  } cases[] = {
      {"create", [&] { return File::create(dir.file("a")); }, O_WRONLY},
      {"create_new", [&] { return File::create_new(dir.file("b")); }, O_WRONLY},
      {"open_write", [&] { return File::open_write(dir.file("existing")); }, O_WRONLY},
      {"create_read_write", [&] { return File::create_read_write(dir.file("c")); }, O_RDWR},
      {"create_new_read_write", [&] { return File::create_new_read_write(dir.file("d")); }, O_RDWR},
  };
  for (const auto& c : cases) {
    auto file = c.open();
    ASSERT_TRUE(file.ok()) << c.what;
    EXPECT_EQ(::fcntl(file->descriptor(), F_GETFL) & O_ACCMODE, c.access) << c.what;
  }
  EXPECT_FALSE(File::create_new(dir.file("existing")).ok()) << "a name in use is never a new file";
  EXPECT_EQ(testing::text_of(dir.read("existing")), "x");
}

}  // namespace
}  // namespace zx::platform
