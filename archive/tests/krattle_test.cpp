#include "archive/krattle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "archive/tests/krattle_builder.h"
#include "archive/tests/sample_data.h"
#include "testing/program_runner.h"

namespace zx::archive {
namespace {

using testkit::MemberSpec;

TEST(KrattleCrc, IsTheComplementOfTheUsualCrc32) {
  EXPECT_EQ(krattle_crc(as_bytes("123456789")), 0x340BC6D9u);
  EXPECT_EQ(krattle_crc({}), 0xFFFFFFFFu);
  EXPECT_EQ(krattle_crc(as_bytes("a")), ~0xE8B7BE43u);
}

// The check as the archive describes it, a byte at a time from a table: the reference the
// fast CRC must agree with.
std::uint32_t table_crc(ByteSpan data) {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  for (Byte b : data) crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
  return crc;
}

TEST(KrattleCrc, AgreesWithTheBytewiseTableOnEveryKindOfData) {
  struct Case {
    const char* what;
    ByteVector data;
  } cases[] = {
      {"text member", testkit::sample_text(8000, 3)},
      {"binary member", testkit::sample_binary(6912, 4)},
      {"noise member", testkit::sample_noise(12000, 5)},
      {"largest member", testkit::sample_binary(65280, 6)},
      {"one sector of zeros", ByteVector(256, 0)},
      {"all ones", ByteVector(4099, 0xFF)},
      {"a megabyte of noise", testkit::sample_noise(1 << 20, 7)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(krattle_crc(c.data), table_crc(c.data)) << c.what;
    // Every length and start alignment near the ends, where word-wide loops have their tails.
    for (std::size_t start = 0; start < 9 && start < c.data.size(); ++start) {
      for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{15},
                                 std::size_t{31}, std::size_t{64}, std::size_t{255}}) {
        if (start + length > c.data.size()) continue;
        ByteSpan piece = ByteSpan(c.data).subspan(start, length);
        ASSERT_EQ(krattle_crc(piece), table_crc(piece)) << c.what << " at " << start << " length " << length;
      }
    }
  }
  std::mt19937 random(2026);
  for (int round = 0; round < 200; ++round) {
    ByteVector data(random() % 5000);
    for (Byte& b : data) b = static_cast<Byte>(random());
    ASSERT_EQ(krattle_crc(data), table_crc(data)) << "random data of " << data.size() << " bytes";
  }
}

TEST(KrattleCrc, AgreesAtEveryLengthAndAlignmentAcrossTheBlockSizes) {
  // Long data are taken 64 and 16 bytes at a time and the rest byte-wise: every length up
  // to several blocks, from every start within a block, must give the bytewise value.
  ByteVector data(1100);
  std::mt19937 random(14);
  for (Byte& b : data) b = static_cast<Byte>(random());
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t length = 0; length + start <= data.size(); ++length) {
      ByteSpan piece = ByteSpan(data).subspan(start, length);
      ASSERT_EQ(krattle_crc(piece), table_crc(piece)) << "at " << start << " length " << length;
    }
  }
}

TEST(KrattleCrc, EveryMemberOfABuiltArchiveCarriesTheCheckOfItsData) {
  const ByteVector text = testkit::sample_text(20000, 8);
  const ByteVector binary = testkit::sample_binary(30000, 9);
  const std::vector<testkit::MemberSpec> members = {
      testkit::stored_member("SCREEN", 'C', ByteSpan(binary).first(6912)),
      testkit::imploded_member("README", 'C', text, true),
      testkit::imploded_member("PROGRAM", 'C', binary, false),
  };
  const std::vector<ByteSpan> data = {ByteSpan(binary).first(6912), text, binary};
  for (std::size_t n = 0; n < members.size(); ++n) {
    EXPECT_EQ(members[n].header.crc, table_crc(data[n])) << n;
    Member member = derive_member(members[n].header);
    EXPECT_TRUE(crc_check(member, data[n])) << n;
  }
}

TEST(KrattleCrc, CheckCoversExactlyTheUnpackedSize) {
  Member member = derive_member(testkit::stored_member("X", 'C', as_bytes("hello")).header);
  ByteVector data = {'h', 'e', 'l', 'l', 'o', 0x55, 0x66};  // bytes after U do not count
  EXPECT_TRUE(crc_check(member, data));
  data[4] = 'O';
  EXPECT_FALSE(crc_check(member, data));
}

TEST(KrattleMemberHeader, FieldsSitAtTheirOffsets) {
  const ByteVector bytes = {'G', 'A', 'M', 'E', ' ', ' ', ' ', ' ', 'C', 0x00, 0x80, 0x00, 0x1B, 0x1B,
                            0xAC, 0x0D, 0x78, 0x56, 0x34, 0x12, 0x03, 0x01};
  MemberHeader h = decode_member_header(bytes);
  EXPECT_EQ(std::string(h.fname.begin(), h.fname.end()), "GAME    ");
  EXPECT_EQ(h.type, 'C');
  EXPECT_EQ(h.start, 0x8000);
  EXPECT_EQ(h.length, 6912);
  EXPECT_EQ(h.sectors, 27);
  EXPECT_EQ(h.packed_size, 3500);
  EXPECT_EQ(h.crc, 0x12345678u);
  EXPECT_EQ(h.method, kMethodImplode);
  EXPECT_EQ(h.flags, kFlagText);
  auto again = encode_member_header(h);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), bytes.begin()));
}

TEST(KrattleMember, UnpackedSizeFollowsTypeAndSectors) {
  const struct {
    const char* what;
    Byte type;
    std::uint16_t start, length;
    Byte sectors;
    std::uint32_t size;
  } cases[] = {
      {"BASIC counts its program, variables and four trailer bytes", 'B', 1000, 900, 4, 1004},
      {"BASIC whose size does not fit its sectors takes the sectors", 'B', 1000, 900, 5, 1280},
      {"BASIC start wraps in 16 bits", 'B', 0xFFFE, 0, 1, 2},
      {"code takes its length", 'C', 16384, 6912, 27, 6912},
      {"code one sector too many takes the sectors", 'C', 16384, 6912, 28, 7168},
      {"code of the largest size", 'C', 0, 65280, 255, 65280},
      {"length past 65280 is cut to the sectors", 'C', 0, 65535, 255, 65280},
      {"empty file", 'C', 0, 0, 0, 0},
      {"data array uses its length", 'D', 0, 300, 2, 300},
  };
  for (const auto& c : cases) {
    MemberHeader h;
    h.type = c.type;
    h.start = c.start;
    h.length = c.length;
    h.sectors = c.sectors;
    EXPECT_EQ(unpacked_size(h), c.size) << c.what;
  }
}

TEST(KrattleMember, DisplayNameShowsUnprintableBytesAsQuestionMarks) {
  MemberHeader h;
  h.fname = {'a', 0x1F, 0x80, 0x7F, 0xFF, ' ', '~', 0x20};
  h.type = 0x05;
  Member m = derive_member(h);
  EXPECT_EQ(m.display_name, "a??\x7f? ~  ?");
  ASSERT_EQ(m.display_name.size(), 10u);
}

TEST(KrattleMember, OutputHeaderIsAValidHobetaHeaderOfTheMember) {
  MemberSpec spec = testkit::stored_member("PROG", 'B', testkit::sample_binary(1004));
  Member m = derive_member(spec.header);
  EXPECT_EQ(m.body_size, 4u * 256);
  hobeta::HobetaHeader h = hobeta::decode_header(m.output_header);
  EXPECT_EQ(h.fname, spec.header.fname);
  EXPECT_EQ(h.type, 'B');
  EXPECT_EQ(h.start, 1000);
  EXPECT_EQ(h.length, 1000);
  EXPECT_EQ(h.sectors, 4);
  EXPECT_EQ(m.output_header[hobeta::kZeroOffset], 0);
  EXPECT_EQ(hobeta::check_hobeta(m.output_header, hobeta::kHeaderSize + m.body_size), hobeta::HobetaCheck::valid);
}

Member listed(std::uint32_t size, std::uint16_t packed, Byte method, Byte flags, std::uint32_t crc) {
  MemberHeader h;
  h.fname = trdos::make_name("NAME");
  h.type = 'C';
  h.length = static_cast<std::uint16_t>(size);
  h.sectors = static_cast<Byte>(trdos::sector_count(size));
  h.packed_size = packed;
  h.method = method;
  h.flags = flags;
  h.crc = crc;
  return derive_member(h);
}

TEST(KrattleListing, RowsHaveTheirFixedColumns) {
  const struct {
    const char* what;
    Member member;
    const char* row;
  } cases[] = {
      {"compressed screen saves 49.4 per cent", listed(6912, 3500, kMethodImplode, 0, 0x1234ABCD),
       "   6912   Implode    3500   49.4%  1234abcd  binary  NAME     C\n"},
      {"stored text saves nothing; short crc is padded with spaces", listed(300, 300, kMethodStored, 1, 0xBEEF),
       "    300   Stored      300    0.0%      beef   text   NAME     C\n"},
      {"a member that grew shows a negative ratio", listed(100, 150, kMethodImplode, 0, 0),
       "    100   Implode     150  -50.0%         0  binary  NAME     C\n"},
      {"both parts of a negative ratio are negative", listed(3, 4, kMethodImplode, 0, 0xFFFFFFFF),
       "      3   Implode       4  -33.-3%  ffffffff  binary  NAME     C\n"},
      {"an unknown method is listed too", listed(0, 7, 9, 0x02, 1),
       "      0   Unknown       7    0.0%         1  binary  NAME     C\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(listing_row(c.member), c.row) << c.what;
}

TEST(KrattleListing, TotalsSumSizesAndCountRows) {
  ListingTotals totals;
  totals.add(listed(6912, 3500, kMethodImplode, 0, 0));
  totals.add(listed(100, 150, kMethodImplode, 0, 0));
  EXPECT_EQ(totals.line(),
            "-------            ------  ------                    ----------\n"
            "   7012              3650   48.0%                             2\n");
  EXPECT_EQ(ListingTotals().line(),
            "-------            ------  ------                    ----------\n"
            "      0                 0    0.0%                             0\n");
}

// ---------------------------------------------------------------------------------
// The reader over volumes in memory

struct Reading {
  std::vector<Member> members;
  std::vector<ByteVector> packed;  // each member's packed data as read
  ReadResult result = ReadResult::end;
  std::string archive_name;
  std::string display_name;
};

Reading read_all(MemoryVolumes& volumes, const std::string& name, VolumeMode mode) {
  Reading r;
  ByteVector buffer(kBufferSize, 0xCC);
  KrattleReader reader(volumes, name, mode, buffer);
  for (;;) {
    Member m;
    r.result = reader.next_member(m);
    if (r.result != ReadResult::done) break;
    r.members.push_back(m);
    r.packed.emplace_back(buffer.begin(), buffer.begin() + m.header.packed_size);
  }
  r.archive_name = reader.archive_name();
  r.display_name = reader.archive_display_name();
  return r;
}

void add_chain(MemoryVolumes& volumes, const std::vector<ByteVector>& chain, const std::string& stem = "x.$Z") {
  for (std::size_t i = 0; i < chain.size(); ++i) volumes.add(stem + std::to_string(i), chain[i]);
}

ByteVector small_archive() {
  return testkit::single_volume_archive(
      "MYARC", testkit::archive_stream({testkit::stored_member("ONE", 'C', as_bytes("first")),
                                        testkit::stored_member("TWO", 'C', as_bytes("second"))}));
}

TEST(KrattleReader, ReadsEveryMemberOfASingleVolume) {
  MemoryVolumes volumes;
  volumes.add("a.$Z", small_archive());
  Reading r = read_all(volumes, "a.$Z", VolumeMode::single);
  EXPECT_EQ(r.result, ReadResult::end);
  ASSERT_EQ(r.members.size(), 2u);
  EXPECT_EQ(r.members[1].display_name, "TWO      C");
  EXPECT_EQ(r.packed[1], ByteVector({'s', 'e', 'c', 'o', 'n', 'd'}));
  EXPECT_EQ(r.display_name, "MYARC   ");
}

// A volume made wrong in one field, the checksum made right again unless that is the fault.
ByteVector broken(ByteVector volume, const std::function<void(ByteVector&)>& change) {
  change(volume);
  return volume;
}

TEST(KrattleReader, VolumeChecksGiveTheirResultsInOrder) {
  const ByteVector good = small_archive();
  const struct {
    const char* what;
    ByteVector volume;
    ReadResult result;
  } cases[] = {
      {"size is not the header and whole sectors", broken(good, [](ByteVector& v) { v.push_back(0); }),
       ReadResult::invalid_hobeta},
      {"no body at all", ByteVector(good.begin(), good.begin() + 17), ReadResult::invalid_hobeta},
      {"a file smaller than a header", ByteVector(5, 0), ReadResult::invalid_hobeta},
      {"wrong size is found before wrong marks",
       broken(good, [](ByteVector& v) { testkit::set_volume_field(v, 8, 'Q'); v.push_back(0); }),
       ReadResult::invalid_hobeta},
      {"checksum wrong", broken(good, [](ByteVector& v) { v[15] ^= 1; }), ReadResult::invalid_hobeta},
      {"checksum wrong is found before a wrong length",
       broken(good, [](ByteVector& v) { v[11] = 0; v[12] = 0; }), ReadResult::invalid_hobeta},
      {"sector field wrong though the checksum is right",
       broken(good, [](ByteVector& v) { testkit::set_volume_field(v, 13, 1); }), ReadResult::invalid_hobeta},
      {"length zero", broken(good, [](ByteVector& v) { testkit::set_volume_field(v, 11, 0); testkit::set_volume_field(v, 12, 0); }),
       ReadResult::not_krattle},
      {"length past the body", broken(good, [](ByteVector& v) { testkit::set_volume_field(v, 11, 1); testkit::set_volume_field(v, 12, 1); }),
       ReadResult::not_krattle},
      {"type is not Z", broken(good, [](ByteVector& v) { testkit::set_volume_field(v, 8, 'C'); }), ReadResult::not_krattle},
      {"start is not IP", broken(good, [](ByteVector& v) { testkit::set_volume_field(v, 10, 'Q'); }),
       ReadResult::not_krattle},
  };
  for (const auto& c : cases) {
    MemoryVolumes volumes;
    volumes.add("a.$Z", c.volume);
    Reading r = read_all(volumes, "a.$Z", VolumeMode::single);
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_TRUE(r.members.empty()) << c.what;
    EXPECT_EQ(r.archive_name, "a.$Z") << c.what;
  }
}

TEST(KrattleReader, MissingFirstVolumeCannotBeOpened) {
  MemoryVolumes volumes;
  EXPECT_EQ(read_all(volumes, "a.$Z", VolumeMode::single).result, ReadResult::cannot_open);
  Reading multi = read_all(volumes, "a.$Z0", VolumeMode::multi);
  EXPECT_EQ(multi.result, ReadResult::cannot_open);
  EXPECT_EQ(multi.archive_name, "a.$Z0");
}

TEST(KrattleReader, OneSectorVolumeHoldsAsLittleAsOneByte) {
  MemoryVolumes volumes;
  volumes.add("a.$Z", testkit::krattle_volume("TINY", as_bytes("x")));
  Reading r = read_all(volumes, "a.$Z", VolumeMode::single);
  EXPECT_EQ(r.result, ReadResult::unexpected_end);  // fewer than 22 bytes: no member at all
  EXPECT_TRUE(r.members.empty());
}

TEST(KrattleReader, ArchiveEndsExactlyAfterItsLastMemberOrBreaksOff) {
  ByteVector stream = testkit::archive_stream({testkit::stored_member("ONE", 'C', as_bytes("first"))});
  const struct {
    const char* what;
    std::size_t cut;  // bytes taken off the end
    int added;        // zero bytes put after the end
    ReadResult result;
    std::size_t members;
  } cases[] = {
      {"ends with its last member", 0, 0, ReadResult::end, 1},
      {"one extra byte is a broken header", 0, 1, ReadResult::unexpected_end, 1},
      {"a header's worth more than a member", 0, 21, ReadResult::unexpected_end, 1},
      {"packed data cut short", 1, 0, ReadResult::unexpected_end, 0},
      {"header cut short", 6, 0, ReadResult::unexpected_end, 0},
  };
  for (const auto& c : cases) {
    ByteVector s(stream.begin(), stream.end() - static_cast<std::ptrdiff_t>(c.cut));
    s.insert(s.end(), static_cast<std::size_t>(c.added), 0);
    MemoryVolumes volumes;
    volumes.add("a.$Z", testkit::single_volume_archive("A", s));
    Reading r = read_all(volumes, "a.$Z", VolumeMode::single);
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_EQ(r.members.size(), c.members) << c.what;
  }
}

TEST(KrattleReader, EmptyLastMemberEndsTheArchiveCleanly) {
  ByteVector stream = testkit::archive_stream(
      {testkit::stored_member("ONE", 'C', as_bytes("first")), testkit::stored_member("EMPTY", 'C', {})});
  MemoryVolumes volumes;
  volumes.add("a.$Z", testkit::single_volume_archive("A", stream));
  Reading r = read_all(volumes, "a.$Z", VolumeMode::single);
  EXPECT_EQ(r.result, ReadResult::end);
  ASSERT_EQ(r.members.size(), 2u);
  EXPECT_EQ(r.members[1].unpacked_size, 0u);
}

TEST(KrattleReader, FullVolumeInSingleModeIsTheWholeArchive) {
  ByteVector data = testkit::sample_binary(kBufferSize - 22, 4);
  ByteVector stream = testkit::archive_stream({testkit::stored_member("BIG", 'C', data)});
  ASSERT_EQ(stream.size(), kFullVolumeLength);
  MemoryVolumes volumes;
  volumes.add("a.$Z", testkit::single_volume_archive("A", stream));
  // What a reader taking the name for a chain would open next; never looked at.
  volumes.add("a.$0", testkit::single_volume_archive("********", stream));
  Reading r = read_all(volumes, "a.$Z", VolumeMode::single);
  EXPECT_EQ(r.result, ReadResult::end);
  ASSERT_EQ(r.members.size(), 1u);
  EXPECT_EQ(r.packed[0], data);
}

// Two stored members whose second header starts `before_break` bytes before the end of
// the first volume.
ByteVector split_stream(std::size_t before_break, std::size_t second_size = 500) {
  ByteVector first = testkit::sample_binary(kFullVolumeLength - 22 - before_break, 1);
  ByteVector second = testkit::sample_binary(second_size, 2);
  return testkit::archive_stream(
      {testkit::stored_member("FIRST", 'C', first), testkit::stored_member("SECOND", 'C', second)});
}

TEST(KrattleReader, MemberHeaderSplitAcrossVolumesIsReadWhole) {
  for (std::size_t before_break : {1u, 10u, 21u}) {
    ByteVector stream = split_stream(before_break);
    MemoryVolumes volumes;
    add_chain(volumes, testkit::multi_volume_archive("SPLIT", stream));
    Reading r = read_all(volumes, "x.$Z0", VolumeMode::multi);
    EXPECT_EQ(r.result, ReadResult::end) << before_break;
    ASSERT_EQ(r.members.size(), 2u) << before_break;
    EXPECT_EQ(r.members[1].display_name, "SECOND   C");
    EXPECT_EQ(r.packed[1], testkit::sample_binary(500, 2));
    EXPECT_EQ(r.display_name, "SPLIT   ");
    EXPECT_EQ(r.archive_name, "x.$Z1");
  }
}

TEST(KrattleReader, ChainEndsCleanlyAtAMissingVolumeBetweenMembers) {
  // The second member ends exactly at the end of the first, full, volume.
  ByteVector stream = split_stream(22 + 500);
  ASSERT_EQ(stream.size(), kFullVolumeLength);
  MemoryVolumes volumes;
  add_chain(volumes, testkit::multi_volume_archive("A", stream));
  Reading r = read_all(volumes, "x.$Z0", VolumeMode::multi);
  EXPECT_EQ(r.result, ReadResult::end);
  EXPECT_EQ(r.members.size(), 2u);
}

// The chain's second volume on disk is something other than a file: a FIFO would keep the
// reader waiting for a writer for ever, so it is refused at once as no Hobeta file.
TEST(FileVolumes, ANextVolumeThatIsNotARegularFileIsRefusedWithoutWaiting) {
  const std::vector<ByteVector> chain = testkit::multi_volume_archive("A", split_stream(100));
  ASSERT_EQ(chain.size(), 2u);
  const struct {
    const char* what;
    std::function<void(const zx::testing::TempDir&, const std::string&)> make_second;
    ReadResult result;
  } cases[] = {
      {"a file", [&](const zx::testing::TempDir& d, const std::string& n) { d.write(n, chain[1]); }, ReadResult::end},
      {"a FIFO", [](const zx::testing::TempDir& d, const std::string& n) { ASSERT_EQ(::mkfifo(d.file(n).c_str(), 0600), 0); },
       ReadResult::invalid_hobeta},
      {"a directory", [](const zx::testing::TempDir& d, const std::string& n) { d.make_directory(n); },
       ReadResult::missing_volume},
      {"nothing", [](const zx::testing::TempDir&, const std::string&) {}, ReadResult::missing_volume},
  };
  for (const auto& c : cases) {
    zx::testing::TempDir dir;
    dir.write("x.$Z0", chain[0]);
    c.make_second(dir, "x.$Z1");
    auto reading = std::async(std::launch::async, [&] {
      FileVolumes volumes;
      ByteVector buffer(kBufferSize);
      KrattleReader reader(volumes, dir.file("x.$Z0"), VolumeMode::multi, buffer);
      ReadResult result;
      Member m;
      while ((result = reader.next_member(m)) == ReadResult::done) {}
      return result;
    });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Let the waiting open go, so that the test ends with its failure.
      int writer = ::open(dir.file("x.$Z1").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << c.what << ": the reader still waits";
    }
    EXPECT_EQ(reading.get(), c.result) << c.what;
  }
}

TEST(KrattleReader, MissingVolumeInsideAMemberIsNamed) {
  const struct {
    const char* what;
    std::size_t before_break;
    std::size_t members;
  } cases[] = {
      {"inside the packed data", 22 + 100, 1},
      {"inside a header", 5, 1},
      {"right after a header", 22, 1},
  };
  for (const auto& c : cases) {
    std::vector<ByteVector> chain = testkit::multi_volume_archive("A", split_stream(c.before_break));
    ASSERT_EQ(chain.size(), 2u);
    MemoryVolumes volumes;
    volumes.add("x.$Z0", chain[0]);
    Reading r = read_all(volumes, "x.$Z0", VolumeMode::multi);
    EXPECT_EQ(r.result, ReadResult::missing_volume) << c.what;
    EXPECT_EQ(r.members.size(), c.members) << c.what;
    EXPECT_EQ(r.archive_name, "x.$Z1") << c.what;
  }
}

TEST(KrattleReader, LaterVolumesNeedTheirStarredName) {
  std::vector<ByteVector> chain = testkit::multi_volume_archive("A", split_stream(100));
  ByteVector renamed = chain[1];
  testkit::set_volume_field(renamed, 0, 'A');  // type and start still right
  MemoryVolumes volumes;
  volumes.add("x.$Z0", chain[0]);
  volumes.add("x.$Z1", renamed);
  Reading r = read_all(volumes, "x.$Z0", VolumeMode::multi);
  EXPECT_EQ(r.result, ReadResult::not_krattle);
  EXPECT_EQ(r.archive_name, "x.$Z1");
}

TEST(KrattleReader, ShortVolumeEndsTheChain) {
  std::vector<ByteVector> chain = testkit::multi_volume_archive("A", split_stream(100));
  ASSERT_EQ(chain.size(), 2u);
  MemoryVolumes volumes;
  add_chain(volumes, chain);
  volumes.add("x.$Z2", ByteVector(3, 0));  // would be invalid, but is never opened
  Reading r = read_all(volumes, "x.$Z0", VolumeMode::multi);
  EXPECT_EQ(r.result, ReadResult::end);
  EXPECT_EQ(r.members.size(), 2u);
}

TEST(KrattleReader, TenVolumesAtMost) {
  std::vector<MemberSpec> members;
  for (int i = 0; i < 11; ++i) {
    members.push_back(testkit::stored_member("M" + std::to_string(i), 'C', testkit::sample_noise(65000, static_cast<std::uint32_t>(i))));
  }
  std::vector<ByteVector> chain = testkit::multi_volume_archive("LONG", testkit::archive_stream(members));
  ASSERT_EQ(chain.size(), 11u);
  chain.pop_back();  // no name is left for an eleventh volume
  MemoryVolumes volumes;
  add_chain(volumes, chain);
  Reading r = read_all(volumes, "x.$Z0", VolumeMode::multi);
  EXPECT_EQ(r.result, ReadResult::too_many_volumes);
  EXPECT_EQ(r.members.size(), 10u);  // the eleventh member starts in volume 9 and needs a tenth
}

TEST(KrattleReader, PackedDataLargerThanTheBufferAreRefused) {
  MemberSpec big = testkit::stored_member("BIG", 'C', testkit::sample_binary(65281, 3));
  big.header.length = 65280;  // the header's own fields cannot describe more
  big.header.sectors = 255;
  MemoryVolumes volumes;
  add_chain(volumes, testkit::multi_volume_archive("A", testkit::archive_stream({big})));
  Reading r = read_all(volumes, "x.$Z0", VolumeMode::multi);
  EXPECT_EQ(r.result, ReadResult::unexpected_end);
  EXPECT_TRUE(r.members.empty());
}

TEST(KrattleReader, PackedBufferHoldsNoBytesOfAnEarlierMember) {
  ByteVector stream = testkit::archive_stream({testkit::stored_member("LONG", 'C', ByteVector(3000, 0xAA)),
                                               testkit::stored_member("SHORT", 'C', as_bytes("abc"))});
  MemoryVolumes volumes;
  volumes.add("a.$Z", testkit::single_volume_archive("A", stream));
  ByteVector buffer(kBufferSize, 0xCC);
  KrattleReader reader(volumes, "a.$Z", VolumeMode::single, buffer);
  Member m;
  ASSERT_EQ(reader.next_member(m), ReadResult::done);
  EXPECT_EQ(buffer[2999], 0xAA);
  EXPECT_EQ(buffer[3000], 0);  // cleared, not the 0xCC that was there before
  ASSERT_EQ(reader.next_member(m), ReadResult::done);
  EXPECT_EQ(buffer[2], 'c');
  EXPECT_TRUE(std::all_of(buffer.begin() + 3, buffer.end(), [](Byte b) { return b == 0; }));
}

TEST(KrattleReader, PackedBufferIsClearPastEveryMembersData) {
  // Longer and shorter members in turn: after each, the buffer holds that member's data
  // and zeros up to its end, whatever came before.
  const std::size_t sizes[] = {3000, 10, 0, 65280, 700, 701, 1, 40000, 2};
  std::vector<MemberSpec> members;
  std::vector<ByteVector> data;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    data.push_back(ByteVector(sizes[i], static_cast<Byte>(0xA0 + i)));
    members.push_back(testkit::stored_member("M" + std::to_string(i), 'C', data.back()));
  }
  MemoryVolumes volumes;
  add_chain(volumes, testkit::multi_volume_archive("A", testkit::archive_stream(members)));
  ByteVector buffer(kBufferSize, 0xCC);
  KrattleReader reader(volumes, "x.$Z0", VolumeMode::multi, buffer);
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    Member m;
    ASSERT_EQ(reader.next_member(m), ReadResult::done) << i;
    EXPECT_TRUE(std::equal(data[i].begin(), data[i].end(), buffer.begin())) << "member " << i;
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(sizes[i]), buffer.end(),
                            [](Byte b) { return b == 0; }))
        << "member " << i << " of " << sizes[i] << " bytes";
  }
  Member end;
  EXPECT_EQ(reader.next_member(end), ReadResult::end);
}

}  // namespace
}  // namespace zx::archive
