// What a conversion between disks and tapes keeps and what it names: each row a small
// fixture built here, with the bytes that come out and the warning (or none) that goes
// with them. Disks read from an image keep every sector; the catalogue edits change
// only the bytes TR-DOS changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tape/tape_blocks.h"
#include "trdos/disk_files.h"
#include "trdos/tests/fixtures.h"

namespace zx::trdos {
namespace {

using fixtures::Block;
using fixtures::counting;
using fixtures::ImageFile;
using fixtures::name8;
using fixtures::trailer;
using ::testing::HasSubstr;

std::string joined(const Warnings& warnings) {
  std::string text;
  for (const std::string& w : warnings) text += w + "\n";
  return text;
}

DiskFile disk_file(std::string_view name, Byte type, std::uint16_t start, std::uint16_t length, Byte sectors,
                   ByteVector bytes) {
  DiskFile f;
  f.name = make_name(name);
  f.type = type;
  f.start = start;
  f.length = length;
  f.sectors = sectors;
  f.bytes = std::move(bytes);
  return f;
}

ByteVector header_bytes(Byte type, std::string_view name, std::uint16_t length, std::uint16_t param1,
                        std::uint16_t param2) {
  ByteVector name10(10, ' ');
  std::copy(name.begin(), name.end(), name10.begin());
  return fixtures::header_body(type, name10, length, param1, param2);
}

// ---- Disk to tape -----------------------------------------------------------------

struct ToTapeRow {
  const char* what;
  DiskFile file;
  std::vector<Block> blocks;  // flag and body of each block, its checksum right
  const char* warning;            // nullptr: none
};

std::vector<ToTapeRow> to_tape_rows() {
  const ByteVector program{0x00, 0x0A, 0x02, 0x00, 0xF5, 0x0D};  // 10 PRINT
  ByteVector basic_and_code = fixtures::concat(program, trailer(10));
  basic_and_code.resize(512, 0x5A);  // machine code appended inside the file's sectors
  return {
      {"a code file keeps its data and says nothing", disk_file("code", 'C', 32768, 3, 1, {1, 2, 3}),
       {{0x00, header_bytes(3, "code", 3, 32768, 3)}, {0xFF, {1, 2, 3}}},
       nullptr},
      {"a length-0 file of three sectors names the 768 bytes dropped", disk_file("empty", 'C', 32768, 0, 3, counting(768)),
       {{0x00, header_bytes(3, "empty", 0, 32768, 0)}, {0xFF, {}}},
       "file \"empty\": 768 bytes in 3 sectors after its 0 bytes of data are dropped"},
      {"a BASIC loader with code appended names the sector past its trailer",
       disk_file("loader", 'B', 6, 6, 2, basic_and_code),
       {{0x00, header_bytes(0, "loader", 6, 10, 6)}, {0xFF, program}},
       "file \"loader\": 256 bytes in 1 sectors after its 6 bytes of data are dropped"},
      {"a type letter a tape has no field for is named", disk_file("music", 'M', 40000, 2, 1, {7, 8}),
       {{0x00, header_bytes(3, "music", 2, 40000, 2)}, {0xFF, {7, 8}}},
       "file \"music\": the type letter 'M' (0x4D) is lost"},
      {"a stream file goes as code without a word", disk_file("stream", '#', 0, 2, 1, {7, 8}),
       {{0x00, header_bytes(3, "stream", 2, 0, 2)}, {0xFF, {7, 8}}},
       nullptr},
      {"an array without a trailer word takes its type and name from the start field",
       disk_file("chars", 'D', 0xC100, 3, 1, {'a', 'b', 'c'}),
       {{0x00, header_bytes(2, "chars", 3, 0xC100, 3)}, {0xFF, {'a', 'b', 'c'}}},
       nullptr},
      {"an array's trailer word decides when it is there, as the classic extractor reads it",
       disk_file("nums", 'D', 0xC100, 1, 1, {9, 0, 0, 0x00, 0x81}),
       {{0x00, header_bytes(1, "nums", 1, 0x8100, 1)}, {0xFF, {9}}},
       nullptr},
  };
}

TEST(DiskToTape, KeepsWhatATapeHoldsAndNamesTheRest) {
  for (const ToTapeRow& row : to_tape_rows()) {
    Warnings warnings;
    EXPECT_EQ(fixtures::tap_blocks(tap_from_file(row.file, ExtractOptions{}, warnings)), row.blocks) << row.what;
    if (row.warning == nullptr) {
      EXPECT_TRUE(warnings.empty()) << row.what << ": " << joined(warnings);
    } else {
      EXPECT_THAT(joined(warnings), HasSubstr(row.warning)) << row.what;
    }
  }
}

// ---- Tape to disk -----------------------------------------------------------------

struct ToDiskRow {
  const char* what;
  ByteVector tap;            // a TAP file
  DiskFile file;             // the one file it becomes (sectors and bytes checked)
  const char* warning;       // nullptr: none
};

ByteVector tap_of(std::initializer_list<ByteVector> blocks) {
  ByteVector out;
  for (const ByteVector& b : blocks) append_bytes(out, b);
  return out;
}

std::vector<ToDiskRow> to_disk_rows() {
  const ByteVector program{0x00, 0x0A, 0x02, 0x00, 0xF5, 0x0D};
  ByteVector bad_block = fixtures::tap_block(0xFF, {1, 2, 3});
  bad_block.back() ^= 0x55;
  const ByteVector big_array = counting(65280);
  return {
      {"a program that starts at line 10 keeps it in its trailer",
       tap_of({fixtures::tap_block(0x00, header_bytes(0, "run", 6, 10, 6)), fixtures::tap_block(0xFF, program)}),
       disk_file("run", 'B', 6, 6, 1, fixtures::concat(program, trailer(10))), nullptr},
      {"a program that starts at line 0 loses it, with a word",
       tap_of({fixtures::tap_block(0x00, header_bytes(0, "run0", 6, 0, 6)), fixtures::tap_block(0xFF, program)}),
       disk_file("run0", 'B', 6, 6, 1, fixtures::concat(program, trailer(0))),
       "block 1 \"run0\": the autostart at line 0 is lost"},
      {"a block with a wrong checksum is carried and named", bad_block,
       disk_file("block1", 'C', 0xFF, 3, 1, {1, 2, 3}), "block 1: its checksum is wrong and is lost"},
      {"a one-byte block is carried and named", ByteVector{0x01, 0x00, 0x42},
       disk_file("block1", 'C', 0x42, 0, 0, {}), "block 1: a flag without a checksum"},
      {"a code header's second parameter has no field on disk and is named",
       tap_of({fixtures::tap_block(0x00, header_bytes(3, "code", 3, 32768, 32768)), fixtures::tap_block(0xFF, {1, 2, 3})}),
       disk_file("code", 'C', 32768, 3, 1, {1, 2, 3}),
       "block 1 \"code\": the second parameter 32768 of its header cannot be kept on disk (the catalogue has no "
       "field for it); it comes back as 3"},
      {"a program's no-autostart value other than 32768 becomes TR-DOS's none, with a word",
       tap_of({fixtures::tap_block(0x00, header_bytes(0, "quiet", 6, 32846, 6)), fixtures::tap_block(0xFF, program)}),
       disk_file("quiet", 'B', 6, 6, 1, fixtures::concat(program, trailer(0))),
       "block 1 \"quiet\": the first parameter 32846 of its header (no autostart) is kept on disk as TR-DOS's mark "
       "for none; it comes back as 32768"},
      {"a program without autostart keeps TR-DOS's own mark for none",
       tap_of({fixtures::tap_block(0x00, header_bytes(0, "none", 6, 32768, 6)), fixtures::tap_block(0xFF, program)}),
       disk_file("none", 'B', 6, 6, 1, fixtures::concat(program, trailer(0))), nullptr},
      {"a number array whose name byte is a character array's comes back as one, with a word",
       tap_of({fixtures::tap_block(0x00, header_bytes(1, "odd", 3, 0xC100, 3)), fixtures::tap_block(0xFF, {4, 5, 6})}),
       disk_file("odd", 'D', 0xC100, 3, 1, ByteVector{4, 5, 6, 0, 0, 0x00, 0xC1}),
       "block 1 \"odd\": the header's type 1 (number array) cannot be kept on disk, where an array's type follows "
       "its name byte; it comes back as 2 (character array)"},
      {"an array whose first parameter is 0 comes back with none, with a word",
       tap_of({fixtures::tap_block(0x00, header_bytes(1, "zero", 3, 0, 3)), fixtures::tap_block(0xFF, {4, 5, 6})}),
       disk_file("zero", 'D', 0, 3, 1, ByteVector{4, 5, 6, 0, 0, 0, 0}),
       "block 1 \"zero\": the first parameter 0 of its header cannot be kept on disk; it comes back as 32768"},
      {"an array that fills 255 sectors keeps its name in the start field only",
       tap_of({fixtures::tap_block(0x00, header_bytes(1, "big", 65280, 0x8100, 65280)),
               fixtures::tap_block(0xFF, big_array)}),
       disk_file("big", 'D', 0x8100, 65280, 255, big_array), "no room for the 4-byte trailer"},
  };
}

TEST(TapeToDisk, KeepsWhatADiskHoldsAndNamesTheRest) {
  for (const ToDiskRow& row : to_disk_rows()) {
    auto read = tape::read_tap_blocks(row.tap);
    ASSERT_TRUE(read.ok()) << row.what;
    EXPECT_TRUE(read->warnings.empty()) << row.what;
    TapeFiles files = files_from_tape(read->blocks);
    ASSERT_EQ(files.files.size(), 1u) << row.what << ": " << joined(files.warnings);
    const DiskFile& f = files.files[0];
    EXPECT_EQ(f.name, row.file.name) << row.what;
    EXPECT_EQ(f.type, row.file.type) << row.what;
    EXPECT_EQ(f.start, row.file.start) << row.what;
    EXPECT_EQ(f.length, row.file.length) << row.what;
    EXPECT_EQ(f.sectors, row.file.sectors) << row.what;
    EXPECT_TRUE(f.bytes == row.file.bytes) << row.what;
    if (row.warning == nullptr) {
      EXPECT_TRUE(files.warnings.empty()) << row.what << ": " << joined(files.warnings);
    } else {
      EXPECT_THAT(joined(files.warnings), HasSubstr(row.warning)) << row.what;
    }
  }
}

// A tape whose headers the disk holds whole goes to disk and back byte for byte, and
// one whose header fields it cannot hold says so on the way there.
TEST(TapeToDisk, WhatADiskHoldsComesBackAsTheSameTape) {
  const ByteVector program{0x00, 0x0A, 0x02, 0x00, 0xF5, 0x0D};
  struct Row {
    const char* what;
    ByteVector tap;
    bool warned;
  };
  const std::vector<Row> rows{
      {"code whose second parameter is its length",
       tap_of({fixtures::tap_block(0x00, header_bytes(3, "code", 3, 40000, 3)), fixtures::tap_block(0xFF, {1, 2, 3})}),
       false},
      {"a program that starts by itself",
       tap_of({fixtures::tap_block(0x00, header_bytes(0, "prog", 6, 9999, 6)), fixtures::tap_block(0xFF, program)}),
       false},
      {"a program without autostart",
       tap_of({fixtures::tap_block(0x00, header_bytes(0, "none", 6, 32768, 6)), fixtures::tap_block(0xFF, program)}),
       false},
      {"a program with a no-autostart value of its own",
       tap_of({fixtures::tap_block(0x00, header_bytes(0, "prog", 6, 65535, 6)), fixtures::tap_block(0xFF, program)}),
       true},
      {"a character array",
       tap_of({fixtures::tap_block(0x00, header_bytes(2, "text", 2, 0xC300, 2)), fixtures::tap_block(0xFF, {7, 8})}),
       false},
      {"code saved with the usual second parameter",
       tap_of({fixtures::tap_block(0x00, header_bytes(3, "game", 3, 40000, 32768)), fixtures::tap_block(0xFF, {1, 2, 3})}),
       true},
      {"code with a second parameter left over in memory",
       tap_of({fixtures::tap_block(0x00, header_bytes(3, "junk", 3, 40000, 58853)), fixtures::tap_block(0xFF, {1, 2, 3})}),
       true},
  };
  for (const Row& row : rows) {
    auto read = tape::read_tap_blocks(row.tap);
    ASSERT_TRUE(read.ok()) << row.what;
    TapeFiles files = files_from_tape(read->blocks);
    ASSERT_EQ(files.files.size(), 1u) << row.what;
    Disk disk = new_disk(kDiskType80x2);
    disk.files = files.files;
    Warnings back_warnings;
    const ByteVector back = tap_from_disk(disk, ExtractOptions{}, false, back_warnings);
    EXPECT_TRUE(back_warnings.empty()) << row.what << ": " << joined(back_warnings);
    EXPECT_EQ(!files.warnings.empty(), row.warned) << row.what << ": " << joined(files.warnings);
    EXPECT_EQ(back == row.tap, !row.warned) << row.what;
  }
}

TEST(TapeToDisk, AFullSizeArrayComesBackAsTheSameTapeFile) {
  const ByteVector data = counting(65280);
  const ByteVector tap = tap_of({fixtures::tap_block(0x00, header_bytes(2, "big", 65280, 0xC300, 65280)),
                                 fixtures::tap_block(0xFF, data)});
  auto read = tape::read_tap_blocks(tap);
  ASSERT_TRUE(read.ok());
  TapeFiles files = files_from_tape(read->blocks);
  ASSERT_EQ(files.files.size(), 1u);
  Warnings back_warnings;
  EXPECT_TRUE(tap_from_file(files.files[0], ExtractOptions{}, back_warnings) == tap);
  EXPECT_TRUE(back_warnings.empty()) << joined(back_warnings);
}

// ---- Disk to disk and the catalogue edits -------------------------------------------

// A disk as real ones are: data in free sectors and between the files, a catalogue
// whose tail after the end mark is not zero, and bytes in the system sector's spare room.
ByteVector lived_in_image() {
  ByteVector image = fixtures::trd_image({{name8("loader"), 'C', 24000, 300, counting(300, 3)},
                                          {name8("game"), 'C', 32768, 1000, counting(1000, 5)}});
  // Old bytes after the end mark (entry 2), each entry's first byte free.
  for (std::size_t i = 16 * 3; i < 16 * 6; ++i) image[i] = i % 16 == 0 ? 0 : static_cast<Byte>(i);
  for (std::size_t i = 2048; i < 2048 + 200; ++i) image[i] = 0xE5;                     // spare system bytes
  for (std::size_t i = 3000; i < 4096; ++i) image[i] = 0x11;                          // sectors 9-15
  for (std::size_t i = 300000; i < 300000 + 5000; ++i) image[i] = 0x77;               // free sectors
  return image;
}

// The offsets where two images differ.
std::vector<std::size_t> differences(const ByteVector& a, const ByteVector& b) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) out.push_back(i);
  }
  return out;
}

TEST(DiskToDisk, ATrdImageIsWrittenAgainByteForByte) {
  const ByteVector image = lived_in_image();
  auto read = read_trd(image);
  ASSERT_TRUE(read);
  auto written = write_trd(read->disk);
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written == image);
}

TEST(DiskToDisk, AnImageWithBytesAfterTheDiskKeepsThem) {
  ByteVector image = lived_in_image();
  image.resize(image.size() + 10, 0x33);
  auto read = read_trd(image);
  ASSERT_TRUE(read);
  auto written = write_trd(read->disk);
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written == image);
}

struct EditRow {
  const char* what;
  void (*edit)(Disk&);
  std::vector<std::size_t> changed;  // every offset that may differ from the image
};

void remove_game(Disk& disk) { remove_file(disk, find_files(disk, "game").front()); }
void add_note(Disk& disk) { ASSERT_TRUE(add_file(disk, make_code_file("note", 40000, ByteVector(300, 0xAB)))); }

std::vector<std::size_t> offsets(std::initializer_list<std::pair<std::size_t, std::size_t>> ranges) {
  std::vector<std::size_t> out;
  for (auto [from, count] : ranges)
    for (std::size_t i = from; i < from + count; ++i) out.push_back(i);
  return out;
}

TEST(CatalogueEditsInPlace, ChangeOnlyTheBytesTrdosChanges) {
  const ByteVector image = lived_in_image();
  // loader takes sectors 16-17, game 18-21: the new file goes to 22 (track 1 sector 6).
  const std::vector<EditRow> rows = {
      {"remove marks the entry and counts it in the system sector", remove_game,
       offsets({{16, 1}, {2273 + 19, 1}})},
      {"add writes the entry, the file's sectors and the system sector's counts", add_note,
       offsets({{32, 16}, {22 * 256, 512}, {2273, 2}, {2273 + 3, 1}, {2273 + 4, 2}})},
  };
  for (const EditRow& row : rows) {
    auto read = read_trd(image);
    ASSERT_TRUE(read);
    row.edit(read->disk);
    auto written = write_trd(read->disk);
    ASSERT_TRUE(written) << row.what;
    for (std::size_t at : differences(*written, image)) {
      EXPECT_TRUE(std::find(row.changed.begin(), row.changed.end(), at) != row.changed.end())
          << row.what << ": byte " << at << " changed";
    }
    EXPECT_EQ(recognise_trd(*written).sureness, Sureness::certain) << row.what << ": " << recognise_trd(*written).reason;
  }
}

TEST(CatalogueEditsInPlace, AddedFileLandsWhereTheSystemSectorSaysAndReadsBack) {
  auto read = read_trd(lived_in_image());
  ASSERT_TRUE(read);
  ASSERT_TRUE(add_file(read->disk, make_code_file("note", 40000, ByteVector(300, 0xAB))));
  auto written = write_trd(read->disk);
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)[2273], 8);  // first free: track 1 sector 8
  EXPECT_EQ((*written)[2274], 1);
  EXPECT_EQ((*written)[2276], 3);
  EXPECT_EQ(get_le16(*written, 2277), 2560 - 24);
  auto again = read_trd(*written);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->disk.files.size(), 3u);
  EXPECT_EQ(again->disk.files[2].place.track, 1);
  EXPECT_EQ(again->disk.files[2].place.sector, 6);
  EXPECT_TRUE(data_bytes(again->disk.files[2]) == ByteVector(300, 0xAB));
}

TEST(CatalogueEditsInPlace, CompactMovesFilesDownAndKeepsTrackZerosOtherBytes) {
  const ByteVector image = lived_in_image();
  auto read = read_trd(image);
  ASSERT_TRUE(read);
  remove_file(read->disk, 0);
  EXPECT_EQ(compact(read->disk), 1u);
  auto written = write_trd(read->disk);
  ASSERT_TRUE(written);
  auto again = read_trd(*written);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->disk.files.size(), 1u);
  EXPECT_EQ(again->disk.files[0].place.sector, 0);
  EXPECT_TRUE(data_bytes(again->disk.files[0]) == counting(1000, 5));
  EXPECT_EQ((*written)[16], 0);  // the freed slot is free
  for (std::size_t i = 2048; i < 2048 + 200; ++i) ASSERT_EQ((*written)[i], 0xE5) << i;
  for (std::size_t i = 300000; i < 300000 + 5000; ++i) ASSERT_EQ((*written)[i], 0x77) << i;
  EXPECT_EQ(recognise_trd(*written).sureness, Sureness::certain) << recognise_trd(*written).reason;
}

TEST(CatalogueEditsInPlace, ADiskWhoseFilesNoLongerMatchItsVolumeIsLaidOutAgain) {
  auto read = read_trd(lived_in_image());
  ASSERT_TRUE(read);
  read->disk.files[1].bytes[0] ^= 0xFF;  // changed outside the edits
  EXPECT_FALSE(volume_matches(read->disk));
  auto written = write_trd(read->disk);
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)[300000], 0);  // laid out from the files alone
  auto again = read_trd(*written);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->disk.files[1].bytes[0], read->disk.files[1].bytes[0]);
}

TEST(DiskToScl, NamesTheBytesOnlyAnImageHolds) {
  auto read = read_trd(lived_in_image());
  ASSERT_TRUE(read);
  auto scl = write_scl(read->disk);
  ASSERT_TRUE(scl);
  EXPECT_THAT(joined(scl->warnings), HasSubstr("nonzero bytes outside the files"));
  EXPECT_THAT(joined(scl->warnings), HasSubstr("the disk label is left out"));

  auto clean = read_trd(fixtures::trd_image({{name8("a"), 'C', 1, 5, counting(5)}}));
  ASSERT_TRUE(clean);
  auto clean_scl = write_scl(clean->disk);
  ASSERT_TRUE(clean_scl);
  EXPECT_THAT(joined(clean_scl->warnings), ::testing::Not(HasSubstr("nonzero bytes")));
}

}  // namespace
}  // namespace zx::trdos
