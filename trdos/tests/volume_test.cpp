#include "trdos/volume.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/bytes.h"
#include "testing/program_runner.h"

namespace zx::trdos {
namespace {

using platform::File;

// A volume in a file of a temporary directory; the file is re-read for byte checks.
class VolumeFile {
 public:
  explicit VolumeFile(std::uint64_t base = kTrdImageBase, Byte filler = 0) : base_(base) {
    auto created = File::create_read_write(path());
    if (!created) throw std::runtime_error("cannot create volume file");
    file_ = std::move(*created);
    if (base_ > 0) {
      if (!file_.write_all(ByteVector(static_cast<std::size_t>(base_), filler))) throw std::runtime_error("write");
    }
  }
  std::string path() const { return dir_.file("disk.img"); }
  File& file() { return file_; }
  Volume volume() { return Volume(file_, base_); }
  ByteVector bytes() const { return dir_.read("disk.img"); }
  // The bytes of the volume from its base on.
  ByteVector volume_bytes() const {
    ByteVector all = bytes();
    return ByteVector(all.begin() + static_cast<std::ptrdiff_t>(base_), all.end());
  }
  void make_new(SysInfoForm form = SysInfoForm::full) {
    if (!file_.set_size(base_ + kVolumeSize)) throw std::runtime_error("size");
    if (!volume().format(form)) throw std::runtime_error("format");
  }
  void patch_sys_info(const std::function<void(SysInfo&)>& change) {
    Volume v = volume();
    SysInfo info = *v.read_sys_info();
    change(info);
    if (!v.write_sys_info(info)) throw std::runtime_error("write sys_info");
  }

 private:
  testing::TempDir dir_;
  File file_;
  std::uint64_t base_;
};

FileId code_file(std::string_view name, std::uint16_t length, std::uint16_t start = 0) {
  FileId id;
  id.fname = make_name(name);
  id.type = kTypeCode;
  id.start = start;
  id.length = length;
  return id;
}

using zx::testing::pattern;

ByteVector hex(std::initializer_list<int> values) {
  ByteVector bytes;
  for (int v : values) bytes.push_back(static_cast<Byte>(v));
  return bytes;
}

TEST(NewVolume, HasTheExactBytesOfEitherVariant) {
  // Sector bytes 0xE1 to 0xFF of the system sector after creation.
  const ByteVector nine_spaces = hex({0x00, 0x01, 0x16, 0x00, 0xF0, 0x09, 0x10, 0x00, 0x00,
                                      0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                      0x00, 0x00, 'F', 'r', 'o', 'm', ' ', 'I', 'B', 'M', 0x00, 0x00, 0x00});
  ByteVector eight_spaces = nine_spaces;
  eight_spaces[0xEA - 0xE1] = 0x00;  // wandrel's 24-byte record leaves this byte zero
  struct Case {
    const char* what;
    SysInfoForm form;
    const ByteVector& tail;
  } cases[] = {
      {"31-byte record: nine spaces", SysInfoForm::full, nine_spaces},
      {"24-byte record: a zero, then eight spaces", SysInfoForm::short24, eight_spaces},
  };
  for (const auto& c : cases) {
    VolumeFile disk;
    ASSERT_TRUE(create_trd_image(disk.file(), c.form).ok()) << c.what;
    ByteVector image = disk.bytes();
    ASSERT_EQ(image.size(), 655360u) << c.what;
    ByteVector expected(655360, 0);
    std::copy(c.tail.begin(), c.tail.end(), expected.begin() + 2273);
    EXPECT_EQ(image, expected) << c.what;
    EXPECT_EQ(new_volume_image(c.form), expected) << c.what;

    SysInfo info = *disk.volume().read_sys_info();
    EXPECT_EQ(info.fsec, 0) << c.what;
    EXPECT_EQ(info.ftrk, 1) << c.what;
    EXPECT_EQ(info.space, 2544) << c.what;
    EXPECT_EQ(info.idtrdos, 0x10) << c.what;
    EXPECT_EQ(info.files, 0) << c.what;
  }
}

TEST(NewVolume, FormattingAtAnImageBaseLeavesTheBytesBeforeItAlone) {
  VolumeFile disk(kFdiImageBase, 0xAA);
  disk.make_new(SysInfoForm::full);
  ByteVector all = disk.bytes();
  ASSERT_EQ(all.size(), 19328u + 655360u);
  for (std::size_t i = 0; i < 19328; ++i) ASSERT_EQ(all[i], 0xAA) << i;
  EXPECT_EQ(disk.volume_bytes(), new_volume_image(SysInfoForm::full));
}

TEST(Records, FieldsSitAtTheirOffsets) {
  const ByteVector entry = hex({'G', 'A', 'M', 'E', ' ', ' ', ' ', ' ', 'B', 0x34, 0x12, 0x78, 0x56, 0x09, 0x0E, 0x21});
  DirEntry e = decode_entry(entry);
  EXPECT_EQ(e.d.fname, make_name("GAME"));
  EXPECT_EQ(e.d.type, 'B');
  EXPECT_EQ(e.d.start, 0x1234);
  EXPECT_EQ(e.d.length, 0x5678);
  EXPECT_EQ(e.sex, 9);
  EXPECT_EQ(e.sec, 14);
  EXPECT_EQ(e.trk, 0x21);
  auto encoded = encode_entry(e);
  EXPECT_EQ(ByteVector(encoded.begin(), encoded.end()), entry);

  ByteVector sector(256, 0);
  const ByteVector info = hex({0x05, 0x07, 0x19, 0x03, 0x34, 0x12, 0x10, 0x00, 0x00, ' ', ' ', ' ', ' ', ' ', ' ',
                               ' ', ' ', ' ', 0x00, 0x02, 'L', 'A', 'B', 'E', 'L', '1', '2', '3', 0x00, 0x00, 0x00});
  std::copy(info.begin(), info.end(), sector.begin() + 0xE1);
  SysInfo s = sys_info_of_system_sector(sector);
  EXPECT_EQ(s.fsec, 5);
  EXPECT_EQ(s.ftrk, 7);
  EXPECT_EQ(s.sides, 0x19);
  EXPECT_EQ(s.files, 3);
  EXPECT_EQ(s.space, 0x1234);
  EXPECT_EQ(s.idtrdos, 0x10);
  EXPECT_EQ(s.delfiles, 2);
  EXPECT_EQ(std::string(s.label.begin(), s.label.end()), "LABEL123");
  auto again = encode_sys_info(s);
  EXPECT_EQ(ByteVector(again.begin(), again.end()), info);
}

TEST(Records, EntryStateComesFromTheFirstNameByte) {
  DirEntry e;
  e.d.fname = make_name("", 0);
  EXPECT_EQ(entry_state(e), EntryState::end_of_catalogue);
  e.d.fname[0] = 0x01;
  EXPECT_EQ(entry_state(e), EntryState::deleted);
  e.d.fname[0] = 0x02;
  EXPECT_EQ(entry_state(e), EntryState::file);
}

TEST(Geometry, DiskTypeCodeGivesCylindersAndSides) {
  struct Case {
    Byte code;
    int cylinders, sides;
    std::size_t image_size;
  } cases[] = {
      {0x16, 80, 2, 655360}, {0x17, 40, 2, 327680}, {0x18, 80, 1, 327680}, {0x19, 40, 1, 163840}};
  for (const auto& c : cases) {
    DiskGeometry g = geometry_of(c.code);
    EXPECT_EQ(g.cylinders, c.cylinders) << int(c.code);
    EXPECT_EQ(g.sides, c.sides) << int(c.code);
    EXPECT_EQ(g.image_size(), c.image_size) << int(c.code);
  }
}

TEST(AddFile, FilesFollowEachOtherAcrossTrackBoundaries) {
  VolumeFile disk;
  disk.make_new();
  Volume v = disk.volume();
  // 14 sectors, then 3 more that spill into the next track.
  const ByteVector first = pattern(14 * 256, 1);
  const ByteVector second = pattern(3 * 256 - 10, 50);
  auto a = v.add_file(code_file("first", 14 * 256), first);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->slot, 0u);
  EXPECT_EQ(a->entry.sec, 0);
  EXPECT_EQ(a->entry.trk, 1);
  EXPECT_EQ(a->entry.sex, 14);

  auto b = v.add_file(code_file("second", static_cast<std::uint16_t>(second.size())), second);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->slot, 1u);
  EXPECT_EQ(b->entry.sec, 14);
  EXPECT_EQ(b->entry.trk, 1);
  EXPECT_EQ(b->entry.sex, 3);

  SysInfo info = *v.read_sys_info();
  EXPECT_EQ(info.fsec, 1);
  EXPECT_EQ(info.ftrk, 2);
  EXPECT_EQ(info.space, 2544 - 17);
  EXPECT_EQ(info.files, 2);

  ByteVector image = disk.bytes();
  const std::size_t second_at = 1 * 4096 + 14 * 256;
  EXPECT_TRUE(std::equal(first.begin(), first.end(), image.begin() + 4096));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), image.begin() + second_at));
  for (std::size_t i = second_at + second.size(); i < second_at + 3 * 256; ++i) ASSERT_EQ(image[i], 0) << i;

  auto stored = v.read_entry(1);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->d.fname, make_name("second"));
  EXPECT_EQ(stored->d.length, second.size());
}

TEST(AddFile, LastSectorTakesTheSourceBytesThatFollowTheFile) {
  VolumeFile disk;
  disk.make_new();
  const ByteVector source = pattern(300, 9);  // a file of 100 bytes; its sector gets 256 of them
  ASSERT_TRUE(disk.volume().add_file(code_file("x", 100), source).ok());
  ByteVector image = disk.bytes();
  EXPECT_TRUE(std::equal(source.begin(), source.begin() + 256, image.begin() + 4096));
  EXPECT_EQ(image[4096 + 256], 0);
}

TEST(AddFile, EmptyFileTakesNoSectorAndMovesNothing) {
  VolumeFile disk;
  disk.make_new();
  Volume v = disk.volume();
  ASSERT_TRUE(v.add_file(code_file("a", 300), pattern(300, 1)).ok());
  auto empty = v.add_file(code_file("empty", 0), {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->entry.sex, 0);
  EXPECT_EQ(empty->entry.sec, 2);
  EXPECT_EQ(empty->entry.trk, 1);
  SysInfo info = *v.read_sys_info();
  EXPECT_EQ(info.fsec, 2);
  EXPECT_EQ(info.ftrk, 1);
  EXPECT_EQ(info.space, 2542);
  EXPECT_EQ(info.files, 2);
}

TEST(AddFile, ExactlyTheFreeSpaceFitsAndOneSectorMoreIsRefused) {
  struct Case {
    const char* what;
    std::uint16_t length;
    bool fits;
  } cases[] = {
      {"three sectors into three free", 3 * 256, true},
      {"one byte into the fourth sector", 3 * 256 + 1, false},
  };
  for (const auto& c : cases) {
    VolumeFile disk;
    disk.make_new();
    disk.patch_sys_info([](SysInfo& s) { s.space = 3; });
    ByteVector before = disk.bytes();
    auto added = disk.volume().add_file(code_file("f", c.length), pattern(c.length, 3));
    ASSERT_EQ(added.ok(), c.fits) << c.what;
    if (c.fits) {
      EXPECT_EQ(disk.volume().read_sys_info()->space, 0) << c.what;
    } else {
      EXPECT_EQ(added.error().error, AddError::disk_full) << c.what;
      EXPECT_EQ(disk.bytes(), before) << c.what;
    }
  }
}

TEST(AddFile, LongestFileFitsAndOneByteMoreIsTooLong) {
  VolumeFile disk;
  disk.make_new();
  Volume v = disk.volume();
  ByteVector before = disk.bytes();
  auto too_long = v.add_file(code_file("big", 65281), pattern(65281, 1));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().error, AddError::too_long);
  EXPECT_EQ(disk.bytes(), before);

  auto longest = v.add_file(code_file("big", 65280), pattern(65280, 1));
  ASSERT_TRUE(longest.ok());
  EXPECT_EQ(longest->entry.sex, 255);
  SysInfo info = *v.read_sys_info();
  EXPECT_EQ(info.ftrk, 1 + 15);
  EXPECT_EQ(info.fsec, 15);
  EXPECT_EQ(info.space, 2544 - 255);
}

TEST(AddFile, The129thFileIsRefusedWhateverTheSpace) {
  VolumeFile disk;
  disk.make_new();
  Volume v = disk.volume();
  for (int n = 0; n < 128; ++n) {
    auto added = v.add_file(code_file("f" + std::to_string(n), 1), ByteVector{Byte(n)});
    ASSERT_TRUE(added.ok()) << n;
    ASSERT_EQ(added->slot, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(v.read_sys_info()->files, 128);
  ByteVector before = disk.bytes();
  auto refused = v.add_file(code_file("one more", 1), ByteVector{1});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().error, AddError::catalogue_full);
  EXPECT_EQ(disk.bytes(), before);
}

TEST(AddFile, FullCatalogueIsFullEvenWhenFilesSaysOtherwise) {
  VolumeFile disk;
  disk.make_new();
  Volume v = disk.volume();
  for (int n = 0; n < 128; ++n) ASSERT_TRUE(v.add_file(code_file("f", 0), {}).ok());
  disk.patch_sys_info([](SysInfo& s) { s.files = 5; });
  ByteVector before = disk.bytes();
  auto refused = v.add_file(code_file("g", 10), pattern(10, 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().error, AddError::catalogue_full);
  EXPECT_EQ(disk.bytes(), before);  // nothing went into the system sector
}

TEST(AddFile, FreePositionThatWouldWrapPastTrack255IsRefused) {
  VolumeFile disk;
  disk.make_new();
  disk.patch_sys_info([](SysInfo& s) {
    s.ftrk = 255;
    s.fsec = 14;
    s.space = 60000;
  });
  ByteVector before = disk.bytes();
  Volume v = disk.volume();
  auto refused = v.add_file(code_file("wrap", 512), pattern(512, 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().error, AddError::disk_full);
  EXPECT_EQ(disk.bytes(), before);
  auto last = v.add_file(code_file("last", 256), pattern(256, 1));  // ends at track 255 sector 15
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(v.read_sys_info()->fsec, 15);
}

TEST(AddFile, SameNameAndTypeReplacementMarksTheOldEntryDeleted) {
  struct Case {
    const char* what;
    bool replace;
    Byte second_type;
    Byte first_byte_after;
    std::size_t replaced;
    Byte delfiles;
  } cases[] = {
      {"same name and type replaced", true, kTypeCode, kDeletedMark, 1, 1},
      {"other type kept", true, kTypeBasic, 'g', 0, 0},
      {"no replacement asked", false, kTypeCode, 'g', 0, 0},
  };
  for (const auto& c : cases) {
    VolumeFile disk;
    disk.make_new();
    Volume v = disk.volume();
    AddOptions options;
    options.replace_same_name = c.replace;
    FileId id = code_file("game.bin", 300);
    ASSERT_TRUE(v.add_file(id, pattern(300, 1), options).ok()) << c.what;
    id.type = c.second_type;
    auto second = v.add_file(id, pattern(300, 2), options);
    ASSERT_TRUE(second.ok()) << c.what;
    EXPECT_EQ(second->replaced, c.replaced) << c.what;
    EXPECT_EQ(second->slot, 1u) << c.what;
    EXPECT_EQ(second->entry.sec, 2) << c.what;

    SysInfo info = *v.read_sys_info();
    EXPECT_EQ(info.files, 2) << c.what;
    EXPECT_EQ(info.delfiles, c.delfiles) << c.what;
    EXPECT_EQ(info.space, 2544 - 4) << c.what;  // the old sectors stay taken
    EXPECT_EQ(v.read_entry(0)->d.fname[0], c.first_byte_after) << c.what;
    EXPECT_EQ(v.read_entry(1)->d.fname[0], 'g') << c.what;
  }
}

TEST(AddFile, ShortFormWritesOnlyTheFirst24Bytes) {
  VolumeFile disk;
  disk.make_new(SysInfoForm::short24);
  // Something in the last seven bytes that a 24-byte writer must leave alone.
  const ByteVector marker = hex({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
  ASSERT_TRUE(disk.volume().write_at(2273 + 24, marker).ok());
  AddOptions options;
  options.form = SysInfoForm::short24;
  ASSERT_TRUE(disk.volume().add_file(code_file("01", 17), pattern(17, 1), options).ok());
  ByteVector image = disk.bytes();
  EXPECT_TRUE(std::equal(marker.begin(), marker.end(), image.begin() + 2273 + 24));
  EXPECT_EQ(image[2273 + 3], 1);  // files
}

TEST(Reading, ShortFileReadsAsZeroUnlessExactnessIsAsked) {
  VolumeFile disk;  // an empty file
  Volume v = disk.volume();
  auto info = v.read_sys_info();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->idtrdos, 0);
  EXPECT_EQ(info->space, 0);

  ASSERT_TRUE(v.write_at(0, ByteVector{1, 2, 3}).ok());
  std::array<Byte, 5> five{9, 9, 9, 9, 9};
  auto got = v.read_at(1, five);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 2u);
  EXPECT_EQ(ByteVector(five.begin(), five.end()), hex({2, 3, 0, 0, 0}));
  auto exact = v.read_exact_at(1, five);
  ASSERT_FALSE(exact.ok());
  EXPECT_EQ(exact.error().code, platform::kReadPastEnd);
}

TEST(Reading, OffsetsCountFromTheImageBase) {
  VolumeFile disk(kFdiImageBase);
  disk.make_new();
  Volume v = disk.volume();
  EXPECT_EQ(Volume::sector_offset(8, 0), 2048u);
  EXPECT_EQ(Volume::sector_offset(15, 255), 255u * 4096 + 15 * 256);

  ASSERT_TRUE(v.add_file(code_file("game.bin", 300), pattern(300, 4)).ok());
  ByteVector all = disk.bytes();
  EXPECT_EQ(all[19328 + 0], 'g');                     // entry 0 at the base
  EXPECT_EQ(all[19328 + 4096], pattern(1, 4)[0]);      // data at track 1
  EXPECT_EQ(all[19328 + 2273 + kSysFilesOffset], 1);  // files
}

}  // namespace
}  // namespace zx::trdos
