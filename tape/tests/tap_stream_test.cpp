#include "tape/tap_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "testing/program_runner.h"

namespace zx::tape {
namespace {

using Kind = TapStreamBlock::Kind;

// A block as the reader should give it, found by walking the whole tape in memory.
struct Seen {
  Kind kind = Kind::end;
  std::uint64_t offset = 0;
  std::uint16_t length = 0;
  ByteVector data;
  ByteVector following;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{kind " << int(s.kind) << " at " << s.offset << " length " << s.length << ", " << s.data.size()
             << " data bytes, " << s.following.size() << " following}";
}

std::vector<Seen> walk_in_memory(const ByteVector& tape, std::size_t lookahead) {
  std::vector<Seen> seen;
  std::size_t at = 0;
  while (at < tape.size()) {
    Seen s;
    s.offset = at;
    if (tape.size() - at < 2) {
      s.kind = Kind::truncated;
      s.length = tape[at];
      seen.push_back(s);
      break;
    }
    s.length = get_le16(tape, at);
    const std::size_t end = at + 2 + s.length;
    s.kind = end <= tape.size() ? Kind::block : Kind::truncated;
    s.data.assign(tape.begin() + static_cast<std::ptrdiff_t>(at + 2),
                  tape.begin() + static_cast<std::ptrdiff_t>(std::min(end, tape.size())));
    if (s.kind == Kind::block) {
      s.following.assign(tape.begin() + static_cast<std::ptrdiff_t>(end),
                         tape.begin() + static_cast<std::ptrdiff_t>(std::min(end + lookahead, tape.size())));
    }
    seen.push_back(s);
    if (s.kind == Kind::truncated) break;
    at = end;
  }
  return seen;
}

std::vector<Seen> walk(TapStreamReader& reader) {
  std::vector<Seen> seen;
  for (;;) {
    auto block = reader.next();
    EXPECT_TRUE(block);
    if (!block || block->kind == Kind::end) break;
    EXPECT_EQ(block->data_and_following().data(), block->data.data());
    EXPECT_EQ(block->data_and_following().size(), block->data.size() + block->following.size());
    seen.push_back(Seen{block->kind, block->offset, block->length, ByteVector(block->data.begin(), block->data.end()),
                        ByteVector(block->following.begin(), block->following.end())});
  }
  // After the end, the end again.
  auto again = reader.next();
  EXPECT_TRUE(again && again->kind == Kind::end);
  return seen;
}

std::vector<Seen> walk_stream(platform::File& file, std::size_t lookahead, std::size_t read_size) {
  TapStreamReader reader(file, lookahead, read_size);
  return walk(reader);
}

// A source over bytes in memory that keeps every read it was asked for.
struct CountingSource {
  explicit CountingSource(ByteSpan tape) : bytes(tape) {}
  ByteSpan bytes;
  std::size_t position = 0;
  std::vector<std::size_t> asked;
  platform::ReadSome reader() {
    return [this](MutableByteSpan out) -> platform::IoResult<std::size_t> {
      asked.push_back(out.size());
      const std::size_t count = std::min(out.size(), bytes.size() - position);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), count, out.begin());
      position += count;
      return count;
    };
  }
};

ByteVector block_of(std::size_t length, std::mt19937& random) {
  ByteVector block;
  append_le16(block, static_cast<std::uint32_t>(length));
  for (std::size_t i = 0; i < length; ++i) block.push_back(static_cast<Byte>(random()));
  return block;
}

TEST(TapStream, GivesTheBlocksOfAWholeWalkWhateverTheReadSize) {
  std::mt19937 random(13);
  struct Case {
    const char* what;
    ByteVector tape;
  };
  std::vector<Case> cases;
  cases.push_back({"empty tape", {}});
  cases.push_back({"one byte", {0x07}});
  cases.push_back({"zero length words", ByteVector(40, 0)});
  {
    ByteVector tape;
    for (unsigned length : {0u, 1u, 2u, 19u, 6914u, 65535u, 3u, 65535u, 300u}) append_bytes(tape, block_of(length, random));
    cases.push_back({"blocks of every size, the largest twice", tape});
    const ByteVector cut(tape.begin(), tape.end() - 100);
    cases.push_back({"the last block cut short", cut});
    ByteVector odd = tape;
    odd.push_back(0x10);
    cases.push_back({"one byte after the last block", odd});
  }
  {
    ByteVector tape;
    for (int n = 0; n < 300; ++n) append_bytes(tape, block_of(random() % 600, random));
    cases.push_back({"many small blocks", tape});
  }
  for (const auto& c : cases) {
    for (std::size_t lookahead : {std::size_t{0}, std::size_t{1}, std::size_t{255}}) {
      const std::vector<Seen> expected = walk_in_memory(c.tape, lookahead);
      for (std::size_t read_size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{257},
                                    std::size_t{4096}, TapStreamReader::kDefaultReadSize}) {
        testing::TempDir dir;
        dir.write("t.tap", c.tape);
        auto file = platform::File::open_read(dir.file("t.tap"));
        ASSERT_TRUE(file);
        EXPECT_EQ(walk_stream(*file, lookahead, read_size), expected)
            << c.what << ", lookahead " << lookahead << ", reads of " << read_size;
      }
      TapStreamReader in_memory(c.tape, lookahead);
      EXPECT_EQ(walk(in_memory), expected) << c.what << ", in memory, lookahead " << lookahead;
      CountingSource source{c.tape};
      TapStreamReader exact(source.reader(), lookahead, TapStreamReader::kExactReads);
      EXPECT_EQ(walk(exact), expected) << c.what << ", exact reads, lookahead " << lookahead;
    }
  }
}

TEST(TapStream, EveryCutOfATapeEndsInOneTruncatedBlock) {
  std::mt19937 random(7);
  ByteVector tape;
  for (unsigned length : {2u, 5u, 0u, 3u}) append_bytes(tape, block_of(length, random));
  for (std::size_t size = 0; size <= tape.size(); ++size) {
    const ByteVector cut(tape.begin(), tape.begin() + static_cast<std::ptrdiff_t>(size));
    testing::TempDir dir;
    dir.write("t.tap", cut);
    auto file = platform::File::open_read(dir.file("t.tap"));
    ASSERT_TRUE(file);
    EXPECT_EQ(walk_stream(*file, 4, 2), walk_in_memory(cut, 4)) << "cut at " << size;
  }
}

TEST(TapStream, ReadsFromTheFilesPositionAndCountsOffsetsFromThere) {
  ByteVector tape{'x', 'y', 'z'};
  append_bytes(tape, ByteVector{0x02, 0x00, 0xFF, 0xFF});
  testing::TempDir dir;
  dir.write("t.tap", tape);
  auto file = platform::File::open_read(dir.file("t.tap"));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->seek(3));
  TapStreamReader reader(*file);
  auto block = reader.next();
  ASSERT_TRUE(block);
  EXPECT_EQ(block->kind, Kind::block);
  EXPECT_EQ(block->offset, 0u);
  EXPECT_EQ(ByteVector(block->data.begin(), block->data.end()), (ByteVector{0xFF, 0xFF}));
}

TEST(TapStream, ReadsATapeInMemoryInPlace) {
  ByteVector tape{0x02, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x09};
  TapStreamReader reader(tape, 2);
  auto first = reader.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data.data(), tape.data() + 2);
  EXPECT_EQ(first->following.data(), tape.data() + 4);
  EXPECT_EQ(reader.position(), 4u);
  auto second = reader.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->data.data(), tape.data() + 6);
  EXPECT_EQ(second->following.size(), 1u);  // the tape ends one byte after it
}

TEST(TapStream, TakesALengthWordFirstAndTheBlockOnlyWhenAsked) {
  ByteVector tape;
  append_bytes(tape, ByteVector{0x13, 0x00});
  tape.resize(2 + 0x13, 0xAB);
  append_bytes(tape, ByteVector{0x05, 0x00, 1, 2});  // cut: 2 of its 5 bytes
  CountingSource source{tape};
  TapStreamReader reader(source.reader(), 0, TapStreamReader::kExactReads);

  auto head = reader.next_head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->kind, Kind::head);
  EXPECT_EQ(head->length, 0x13);
  EXPECT_EQ(source.asked, (std::vector<std::size_t>{2}));  // the length word and nothing more
  auto block = reader.rest();
  ASSERT_TRUE(block);
  EXPECT_EQ(block->kind, Kind::block);
  EXPECT_EQ(block->data.size(), 0x13u);
  EXPECT_EQ(source.asked, (std::vector<std::size_t>{2, 0x13}));

  head = reader.next_head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->kind, Kind::head);
  EXPECT_EQ(head->offset, 2u + 0x13);
  auto cut = reader.rest();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->kind, Kind::truncated);
  EXPECT_EQ(ByteVector(cut->data.begin(), cut->data.end()), (ByteVector{1, 2}));
  auto end = reader.next_head();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, Kind::end);
}

TEST(TapStream, PassesOnAFailedRead) {
  int calls = 0;
  TapStreamReader reader(
      [&calls](MutableByteSpan out) -> platform::IoResult<std::size_t> {
        if (calls++ > 0) return fail(platform::IoError{platform::kReadPastEnd, 5});
        out[0] = 0x04;
        out[1] = 0x00;
        return std::size_t{2};
      },
      0, TapStreamReader::kExactReads);
  auto block = reader.next();
  ASSERT_FALSE(block);
  EXPECT_EQ(block.error().sys_errno, 5);
}

}  // namespace
}  // namespace zx::tape
