// Archive members as TR-DOS files: the same bytes kelvar extracts, across volumes, with
// every member that cannot be carried named, and the recognition of an archive volume.
#include "archive/archive_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/tests/krattle_builder.h"
#include "archive/tests/sample_data.h"
#include "hobeta/hobeta_files.h"
#include "testing/program_runner.h"

namespace zx::archive {
namespace {

using ::testing::HasSubstr;
using testkit::MemberSpec;
using trdos::DiskErrorKind;

std::vector<MemberSpec> sample_members() {
  return {
      testkit::stored_member("GAME", 'C', testkit::sample_binary(6913, 1)),
      testkit::imploded_member("prog", 'B', testkit::sample_binary(1004, 2), false),
      testkit::imploded_member("notes", 'C', testkit::sample_text(8000, 3), true),
      testkit::imploded_member("my game", 'C', testkit::sample_text(3000, 4), true),
      testkit::imploded_member("TINY", 'C', testkit::sample_text(10, 5), true),
      testkit::stored_member("stub", 'C', ByteVector{1, 2, 3}),
  };
}

TEST(ArchiveFiles, MembersAreTheFilesKelvarExtracts) {
  const ByteVector volume = testkit::single_volume_archive("ARCHIVE", testkit::archive_stream(sample_members()));
  EXPECT_EQ(recognise_archive(volume).sureness, Sureness::certain);
  auto read = files_from_archive_bytes(volume);
  ASSERT_TRUE(read.ok()) << read.error().detail;
  EXPECT_TRUE(read->warnings.empty());
  EXPECT_EQ(read->archive_name, "ARCHIVE ");
  ASSERT_EQ(read->files.size(), 6u);
  EXPECT_EQ(read->files[1].type, 'B');

  zx::testing::ProgramRun run = zx::testing::run_program("kelvar", {"game"}, {{"game.$Z", volume}});
  ASSERT_EQ(run.status, 0) << run.out;
  const char* names[] = {"GAME.$C", "prog.$B", "notes.$C", "my_game.$C", "TINY.$C", "stub.$C"};
  for (std::size_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(run.files.count(names[i])) << names[i];
    EXPECT_EQ(hobeta::hobeta_from_file(read->files[i]), run.files[names[i]]) << names[i];
  }
}

TEST(ArchiveFiles, AChainOfVolumesIsReadWhole) {
  std::vector<MemberSpec> members = {testkit::stored_member("BIG", 'C', testkit::sample_noise(60000, 8)),
                                     testkit::imploded_member("TEXT", 'C', testkit::sample_text(20000, 9), true)};
  std::vector<ByteVector> chain = testkit::multi_volume_archive("CHAIN", testkit::archive_stream(members));
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(recognise_archive(chain[0]).sureness, Sureness::likely);
  MemoryVolumes volumes;
  volumes.add("game.$Z0", chain[0]);
  volumes.add("game.$Z1", chain[1]);
  auto read = files_from_archive(volumes, "game.$Z0", VolumeMode::multi);
  ASSERT_TRUE(read.ok()) << read.error().detail;
  ASSERT_EQ(read->files.size(), 2u);
  EXPECT_EQ(trdos::data_bytes(read->files[0]), testkit::sample_noise(60000, 8));
  EXPECT_EQ(trdos::data_bytes(read->files[1]), testkit::sample_text(20000, 9));

  MemoryVolumes first_only;
  first_only.add("game.$Z0", chain[0]);
  auto missing = files_from_archive(first_only, "game.$Z0", VolumeMode::multi);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().detail, HasSubstr("game.$Z1"));
}

TEST(ArchiveFiles, MembersThatCannotBeCarriedAreNamedAndArchivesThatCannotBeReadFail) {
  std::vector<MemberSpec> members = sample_members();
  members[0].header.crc ^= 1;                                // fails its CRC check
  members[2].header.method = 5;                              // an unknown method
  members[3].packed.assign(members[3].packed.size(), 0xFF);  // not a valid Implode stream or a wrong CRC
  const ByteVector volume = testkit::single_volume_archive("ARCHIVE", testkit::archive_stream(members));
  auto read = files_from_archive_bytes(volume);
  ASSERT_TRUE(read.ok()) << read.error().detail;
  EXPECT_EQ(read->files.size(), 3u);
  ASSERT_EQ(read->warnings.size(), 3u);
  EXPECT_EQ(read->warnings[0], "member GAME     C: fails its CRC check; left out");
  EXPECT_EQ(read->warnings[1], "member notes    C: unknown compression method 5; left out");
  EXPECT_THAT(read->warnings[2], HasSubstr("member my game  C: "));

  const ByteVector good = testkit::single_volume_archive("ARCHIVE", testkit::archive_stream(sample_members()));
  ByteVector not_z = good;
  testkit::set_volume_field(not_z, hobeta::kTypeOffset, 'C');
  ByteVector cut =
      testkit::single_volume_archive("ARCHIVE", ByteSpan(testkit::archive_stream(sample_members())).first(30));
  struct Case {
    const char* what;
    ByteVector volume;
    DiskErrorKind kind;
    Sureness sureness;
  } cases[] = {
      {"a Hobeta file of another type", not_z, DiskErrorKind::not_recognised, Sureness::none},
      {"not a Hobeta file", ByteVector(100, 0), DiskErrorKind::not_recognised, Sureness::none},
      {"an archive that ends inside a member", cut, DiskErrorKind::truncated, Sureness::weak},
  };
  for (const Case& c : cases) {
    auto failed = files_from_archive_bytes(c.volume);
    ASSERT_FALSE(failed.ok()) << c.what;
    EXPECT_EQ(failed.error().kind, c.kind) << c.what << ": " << failed.error().detail;
    EXPECT_EQ(recognise_archive(c.volume).sureness, c.sureness) << c.what << ": " << recognise_archive(c.volume).reason;
  }
}

}  // namespace
}  // namespace zx::archive
