#include "archive/member_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "archive/tests/krattle_builder.h"
#include "archive/tests/sample_data.h"
#include "platform/memory.h"

namespace zx::archive {
namespace {

using testkit::MemberSpec;

struct Expected {
  MemberCheck check;
  ByteVector body;  // verified members: the data, then zeros up to whole sectors
};

struct Archive {
  std::vector<MemberSpec> members;
  std::vector<Expected> expected;
};

ByteVector body_of(ByteSpan data) {
  ByteVector body(data.begin(), data.end());
  body.resize((data.size() + 255) / 256 * 256, 0);
  return body;
}

// Enough binary members first that threads start, then the other configurations for the
// first time (their tables built while members are decoding), failures of every kind,
// and short members after long ones (a stale buffer would show).
Archive mixed_archive() {
  Archive a;
  auto add = [&](MemberSpec spec, MemberCheck check, ByteSpan data) {
    a.members.push_back(std::move(spec));
    a.expected.push_back({check, check == MemberCheck::verified ? body_of(data) : ByteVector{}});
  };
  std::uint32_t seed = 1;
  for (int i = 0; i < 14; ++i) {
    ByteVector data = testkit::sample_binary(9000 + 700 * static_cast<std::size_t>(i), seed++);
    add(testkit::imploded_member("BIN" + std::to_string(i), 'C', data, false), MemberCheck::verified, data);
  }
  for (int i = 0; i < 4; ++i) {
    ByteVector large = testkit::sample_text(12000 + 900 * static_cast<std::size_t>(i), seed++);
    add(testkit::imploded_member("TEXT" + std::to_string(i), 'C', large, true), MemberCheck::verified, large);
    ByteVector small = testkit::sample_text(900 + 500 * static_cast<std::size_t>(i), seed++);
    add(testkit::imploded_member("NOTE" + std::to_string(i), 'C', small, true), MemberCheck::verified, small);
    ByteVector raw = testkit::sample_noise(3000 + 100 * static_cast<std::size_t>(i), seed++);
    add(testkit::stored_member("RAW" + std::to_string(i), 'C', raw), MemberCheck::verified, raw);
  }
  ByteVector data = testkit::sample_text(7000, seed++);
  MemberSpec wrong_crc = testkit::imploded_member("WRONGCRC", 'C', data, true);
  wrong_crc.header.crc ^= 1;
  add(wrong_crc, MemberCheck::crc_mismatch, data);
  data = testkit::sample_binary(5000, seed++);
  MemberSpec corrupted = testkit::imploded_member("BROKEN", 'C', data, false);
  for (std::size_t i = 0; i < corrupted.packed.size(); i += 7) corrupted.packed[i] ^= 0xA5;
  add(corrupted, MemberCheck::crc_mismatch, data);
  MemberSpec unknown = testkit::stored_member("UNKNOWN", 'C', data);
  unknown.header.method = 5;
  add(unknown, MemberCheck::unknown_method, data);
  for (int i = 0; i < 3; ++i) {
    ByteVector tiny = testkit::sample_text(5 + static_cast<std::size_t>(i), seed++);
    add(testkit::imploded_member("TINY" + std::to_string(i), 'C', tiny, true), MemberCheck::verified, tiny);
  }
  return a;
}

struct Decoded {
  std::vector<Expected> outcomes;
  std::size_t slots = 0;
  std::size_t threads = 0;
};

// The members of the volumes read and handed back as kelvar does.
Decoded decode_all(MemoryVolumes& volumes, unsigned workers) {
  ByteVector packed(kBufferSize, 0xCC);
  ByteVector unpacked(kBufferSize, 0xCC);
  KrattleReader reader(volumes, "x.$Z0", VolumeMode::multi, MutableByteSpan{});
  Exploder exploder;
  DecodeAhead ahead(exploder, packed, unpacked, workers);
  Decoded decoded;
  std::optional<ReadResult> stopped = read_in_order(reader, ahead, true, [&](const QueuedMember& member) {
    decoded.outcomes.push_back({member.checked.check, ByteVector(member.checked.body.begin(), member.checked.body.end())});
    return true;
  });
  EXPECT_EQ(stopped, ReadResult::end);
  decoded.slots = ahead.slots();
  decoded.threads = ahead.threads();
  return decoded;
}

TEST(DecodeAhead, MembersComeBackInOrderAsDecodedOneAfterTheOther) {
  const Archive archive = mixed_archive();
  MemoryVolumes volumes;
  std::vector<ByteVector> chain = testkit::multi_volume_archive("MIXED", testkit::archive_stream(archive.members));
  ASSERT_GE(chain.size(), 2u);  // members and their headers cross volumes
  for (std::size_t i = 0; i < chain.size(); ++i) volumes.add("x.$Z" + std::to_string(i), chain[i]);

  // Beside the caller's first slot, each further one takes its two buffers from the
  // budget, and leaves room for all tables beside those already built.
  const std::size_t slot_and_tables = 2 * kBufferSize + Exploder::kAllTablesMemory;
  const struct {
    const char* what;
    unsigned workers;
    std::size_t budget;
    std::size_t slots;
    std::size_t most_threads;
  } cases[] = {
      {"no workers: one member after the other", 0, std::size_t{1} << 30, 1, 0},
      {"three workers with room for them all", 3, std::size_t{1} << 30, 5, 3},
      {"room for one more slot beside the tables", 3, slot_and_tables + Exploder::kAllTablesMemory, 2, 1},
      {"no room for another slot", 3, slot_and_tables - 1, 1, 0},
  };
  const std::size_t saved = platform::memory_budget();
  for (const auto& c : cases) {
    platform::set_memory_budget(c.budget);
    Decoded decoded = decode_all(volumes, c.workers);
    EXPECT_EQ(platform::memory_left(), c.budget) << c.what << ": everything given back";
    EXPECT_EQ(decoded.slots, c.slots) << c.what;
    EXPECT_LE(decoded.threads, c.most_threads) << c.what;
    if (c.most_threads > 0) {
      EXPECT_GE(decoded.threads, 1u) << c.what;
    }
    ASSERT_EQ(decoded.outcomes.size(), archive.expected.size()) << c.what;
    for (std::size_t i = 0; i < archive.expected.size(); ++i) {
      EXPECT_EQ(decoded.outcomes[i].check, archive.expected[i].check) << c.what << ", member " << i;
      EXPECT_EQ(decoded.outcomes[i].body, archive.expected[i].body) << c.what << ", member " << i;
    }
  }
  platform::set_memory_budget(saved);
}

TEST(DecodeAhead, MembersLeftQueuedAtAStopAreDroppedWithTheirThreads) {
  const Archive archive = mixed_archive();
  MemoryVolumes volumes;
  std::vector<ByteVector> chain = testkit::multi_volume_archive("A", testkit::archive_stream(archive.members));
  for (std::size_t i = 0; i < chain.size(); ++i) volumes.add("x.$Z" + std::to_string(i), chain[i]);
  ByteVector packed(kBufferSize, 0);
  ByteVector unpacked(kBufferSize, 0);
  KrattleReader reader(volumes, "x.$Z0", VolumeMode::multi, MutableByteSpan{});
  Exploder exploder;
  {
    DecodeAhead ahead(exploder, packed, unpacked, 3);
    int handled = 0;
    std::optional<ReadResult> stopped = read_in_order(reader, ahead, true, [&](const QueuedMember& member) {
      EXPECT_EQ(member.checked.check, MemberCheck::verified) << handled;
      return ++handled < 12;
    });
    EXPECT_EQ(stopped, std::nullopt) << "the handler stopped the run";
    EXPECT_EQ(handled, 12);
    EXPECT_GE(ahead.threads(), 1u);
    // Leaving now, with members waiting and decoding, must neither hang nor crash.
  }
}

TEST(CheckMember, ImplodeMemberWithoutItsTablesHasNoMemory) {
  ByteVector data = testkit::sample_text(7000, 3);
  MemberSpec spec = testkit::imploded_member("T", 'C', data, true);
  Member member = derive_member(spec.header);
  ByteVector packed = spec.packed;
  packed.resize(kBufferSize, 0);
  ByteVector unpacked(kBufferSize, 0xCC);
  Exploder exploder;
  EXPECT_EQ(check_member_prepared(exploder, member, packed, unpacked).check, MemberCheck::no_memory);
  CheckedMember checked = check_member(exploder, member, packed, unpacked);  // builds them first
  ASSERT_EQ(checked.check, MemberCheck::verified);
  EXPECT_EQ(ByteVector(checked.body.begin(), checked.body.end()), body_of(data));
}

}  // namespace
}  // namespace zx::archive
