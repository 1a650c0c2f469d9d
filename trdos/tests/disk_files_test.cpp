// TR-DOS files in memory: TRD and SCL images read and written, recognition, catalogue
// edits, and the mapping between TR-DOS files and tape blocks, checked against fixtures
// built byte by byte, against quorra and against the peer tools scl2trd and listbasic.
#include "trdos/disk_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tape/tape_blocks.h"
#include "testing/program_runner.h"
#include "trdos/tests/fixtures.h"

namespace zx::trdos {
namespace {

using fixtures::counting;
using fixtures::ImageFile;
using fixtures::name8;
using fixtures::trailer;
using ::testing::HasSubstr;
using testing::ProgramRun;
using testing::TempDir;

// 10 PRINT "HI" / 20 GO TO 10
const ByteVector kBasicProgram{0x00, 0x0A, 0x06, 0x00, 0xF5, '"',  'H',  'I',  '"',  0x0D, 0x00, 0x14,
                               0x0A, 0x00, 0xEC, '1',  '0',  0x0E, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x0D};

std::string all(const Warnings& warnings) {
  std::string text;
  for (const std::string& w : warnings) text += w + "\n";
  return text;
}

// The files of a disk as the fields both forms carry, for comparing two disks.
struct Carried {
  FileName name;
  Byte type;
  std::uint16_t start, length;
  Byte sectors;
  ByteVector sector_bytes;
  bool deleted;
  bool operator==(const Carried&) const = default;
};

std::vector<Carried> carried(const Disk& disk) {
  std::vector<Carried> out;
  for (const DiskFile& f : disk.files) {
    ByteVector bytes = f.bytes;
    bytes.resize(std::size_t{f.sectors} * kSectorSize, 0);
    out.push_back({f.name, f.type, f.start, f.length, f.sectors, bytes, f.deleted});
  }
  return out;
}

std::vector<ImageFile> sample_files() {
  const auto prog = static_cast<std::uint16_t>(kBasicProgram.size());
  return {
      {name8("hello"), 'B', prog, prog, fixtures::concat(kBasicProgram, trailer(10))},
      {name8("screen"), 'C', 16384, 6912, counting(6912, 4)},
      {name8("chars"), 'D', 0, 40, fixtures::concat(counting(40, 5), trailer(0xC100))},
      {name8("code"), 'C', 32768, 300, counting(300, 6)},
  };
}

// The TR-DOS image of the sample files with one change made to it.
template <typename Change>
ByteVector trd_with(Change change) {
  ByteVector image = fixtures::trd_image(sample_files());
  change(image);
  return image;
}

Disk sample_disk() {
  auto read = read_trd(fixtures::trd_image(sample_files()));
  EXPECT_TRUE(read.ok());
  return read->disk;
}

// ---- TRD ------------------------------------------------------------------------

TEST(TrdRead, FilesComeWithTheirFieldsSectorsAndPlaces) {
  auto read = read_trd(fixtures::trd_image(sample_files()));
  ASSERT_TRUE(read.ok()) << read.error().detail;
  EXPECT_EQ(all(read->warnings), "");
  const Disk& disk = read->disk;
  EXPECT_EQ(disk.disk_type, kDiskType80x2);
  EXPECT_EQ(std::string(disk.label.begin(), disk.label.end()), "TESTDISK");
  ASSERT_EQ(disk.files.size(), 4u);
  const DiskFile& basic = disk.files[0];
  EXPECT_EQ(shown_name(basic), "hello");
  EXPECT_EQ(basic.type, 'B');
  EXPECT_EQ(basic.sectors, 1);
  EXPECT_EQ(basic.bytes.size(), 256u);
  EXPECT_EQ(data_bytes(basic), kBasicProgram);
  EXPECT_EQ(basic_autostart(basic), 10);
  const DiskFile& screen = disk.files[1];
  EXPECT_EQ(screen.start, 16384);
  EXPECT_EQ(screen.sectors, 27);
  EXPECT_EQ(screen.place.track, 1);
  EXPECT_EQ(screen.place.sector, 1);
  EXPECT_EQ(data_bytes(screen), counting(6912, 4));
  EXPECT_EQ(disk.files[3].place.track, 2);
  EXPECT_EQ(disk.files[3].place.sector, 13);
  EXPECT_EQ(free_sectors(disk), 2560u - 16 - 1 - 27 - 1 - 2);
  ASSERT_TRUE(read->system.has_value());
  EXPECT_EQ(read->system->space, 2560u - 16 - 1 - 27 - 1 - 2);
  EXPECT_EQ(read->system->files, 4);
}

TEST(TrdRead, EveryGeometryByItsDiskTypeWritesAndReadsBack) {
  struct Case {
    Byte type;
    int cylinders, sides;
  } cases[] = {{0x16, 80, 2}, {0x17, 40, 2}, {0x18, 80, 1}, {0x19, 40, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(disk_type_for(c.cylinders, c.sides), c.type);
    Disk disk = new_disk(c.type, "geometry");
    ASSERT_TRUE(add_file(disk, make_code_file("a", 30000, counting(1000, 2))).ok());
    auto image = write_trd(disk);
    ASSERT_TRUE(image.ok());
    const std::size_t sectors = static_cast<std::size_t>(c.cylinders * c.sides) * 16;
    EXPECT_EQ(image->size(), sectors * 256) << int{c.type};
    EXPECT_EQ((*image)[2275], c.type);
    EXPECT_EQ(get_le16(*image, 2277), sectors - 16 - 4);
    auto read = read_trd(*image);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(all(read->warnings), "");
    EXPECT_EQ(carried(read->disk), carried(disk));
    EXPECT_EQ(free_sectors(read->disk), sectors - 16 - 4);
    EXPECT_EQ(recognise_trd(*image).sureness, Sureness::certain) << recognise_trd(*image).reason;
  }
  EXPECT_EQ(disk_type_for(60, 2), std::nullopt);
}

TEST(TrdRead, ShortImageReadsItsMissingSectorsAsZerosAndSaysWhich) {
  ByteVector image = fixtures::trd_image(sample_files());
  // Cut inside the screen's sectors: track 2 sector 3 onwards is missing.
  image.resize(35 * 256 + 100);
  auto read = read_trd(image);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->warnings.size(), 1u);
  EXPECT_THAT(read->warnings[0], HasSubstr("the image holds 35 of 2560 sectors"));
  EXPECT_THAT(read->warnings[0], HasSubstr("track 2 sector 3 to track 159 sector 15 read as zeros"));
  EXPECT_THAT(read->warnings[0], HasSubstr("files \"screen\", \"chars\", \"code\""));
  const DiskFile& screen = read->disk.files[1];
  ASSERT_EQ(screen.bytes.size(), 27u * 256);
  const std::size_t kept = image.size() - 17 * 256;  // the screen starts at linear sector 17
  EXPECT_TRUE(std::equal(screen.bytes.begin(), screen.bytes.begin() + static_cast<std::ptrdiff_t>(kept),
                         counting(6912, 4).begin()));
  EXPECT_TRUE(std::all_of(screen.bytes.begin() + static_cast<std::ptrdiff_t>(kept), screen.bytes.end(),
                          [](Byte b) { return b == 0; }));
  EXPECT_TRUE(
      std::all_of(read->disk.files[3].bytes.begin(), read->disk.files[3].bytes.end(), [](Byte b) { return b == 0; }));
}

TEST(TrdRead, MalformedImagesFailOrWarnAtTheirPlace) {
  struct Failing {
    const char* what;
    ByteVector image;
    DiskErrorKind kind;
    const char* detail;
  } failing[] = {
      {"an image that ends before its system sector", ByteVector(2303, 0), DiskErrorKind::truncated,
       "ends before its system sector"},
      {"no TR-DOS identification byte", trd_with([](ByteVector& i) { i[2279] = 0x11; }), DiskErrorKind::not_recognised,
       "byte 2279 is 0x11"},
  };
  for (const Failing& c : failing) {
    auto read = read_trd(c.image);
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_EQ(read.error().kind, c.kind) << c.what;
    EXPECT_THAT(read.error().detail, HasSubstr(c.detail)) << c.what;
  }

  struct Warned {
    const char* what;
    ByteVector image;
    std::size_t files;
    const char* warning;
  } warned[] = {
      {"a free entry before the counted files end the catalogue", trd_with([](ByteVector& i) { i[32] = 0; }), 2,
       "the catalogue ends after 2 files, not the 4"},
      {"a count above 128", trd_with([](ByteVector& i) { i[2276] = 200; }), 4, "counts 200 files"},
      {"entries after the counted files", trd_with([](ByteVector& i) { i[2276] = 1; }), 1,
       "3 catalogue entries after the 1 files the system sector counts are not read"},
      {"an entry past the end of the disk", trd_with([](ByteVector& i) { i[16 * 3 + 15] = 170; }), 4,
       "file \"code\" lies outside the disk (track 170 sector 13"},
      {"an entry in track 0", trd_with([](ByteVector& i) { i[16 * 3 + 15] = 0; }), 4, "file \"code\" lies outside"},
      {"a length its sectors cannot hold", trd_with([](ByteVector& i) { put_le16(i, 16 * 3 + 11, 600); }), 4,
       "file \"code\" needs 600 bytes but has 2 sectors"},
      {"an unknown disk type on a full-size image", trd_with([](ByteVector& i) { i[2275] = 0x00; }), 4,
       "the disk type 0x00 is none of 0x16-0x19; taken as 80 cylinders, two sides from the image's size"},
      {"an unknown disk type on a smaller image", trd_with([](ByteVector& i) {
         i[2275] = 0x20;
         i.resize(300000);
       }),
       4, "taken as 40 cylinders, two sides"},
      {"bytes after the disk", trd_with([](ByteVector& i) { i.resize(i.size() + 10); }), 4,
       "10 bytes after the end of the disk are not read"},
  };
  for (const Warned& c : warned) {
    auto read = read_trd(c.image);
    ASSERT_TRUE(read.ok()) << c.what;
    EXPECT_EQ(read->disk.files.size(), c.files) << c.what;
    EXPECT_THAT(all(read->warnings), HasSubstr(c.warning)) << c.what;
  }
}

TEST(TrdRecognition, SaysHowSureAndWhyNot) {
  struct Case {
    const char* what;
    ByteVector image;
    Sureness sureness;
    const char* reason;
  } cases[] = {
      {"a consistent image", trd_with([](ByteVector&) {}), Sureness::certain, ""},
      {"too short for a system sector", ByteVector(1000, 0), Sureness::none, "shorter than a TR-DOS system sector"},
      {"a disk's size without identification", ByteVector(655360, 0), Sureness::weak, "no TR-DOS identification"},
      {"another size without identification", ByteVector(10000, 0), Sureness::none, "no TR-DOS identification"},
      {"an unknown disk type", trd_with([](ByteVector& i) { i[2275] = 0x10; }), Sureness::likely,
       "the disk type 0x10 is none of 0x16-0x19"},
      {"a BASIC trailer that does not fit its sectors", trd_with([](ByteVector& i) { put_le16(i, 9, 255); }),
       Sureness::certain, ""},
      {"a short image", trd_with([](ByteVector& i) { i.resize(8192); }), Sureness::likely, "ends at sector 32 of 2560"},
      {"a long image", trd_with([](ByteVector& i) { i.resize(i.size() + 256); }), Sureness::likely,
       "256 bytes after the end"},
      {"a wrong free count", trd_with([](ByteVector& i) { put_le16(i, 2277, 5); }), Sureness::likely, "free sectors 5"},
      {"a wrong deleted count", trd_with([](ByteVector& i) { i[2292] = 1; }), Sureness::likely, "deleted count 1"},
      {"a wrong first free sector", trd_with([](ByteVector& i) { i[2273] = 0; }), Sureness::likely,
       "first free sector is track 2 sector 0"},
      {"an entry beyond the disk", trd_with([](ByteVector& i) { i[16 * 3 + 15] = 200; }), Sureness::likely,
       "entry 3 lies outside the disk"},
      {"a length its sectors cannot hold", trd_with([](ByteVector& i) { put_le16(i, 16 * 3 + 11, 600); }),
       Sureness::likely, "entry 3 needs 600 bytes in 2 sectors"},
      {"a catalogue that ends early", trd_with([](ByteVector& i) { i[48] = 0; }), Sureness::likely,
       "the catalogue ends after 3 of 4 files"},
      {"a count above 128", trd_with([](ByteVector& i) { i[2276] = 129; }), Sureness::likely, "above 128"},
      {"entries after the counted files", trd_with([](ByteVector& i) { i[2276] = 2; }), Sureness::likely,
       "2 entries in use after the 2 counted files"},
  };
  for (const Case& c : cases) {
    Recognition r = recognise_trd(c.image);
    EXPECT_EQ(r.sureness, c.sureness) << c.what << ": " << r.reason;
    EXPECT_THAT(r.reason, HasSubstr(c.reason)) << c.what;
  }
}

TEST(TrdWrite, LaysFilesOutInOrderWithTheSystemInformation) {
  Disk disk = sample_disk();
  remove_file(disk, 2);
  auto image = write_trd(disk);
  ASSERT_TRUE(image.ok());
  // The same layout as the fixture, with entry 2 marked deleted and counted.
  ByteVector expected = fixtures::trd_image(sample_files());
  expected[32] = kDeletedMark;
  expected[2292] = 1;
  EXPECT_EQ(*image, expected);
}

TEST(TrdWrite, RefusesWhatTheDiskCannotHold) {
  Disk too_many = new_disk(kDiskType80x2);
  for (int i = 0; i < 129; ++i) too_many.files.push_back(make_code_file("f", 0, {}));
  Disk too_full = new_disk(kDiskType40x1);
  too_full.files.push_back(make_code_file("a", 0, counting(65280)));
  too_full.files.push_back(make_code_file("b", 0, counting(65280)));
  too_full.files.push_back(make_code_file("c", 0, counting(114 * 256 + 1)));
  Disk overlong = new_disk(kDiskType80x2);
  overlong.files.push_back(make_code_file("a", 0, counting(600)));
  overlong.files[0].sectors = 2;
  Disk unknown = new_disk(0x42);
  struct Case {
    const char* what;
    const Disk& disk;
    DiskErrorKind kind;
  } cases[] = {
      {"a 129th file", too_many, DiskErrorKind::catalogue_full},
      {"more sectors than the geometry", too_full, DiskErrorKind::disk_full},
      {"more bytes than the file's sectors", overlong, DiskErrorKind::too_big},
      {"an unknown disk type", unknown, DiskErrorKind::not_recognised},
  };
  for (const Case& c : cases) {
    auto image = write_trd(c.disk);
    ASSERT_FALSE(image.ok()) << c.what;
    EXPECT_EQ(image.error().kind, c.kind) << c.what << ": " << image.error().detail;
  }
  // Exactly full is accepted: 40 x 1 holds 624 file sectors.
  Disk full = new_disk(kDiskType40x1);
  full.files.push_back(make_code_file("a", 0, counting(65280)));
  full.files.push_back(make_code_file("b", 0, counting(65280)));
  full.files.push_back(make_code_file("c", 0, counting(114 * 256)));
  auto image = write_trd(full);
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(get_le16(*image, 2277), 0);
  EXPECT_EQ((*image)[2274], 40);
  EXPECT_EQ((*image)[2273], 0);
}

// ---- SCL ------------------------------------------------------------------------

TEST(SclRead, FilesOfAnSclImageAreThoseOfItsHeaders) {
  auto read = read_scl(fixtures::scl_file(sample_files()));
  ASSERT_TRUE(read.ok()) << read.error().detail;
  EXPECT_EQ(all(read->warnings), "");
  EXPECT_EQ(carried(read->disk), carried(sample_disk()));
  EXPECT_EQ(read->disk.files[3].place.track, 2);
  EXPECT_EQ(read->disk.files[3].place.sector, 13);
  EXPECT_EQ(recognise_scl(fixtures::scl_file(sample_files())).sureness, Sureness::certain);
}

TEST(SclRead, MalformedImagesFailOrWarn) {
  const ByteVector good = fixtures::scl_file(sample_files());
  auto with = [&](auto change) {
    ByteVector image = good;
    change(image);
    return image;
  };
  const std::size_t data_end = good.size() - 4;
  struct Case {
    const char* what;
    ByteVector image;
    std::optional<DiskErrorKind> error;  // nothing: read with a warning
    const char* text;
    Sureness sureness;
  } cases[] = {
      {"no signature", with([](ByteVector& i) { i[0] = 's'; }), DiskErrorKind::not_recognised, "no \"SINCLAIR\"",
       Sureness::none},
      {"an empty file", ByteVector{}, DiskErrorKind::not_recognised, "no \"SINCLAIR\"", Sureness::none},
      {"the signature alone", with([](ByteVector& i) { i.resize(8); }), DiskErrorKind::truncated,
       "ends after its signature", Sureness::likely},
      {"headers cut", with([](ByteVector& i) { i.resize(9 + 14 * 3); }), DiskErrorKind::truncated,
       "inside the headers of its 4 files", Sureness::likely},
      {"data cut", with([](ByteVector& i) { i.resize(1000); }), DiskErrorKind::truncated, "ends inside the data",
       Sureness::likely},
      {"no checksum", with([&](ByteVector& i) { i.resize(data_end); }), std::nullopt,
       "checksum after the data is missing", Sureness::likely},
      {"a wrong checksum", with([&](ByteVector& i) { i[data_end] ^= 1; }), std::nullopt, "the checksum is 0x",
       Sureness::likely},
      {"bytes after the checksum", with([](ByteVector& i) { i.push_back(7); }), std::nullopt,
       "1 bytes after the checksum", Sureness::likely},
  };
  for (const Case& c : cases) {
    auto read = read_scl(c.image);
    if (c.error) {
      ASSERT_FALSE(read.ok()) << c.what;
      EXPECT_EQ(read.error().kind, *c.error) << c.what;
      EXPECT_THAT(read.error().detail, HasSubstr(c.text)) << c.what;
    } else {
      ASSERT_TRUE(read.ok()) << c.what;
      EXPECT_THAT(all(read->warnings), HasSubstr(c.text)) << c.what;
      EXPECT_EQ(carried(read->disk), carried(sample_disk())) << c.what;
    }
    EXPECT_EQ(recognise_scl(c.image).sureness, c.sureness) << c.what << ": " << recognise_scl(c.image).reason;
  }
}

TEST(SclRead, AHeaderAtTheVeryEndIsReadWithinTheImage) {
  // One file of no sectors and nothing after its header: the header's last byte is the
  // image's last byte (found by fuzzing: the reader once read past it).
  ByteVector image;
  append_text(image, "SINCLAIR");
  image.push_back(1);
  append_bytes(image, name8("empty"));
  image.push_back('C');
  append_le16(image, 40000);
  append_le16(image, 0);
  image.push_back(0);
  auto read = read_scl(image);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->disk.files.size(), 1u);
  EXPECT_EQ(read->disk.files[0].start, 40000);
  EXPECT_EQ(all(read->warnings), "the checksum after the data is missing\n");
}

TEST(SclWrite, WritesTheLayoutAndNamesWhatItLeavesOut) {
  Disk disk = sample_disk();
  auto write = write_scl(disk);
  ASSERT_TRUE(write.ok());
  EXPECT_EQ(write->bytes, fixtures::scl_file(sample_files()));
  EXPECT_EQ(all(write->warnings), "the disk label is left out: an SCL image holds none\n");

  remove_file(disk, 1);
  disk.label.fill(' ');
  write = write_scl(disk);
  ASSERT_TRUE(write.ok());
  std::vector<ImageFile> kept = sample_files();
  kept.erase(kept.begin() + 1);
  EXPECT_EQ(write->bytes, fixtures::scl_file(kept));
  EXPECT_EQ(all(write->warnings), "deleted file \"?creen\" is left out: an SCL image holds none\n");

  Disk many = new_disk(kDiskType80x2);
  for (int i = 0; i < 256; ++i) many.files.push_back(make_code_file("f", 0, {}));
  auto refused = write_scl(many);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, DiskErrorKind::catalogue_full);
  many.files.pop_back();
  EXPECT_TRUE(write_scl(many).ok());
}

TEST(SclRoundTrip, TrdToSclToTrdKeepsEveryFile) {
  const ByteVector trd = fixtures::trd_image(sample_files());
  auto disk = read_trd(trd);
  ASSERT_TRUE(disk.ok());
  auto scl = write_scl(disk->disk);
  ASSERT_TRUE(scl.ok());
  auto back = read_scl(scl->bytes);
  ASSERT_TRUE(back.ok());
  back->disk.label = disk->disk.label;
  auto image = write_trd(back->disk);
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(*image, trd);
}

TEST(SclOracle, Scl2trdMakesADiskOfTheSameFiles) {
  Disk disk = sample_disk();
  disk.files.push_back(make_basic_file("long", counting(70000), 100, 0x8000));  // cut to fit a file
  disk.files.push_back(*make_file(make_name("odd"), '#', 1, 2, counting(513)));
  disk.files.push_back(make_code_file("empty", 40000, {}));
  disk.label.fill(' ');
  auto scl = write_scl(disk);
  ASSERT_TRUE(scl.ok());
  TempDir dir;
  dir.write("ours.scl", scl->bytes);
  ProgramRun made = testing::run_command_in(dir, {"scl2trd", "ours.scl", "ours.trd"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  auto theirs = read_trd(dir.read("ours.trd"));
  ASSERT_TRUE(theirs.ok()) << theirs.error().detail;
  EXPECT_EQ(carried(theirs->disk), carried(disk));
  EXPECT_EQ(free_sectors(theirs->disk), free_sectors(disk));
}

// ---- Catalogue edits -------------------------------------------------------------

TEST(CatalogueEdits, AddRefusesWhatDoesNotFitAndLeavesTheDiskAsItWas) {
  Disk disk = new_disk(kDiskType40x1, "small");
  EXPECT_EQ(free_sectors(disk), 624u);
  ASSERT_TRUE(add_file(disk, make_code_file("big", 0, counting(65280))).ok());
  ASSERT_TRUE(add_file(disk, make_code_file("bigger", 0, counting(65280))).ok());
  auto too_big = make_code_file("over", 0, counting(100));
  too_big.sectors = 0;
  struct Case {
    const char* what;
    DiskFile file;
    DiskErrorKind kind;
  } cases[] = {
      {"more sectors than are free", make_code_file("next", 0, counting(114 * 256 + 1)), DiskErrorKind::disk_full},
      {"bytes its sectors cannot hold", too_big, DiskErrorKind::too_big},
  };
  for (const Case& c : cases) {
    const auto before = carried(disk);
    auto added = add_file(disk, c.file);
    ASSERT_FALSE(added.ok()) << c.what;
    EXPECT_EQ(added.error().kind, c.kind) << c.what;
    EXPECT_EQ(carried(disk), before) << c.what;
  }
  Disk full = new_disk(kDiskType80x2);
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(add_file(full, make_code_file("f", 0, counting(10))).ok());
  auto refused = add_file(full, make_code_file("f", 0, {}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, DiskErrorKind::catalogue_full);
  EXPECT_EQ(full.files.size(), 128u);
}

TEST(CatalogueEdits, RemoveMarksDeletedAndCompactGivesTheSectorsBack) {
  Disk disk = new_disk(kDiskType80x2, "edits");
  ASSERT_TRUE(add_file(disk, make_code_file("one", 1000, counting(300, 1))).ok());
  ASSERT_TRUE(add_file(disk, make_code_file("two", 2000, counting(700, 2))).ok());
  ASSERT_TRUE(add_file(disk, make_code_file("three", 3000, counting(100, 3))).ok());
  ASSERT_TRUE(add_file(disk, make_code_file("four", 4000, counting(512, 4))).ok());
  EXPECT_EQ(disk.files[3].place.track, 1);
  EXPECT_EQ(disk.files[3].place.sector, 6);

  EXPECT_EQ(find_files(disk, "two"), std::vector<std::size_t>{1});
  remove_file(disk, 1);
  EXPECT_TRUE(find_files(disk, "two").empty());
  EXPECT_EQ(disk.files[1].name[0], kDeletedMark);
  EXPECT_EQ(free_sectors(disk), 2544u - 8);
  EXPECT_EQ(deleted_files(disk), 1u);
  auto deleted = write_trd(disk);
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ((*deleted)[16], kDeletedMark);
  EXPECT_EQ((*deleted)[2292], 1);
  EXPECT_EQ((*deleted)[2276], 4);

  EXPECT_EQ(compact(disk), 1u);
  EXPECT_EQ(disk.files.size(), 3u);
  EXPECT_EQ(free_sectors(disk), 2544u - 5);
  // The files after the deleted one moved down: "three" now starts where "two" did.
  EXPECT_EQ(disk.files[1].place.track, 1);
  EXPECT_EQ(disk.files[1].place.sector, 2);
  auto compacted = write_trd(disk);
  ASSERT_TRUE(compacted.ok());
  auto read = read_trd(*compacted);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(recognise_trd(*compacted).sureness, Sureness::certain);
  ASSERT_EQ(read->disk.files.size(), 3u);
  EXPECT_EQ(shown_name(read->disk.files[1]), "three");
  EXPECT_EQ(data_bytes(read->disk.files[1]), counting(100, 3));
  EXPECT_EQ(data_bytes(read->disk.files[2]), counting(512, 4));
  EXPECT_EQ((*compacted)[2292], 0);
  EXPECT_EQ((*compacted)[2276], 3);
  EXPECT_EQ(get_le16(*compacted, 2277), 2544 - 5);
  EXPECT_EQ((*compacted)[2273], 5);
  EXPECT_EQ((*compacted)[2274], 1);
}

// ---- Tape blocks ------------------------------------------------------------------

ByteVector name10(std::string_view text) {
  ByteVector name(10, ' ');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 10), name.begin());
  return name;
}

using fixtures::Block;

Block header(Byte type, std::string_view name, std::uint16_t length, std::uint16_t param1, std::uint16_t param2) {
  return Block{0x00, fixtures::header_body(type, name10(name), length, param1, param2)};
}

Block data(ByteVector body) { return Block{0xFF, std::move(body)}; }

// A tape of the blocks: its TAP bytes, built by the test's own block writer, and the
// blocks as the tape reader views them in those bytes.
struct Tape {
  explicit Tape(const std::vector<Block>& list) {
    for (const Block& b : list) append_bytes(bytes, fixtures::tap_block(static_cast<Byte>(b.flag), b.body));
    auto read = tape::read_tap_blocks(bytes);
    if (read.ok()) blocks = read->blocks;
  }
  Tape(const Tape&) = delete;  // the views point into bytes
  ByteVector bytes;
  std::vector<tape::TapeBlock> blocks;
};

TapeFiles files_of(const std::vector<Block>& list) {
  Tape tape(list);
  return files_from_tape(tape.blocks);
}

TEST(TapeBlocks, EachKindOfTapeFileBecomesItsTrdosFileAndComesBack) {
  const ByteVector code = counting(300, 9);
  const ByteVector array = counting(50, 7);
  const auto prog = static_cast<std::uint16_t>(kBasicProgram.size());
  struct Case {
    const char* what;
    std::vector<Block> tape;
    Byte type;
    std::uint16_t start, length;
    ByteVector bytes;
  } cases[] = {
      {"a BASIC program keeps its autostart line in the trailer",
       {header(0, "hello", prog, 10, prog - 4), data(kBasicProgram)},
       'B',
       prog,
       static_cast<std::uint16_t>(prog - 4),
       fixtures::concat(kBasicProgram, trailer(10))},
      {"code keeps its load address", {header(3, "game", 300, 32768, 300), data(code)}, 'C', 32768, 300, code},
      {"a number array keeps its name byte",
       {header(1, "nums", 50, 0x8100, 50), data(array)},
       'D',
       0x8100,
       50,
       fixtures::concat(array, ByteVector{0, 0, 0x00, 0x81})},
      {"a character array keeps its name byte",
       {header(2, "text", 50, 0xC200, 50), data(array)},
       'D',
       0xC200,
       50,
       fixtures::concat(array, ByteVector{0, 0, 0x00, 0xC2})},
      {"a headerless block is code at its flag", {Block{0x42, code}}, 'C', 0x42, 300, code},
      {"a headerless data block is code at 255", {data(code)}, 'C', 255, 300, code},
      {"an empty headerless block", {Block{0x07, {}}}, 'C', 7, 0, {}},
  };
  for (const Case& c : cases) {
    TapeFiles files = files_of(c.tape);
    EXPECT_EQ(all(files.warnings), "") << c.what;
    ASSERT_EQ(files.files.size(), 1u) << c.what;
    const DiskFile& f = files.files[0];
    EXPECT_EQ(f.type, c.type) << c.what;
    EXPECT_EQ(f.start, c.start) << c.what;
    EXPECT_EQ(f.length, c.length) << c.what;
    EXPECT_EQ(f.bytes, c.bytes) << c.what;
    EXPECT_EQ(f.sectors, sector_count(c.bytes.size())) << c.what;

    // Back to tape by quorra's rules: the same blocks (a header's second parameter other
    // than the length, which a TR-DOS file does not hold, is named on the way to disk).
    Warnings warnings;
    std::vector<Block> back = fixtures::tap_blocks(tap_from_file(f, ExtractOptions{}, warnings));
    EXPECT_EQ(back, c.tape) << c.what;
    EXPECT_EQ(all(warnings), "") << c.what;
  }
}

TEST(TapeBlocks, NamesAreCutAndWhatCannotBeCarriedIsNamed) {
  const ByteVector code = counting(20, 3);
  struct Case {
    const char* what;
    std::vector<Block> tape;
    std::size_t files;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a long name is cut to 8 characters",
       {header(3, "longername", 20, 30000, 20), data(code)},
       1,
       {"block 1 \"longerna\": the tape name \"longername\" is cut to 8 characters"}},
      {"two names that meet after the cut",
       {header(3, "samename01", 20, 30000, 20), data(code), header(3, "samename02", 20, 30000, 20), data(code)},
       2,
       {"block 1 \"samename\": the tape name \"samename01\" is cut to 8 characters",
        "block 3 \"samename\": the tape name \"samename02\" is cut to 8 characters",
        "block 3: the name \"samename\" of type 'C' is also that of block 1"}},
      {"a header without its data block",
       {header(3, "lonely", 20, 30000, 20)},
       1,
       {"block 1: a header without its data block is carried as a headerless block"}},
      {"a header followed by a block of another flag",
       {header(3, "odd", 20, 30000, 20), Block{0x42, code}},
       2,
       {"block 1: a header without its data block is carried as a headerless block"}},
      {"a data length unlike the header's",
       {header(3, "short", 25, 30000, 20), data(code)},
       1,
       {"block 1 \"short\": the header declares 25 bytes, the data block holds 20; the block's bytes are kept"}},
      {"code at a low address",
       {header(3, "low", 20, 100, 20), data(code)},
       1,
       {"block 1 \"low\": code at 100 (256 or below) comes back from the disk as a headerless block"}},
      {"an unknown tape type",
       {header(7, "seven", 20, 30000, 20), data(code)},
       1,
       {"block 1 \"seven\": tape type 7 is carried as code"}},
      {"a block too long for a TR-DOS file",
       {Block{0xFF, counting(65281)}, Block{0x01, code}},
       1,
       {"block 1: 65281 bytes are more than a TR-DOS file holds (65280); left out"}},
  };
  for (const Case& c : cases) {
    TapeFiles files = files_of(c.tape);
    EXPECT_EQ(files.files.size(), c.files) << c.what;
    EXPECT_EQ(files.warnings, c.warnings) << c.what;
  }
  // Blocks that carry their source numbers (a TZX holds other blocks between them) are
  // named by those numbers.
  Tape numbered({header(3, "samename01", 20, 30000, 20), data(code), data(code)});
  ASSERT_EQ(numbered.blocks.size(), 3u);
  numbered.blocks[0].number = 4;
  numbered.blocks[1].number = 5;
  numbered.blocks[2].number = 9;
  TapeFiles named = files_from_tape(numbered.blocks);
  ASSERT_EQ(named.files.size(), 2u);
  EXPECT_EQ(shown_name(named.files[1]), "block9");
  EXPECT_EQ(named.warnings,
            std::vector<std::string>{"block 4 \"samename\": the tape name \"samename01\" is cut to 8 characters"});

  TapeFiles headerless = files_of({data(code), data(code)});
  ASSERT_EQ(headerless.files.size(), 2u);
  EXPECT_EQ(shown_name(headerless.files[0]), "block1");
  EXPECT_EQ(shown_name(headerless.files[1]), "block2");
  EXPECT_EQ(all(headerless.warnings), "");
}

TEST(TapeBlocks, ATapeGoesToDiskAndBackWhereBothCanHoldIt) {
  const auto prog = static_cast<std::uint16_t>(kBasicProgram.size());
  const std::vector<Block> tape = {
      header(0, "loader", prog, 1, prog),
      data(kBasicProgram),
      Block{0x00, counting(17, 2)},  // a header-sized headerless block with flag 0: code at 0
      header(3, "screen", 6912, 16384, 6912),
      data(counting(6912, 3)),
      header(1, "table", 30, 0x8300, 30),
      data(counting(30, 4)),
      Block{0xFF, counting(1000, 5)},
      header(3, "main", 40000, 24576, 40000),
      data(counting(40000, 6)),
  };
  TapeFiles files = files_of(tape);
  Disk disk = new_disk(kDiskType80x2);
  for (DiskFile& f : files.files) ASSERT_TRUE(add_file(disk, f).ok());
  auto image = write_trd(disk);
  ASSERT_TRUE(image.ok());
  auto read = read_trd(*image);
  ASSERT_TRUE(read.ok());
  Warnings warnings;
  EXPECT_EQ(fixtures::tap_blocks(tap_from_disk(read->disk, ExtractOptions{}, false, warnings)), tape);
  EXPECT_EQ(all(warnings), "");
}

TEST(TapeBlocksOracle, ADiskToOneTapEqualsQuorrasSingleMode) {
  ByteVector gone = name8("gone");
  gone[0] = kDeletedMark;
  std::vector<ImageFile> files = sample_files();
  files.push_back({name8("loader"), 'C', 256, 300, counting(300, 8)});
  files.push_back({gone, 'C', 30000, 100, counting(100, 9)});
  files.push_back({name8("other"), '#', 40, 30, counting(30, 10)});
  files.push_back({name8("nums"), 'D', 0, 50, fixtures::concat(counting(50, 11), trailer(0))});
  const ByteVector image = fixtures::trd_image(files);
  auto disk = read_trd(image);
  ASSERT_TRUE(disk.ok());

  struct Case {
    const char* what;
    std::vector<std::string> switches;
    ExtractOptions options;
  } cases[] = {
      {"default rules", {}, ExtractOptions{}},
      {"no headerless blocks", {"-h"}, ExtractOptions{false, true}},
      {"no autostart", {"-s"}, ExtractOptions{true, false}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("disk.trd", image);
    std::vector<std::string> args = c.switches;
    args.insert(args.end(), {"disk", "out"});
    ProgramRun run = testing::run_program_in(dir, "quorra", args);
    ASSERT_EQ(run.status, 0) << run.out;
    Warnings warnings;
    EXPECT_EQ(tap_from_disk(disk->disk, c.options, true, warnings), dir.read("out.tap")) << c.what;
    EXPECT_EQ(all(warnings), "") << c.what;
  }

  // Without deleted files: quorra's output of the image without the deleted entry.
  std::vector<ImageFile> kept = files;
  kept.erase(kept.begin() + 5);
  TempDir dir;
  dir.write("disk.trd", fixtures::trd_image(kept));
  ProgramRun run = testing::run_program_in(dir, "quorra", {"disk", "out"});
  ASSERT_EQ(run.status, 0) << run.out;
  Warnings warnings;
  EXPECT_EQ(tap_from_disk(disk->disk, ExtractOptions{}, false, warnings), dir.read("out.tap"));
}

TEST(TapeBlocksOracle, ListbasicListsABasicProgramCarriedFromTape) {
  const auto prog = static_cast<std::uint16_t>(kBasicProgram.size());
  TapeFiles files = files_of({header(0, "hello", prog, 10, prog), data(kBasicProgram)});
  Disk disk = new_disk(kDiskType80x2);
  ASSERT_TRUE(add_file(disk, files.files[0]).ok());
  auto image = write_trd(disk);
  ASSERT_TRUE(image.ok());
  auto read = read_trd(*image);
  ASSERT_TRUE(read.ok());
  Warnings warnings;
  TempDir dir;
  dir.write("hello.tap", tap_from_disk(read->disk, ExtractOptions{}, false, warnings));
  ProgramRun listed = testing::run_command_in(dir, {"listbasic", "hello.tap"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "   10 PRINT \"HI\"\n   20 GO TO 10\n");
}

}  // namespace
}  // namespace zx::trdos
