// wandrel, run as a program: tape blocks into new and existing TRD images, the name
// counter, the wildcard search, full catalogues and disks, blocks that cannot be
// stored, every error, and the way back through quorra.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/program_runner.h"
#include "trdos/tests/fixtures.h"

namespace zx::trdos {
namespace {

using fixtures::Block;
using fixtures::counting;
using fixtures::header_body;
using fixtures::tap_block;
using fixtures::tap_blocks;
using testing::ProgramRun;
using testing::TempDir;

const std::string kBanner = "\nwandrel 1996 - TAP blocks into a TRD disk image - zxferry\n\n";
const std::string kUsage = "Usage:  wandrel <trd_file> <tape_file>\n\n";
const std::string kCreating = "Creating new trd-file...\n";
const std::string kNoRoom = "Not enough disk space on trd-disk.\n";

struct Entry {
  std::string name;
  Byte type = 0;
  std::uint16_t start = 0, length = 0;
  Byte sex = 0, sec = 0, trk = 0;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "{" << e.name << " " << e.type << " " << e.start << " " << e.length << " " << int(e.sex) << " "
             << int(e.sec) << " " << int(e.trk) << "}";
}

Entry entry_at(const ByteVector& image, std::size_t n) {
  const std::size_t at = 16 * n;
  Entry e;
  e.name.assign(image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + 8));
  e.type = image[at + 8];
  e.start = get_le16(image, at + 9);
  e.length = get_le16(image, at + 11);
  e.sex = image[at + 13];
  e.sec = image[at + 14];
  e.trk = image[at + 15];
  return e;
}

std::string number_name(const std::string& two) { return two + "      "; }

// The image wandrel creates: all zero but the system information.
ByteVector new_image() {
  ByteVector image(655360, 0);
  const ByteVector info{0x00, 0x01, 0x16, 0x00, 0xF0, 0x09, 0x10, 0x00, 0x00, 0x00, ' ', ' ', ' ', ' ', ' ', ' ',
                        ' ',  ' ',  0x00, 0x00, 'F',  'r',  'o',  'm',  ' ',  'I', 'B', 'M', 0x00, 0x00, 0x00};
  std::copy(info.begin(), info.end(), image.begin() + 2273);
  return image;
}

ByteVector tape_of(const std::vector<ByteVector>& blocks) {
  ByteVector tape;
  for (const ByteVector& b : blocks) append_bytes(tape, b);
  return tape;
}

ByteVector empty_blocks(std::size_t count) {
  std::vector<ByteVector> blocks(count, tap_block(0xFF, {}));
  return tape_of(blocks);
}

ProgramRun wandrel_in(const TempDir& dir, const std::vector<std::string>& args) {
  return testing::run_program_in(dir, "wandrel", args);
}

TEST(Wandrel, HeaderAndScreenBlocksBecomeTwoCodeFilesOfANewImage) {
  TempDir dir;
  const ByteVector header = header_body(3, ByteVector{'s', 'c', 'r', 'e', 'e', 'n', ' ', ' ', ' ', ' '}, 6912, 16384, 32768);
  const ByteVector screen = counting(6912, 3);
  const ByteVector tape = tape_of({tap_block(0x00, header), tap_block(0xFF, screen)});
  dir.write("screen.tap", tape);

  ProgramRun run = wandrel_in(dir, {"disk.trd", "screen.tap"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + kCreating + "Copying screen.tap\nDone.\n");

  ByteVector expected = new_image();
  const ByteVector first{'0', '1', ' ', ' ', ' ', ' ', ' ', ' ', 'C', 0, 0, 17, 0, 1, 0, 1};
  const ByteVector second{'0', '2', ' ', ' ', ' ', ' ', ' ', ' ', 'C', 0, 0, 0x00, 0x1B, 27, 1, 1};
  std::copy(first.begin(), first.end(), expected.begin());
  std::copy(second.begin(), second.end(), expected.begin() + 16);
  expected[2273] = 12;                              // fsec
  expected[2274] = 2;                               // ftrk
  expected[2276] = 2;                               // files
  put_le16(expected, 2277, 2544 - 28);              // space
  // Each file's sectors start after its flag byte and run on through the tape file:
  // the header's one sector also holds its checksum and the start of the next block.
  std::copy(tape.begin() + 3, tape.begin() + 3 + 256, expected.begin() + 4096);
  std::copy(screen.begin(), screen.end(), expected.begin() + 4096 + 256);
  EXPECT_EQ(dir.read("disk.trd"), expected);
}

TEST(Wandrel, EmptyTapeLeavesJustTheNewImage) {
  TempDir dir;
  dir.write("empty.tap", ByteVector{});
  ProgramRun run = wandrel_in(dir, {"disk.trd", "empty.tap"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + kCreating + "Copying empty.tap\nDone.\n");
  EXPECT_EQ(dir.read("disk.trd"), new_image());
}

TEST(Wandrel, RepeatedRunsAppendAnotherSetNumberedFrom01) {
  TempDir dir;
  dir.write("t.tap", tape_of({tap_block(0xFF, counting(10, 1)), tap_block(0xFF, counting(300, 2))}));
  ASSERT_EQ(wandrel_in(dir, {"disk.trd", "t.tap"}).status, 0);
  ProgramRun again = wandrel_in(dir, {"disk.trd", "t.tap"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, kBanner + "Copying t.tap\nDone.\n");
  ByteVector image = dir.read("disk.trd");
  EXPECT_EQ(image[2276], 4);
  EXPECT_EQ(entry_at(image, 0), (Entry{number_name("01"), 'C', 0, 10, 1, 0, 1}));
  EXPECT_EQ(entry_at(image, 1), (Entry{number_name("02"), 'C', 0, 300, 2, 1, 1}));
  EXPECT_EQ(entry_at(image, 2), (Entry{number_name("01"), 'C', 0, 10, 1, 3, 1}));
  EXPECT_EQ(entry_at(image, 3), (Entry{number_name("02"), 'C', 0, 300, 2, 4, 1}));
  EXPECT_EQ(get_le16(image, 2277), 2544 - 6);
}

TEST(Wandrel, WildcardCopiesOnlyTheFirstMatch) {
  struct Case {
    const char* what;
    std::string pattern;
    std::string out;
    std::size_t files;
    const char* other_case_tape;  // a tape of 6 blocks beside the four below, or none
  } cases[] = {
      {"first of several in name order, any case", "*.TAP", "Copying a.tap\nDone.\n", 1, nullptr},
      {"pattern with a directory", "tapes/?.tap", "Copying c.tap\nDone.\n", 3, nullptr},
      {"nothing matches", "none*.tap", "Done.\n", 0, nullptr},
      {"a name without wildcards finds its file in another case", "A.TAP", "Copying a.tap\nDone.\n", 1, nullptr},
      {"a name without wildcards takes the file of exactly that name before one that differs in case", "b.tap",
       "Copying b.tap\nDone.\n", 2, "B.TAP"},
      {"the same with a directory", "tapes/c.tap", "Copying c.tap\nDone.\n", 3, "tapes/C.tap"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("b.tap", empty_blocks(2));
    dir.write("a.tap", empty_blocks(1));
    dir.write("tapes/c.tap", empty_blocks(3));
    dir.write("tapes/dd.tap", empty_blocks(4));
    if (c.other_case_tape != nullptr) dir.write(c.other_case_tape, empty_blocks(6));
    ProgramRun run = wandrel_in(dir, {"disk.trd", c.pattern});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, kBanner + kCreating + c.out) << c.what;
    EXPECT_EQ(dir.read("disk.trd")[2276], c.files) << c.what;
  }
}

TEST(Wandrel, CounterGoesOnInCharacterOrderPast99) {
  TempDir dir;
  dir.write("t.tap", empty_blocks(101));
  ProgramRun run = wandrel_in(dir, {"disk.trd", "t.tap"});
  EXPECT_EQ(run.status, 0);
  ByteVector image = dir.read("disk.trd");
  EXPECT_EQ(image[2276], 101);
  struct Case {
    std::size_t entry;
    const char* name;
  } cases[] = {{0, "01"}, {8, "09"}, {9, "10"}, {98, "99"}, {99, ":0"}, {100, ":1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(entry_at(image, c.entry), (Entry{number_name(c.name), 'C', 0, 0, 0, 0, 1})) << c.entry;
  }
}

TEST(Wandrel, FullCatalogueStopsTheCopyWithStatus1) {
  TempDir dir;
  dir.write("t.tap", empty_blocks(130));
  ProgramRun run = wandrel_in(dir, {"disk.trd", "t.tap"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner + kCreating + "Copying t.tap\n" + kNoRoom + "Done.\n");
  ByteVector image = dir.read("disk.trd");
  EXPECT_EQ(image[2276], 128);
  EXPECT_EQ(entry_at(image, 127).name, number_name("<8"));
  for (std::size_t i = 2048; i < 2273; ++i) ASSERT_EQ(image[i], 0) << i;  // system sector untouched
}

TEST(Wandrel, FullDiskKeepsWhatFitAndStopsWithStatus1) {
  TempDir dir;
  ByteVector image = new_image();
  put_le16(image, 2277, 2);  // two free sectors
  dir.write("disk.trd", image);
  dir.write("t.tap", tape_of({tap_block(0xFF, counting(512, 1)), tap_block(0xFF, {7}), tap_block(0xFF, {})}));
  ProgramRun run = wandrel_in(dir, {"disk.trd", "t.tap"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner + "Copying t.tap\n" + kNoRoom + "Done.\n");
  ByteVector after = dir.read("disk.trd");
  EXPECT_EQ(after[2276], 1);
  EXPECT_EQ(get_le16(after, 2277), 0);
  EXPECT_EQ(entry_at(after, 0), (Entry{number_name("01"), 'C', 0, 512, 2, 0, 1}));
  EXPECT_EQ(after[16], 0);  // the later blocks were not copied
}

TEST(Wandrel, BlocksThatCannotBeTrdosFilesAreNotStored) {
  const ByteVector small = counting(10, 1);
  ByteVector truncated = tap_block(0xFF, counting(100, 2));
  truncated.resize(50);
  struct Case {
    const char* what;
    ByteVector tape;
    std::string messages;
    std::vector<Entry> entries;
  } cases[] = {
      {"a block running past the end is not copied",
       tape_of({tap_block(0xFF, small), truncated}),
       "Block 02 runs past the end of the tape file, not copied.\n",
       {{number_name("01"), 'C', 0, 10, 1, 0, 1}}},
      {"a single byte after the last block is a truncated block",
       tape_of({tap_block(0xFF, small), ByteVector{0x05}}),
       "Block 02 runs past the end of the tape file, not copied.\n",
       {{number_name("01"), 'C', 0, 10, 1, 0, 1}}},
      {"a length word below 2 is skipped and the walk goes on",
       tape_of({ByteVector{0x00, 0x00}, ByteVector{0x01, 0x00, 0xFF}, tap_block(0xFF, small)}),
       "Block 01 has no flag and checksum, skipped.\nBlock 02 has no flag and checksum, skipped.\n",
       {{number_name("03"), 'C', 0, 10, 1, 0, 1}}},
      {"a body above 65280 bytes is skipped and the walk goes on",
       tape_of({tap_block(0xFF, counting(65281, 3)), tap_block(0xFF, small)}),
       "Block 01: 65281 bytes are too long for a TR-DOS file, skipped.\n",
       {{number_name("02"), 'C', 0, 10, 1, 0, 1}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("t.tap", c.tape);
    ProgramRun run = wandrel_in(dir, {"disk.trd", "t.tap"});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, kBanner + kCreating + "Copying t.tap\n" + c.messages + "Done.\n") << c.what;
    ByteVector image = dir.read("disk.trd");
    ASSERT_EQ(image[2276], c.entries.size()) << c.what;
    for (std::size_t n = 0; n < c.entries.size(); ++n) EXPECT_EQ(entry_at(image, n), c.entries[n]) << c.what;
  }
}

TEST(Wandrel, LongestBodyFillsAllItsSectors) {
  TempDir dir;
  const ByteVector body = counting(65280, 4);
  dir.write("t.tap", tap_block(0xFF, body));
  ProgramRun run = wandrel_in(dir, {"disk.trd", "t.tap"});
  EXPECT_EQ(run.status, 0) << run.out;
  ByteVector image = dir.read("disk.trd");
  EXPECT_EQ(entry_at(image, 0), (Entry{number_name("01"), 'C', 0, 65280, 255, 0, 1}));
  EXPECT_TRUE(std::equal(body.begin(), body.end(), image.begin() + 4096));
  EXPECT_EQ(get_le16(image, 2277), 2544 - 255);
}

TEST(Wandrel, LastSectorOfTheTapeIsPaddedWithZeros) {
  TempDir dir;
  const ByteVector body = counting(10, 5);
  const ByteVector tape = tap_block(0xFF, body);
  dir.write("t.tap", tape);
  ASSERT_EQ(wandrel_in(dir, {"disk.trd", "t.tap"}).status, 0);
  ByteVector image = dir.read("disk.trd");
  ByteVector sector(image.begin() + 4096, image.begin() + 4096 + 256);
  ByteVector expected(tape.begin() + 3, tape.end());  // the body and the checksum
  expected.resize(256, 0);
  EXPECT_EQ(sector, expected);
}

TEST(WandrelErrors, EachFailureHasItsMessageAndStatus) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {"no arguments", {}, kUsage, 1},
      {"one argument", {"disk.trd"}, kUsage, 1},
      {"image cannot be created", {"no/such/dir/disk.trd", "t.tap"}, "Error create file no/such/dir/disk.trd\n", 1},
      {"a directory is no image", {"adir", "t.tap"}, "Error create file adir\n", 1},
      {"tape is the image itself", {"t.tap", "t.tap"}, "Copying t.tap\nFile t.tap is the trd-file itself, not copied.\n",
       1},
      {"failed write to the image", {"/dev/full", "t.tap"}, "Copying t.tap\nI/O error 101: Disk write error: /dev/full\n",
       101},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const ByteVector tape = tap_block(0xFF, {});
    dir.write("t.tap", tape);
    dir.make_directory("adir");
    ProgramRun run = wandrel_in(dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, kBanner + c.out) << c.what;
    EXPECT_EQ(run.files, (testing::Files{{"t.tap", tape}})) << c.what;
  }
}

TEST(WandrelRoundTrip, QuorraGivesBackEveryBlockBody) {
  const ByteVector header = header_body(3, ByteVector(10, 'x'), 300, 32768, 32768);
  const ByteVector code = counting(300, 6);
  const ByteVector custom = counting(40, 7);
  auto name10 = [](const char* two) {
    ByteVector name{Byte(two[0]), Byte(two[1])};
    name.resize(10, ' ');
    return name;
  };
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    std::vector<Block> tape;
  } cases[] = {
      {"code files at start 0 come back as headerless blocks", {}, {{0x00, header}, {0x00, code}, {0x00, custom}}},
      {"with switch h each gets a code header",
       {"-h"},
       {{0x00, header_body(3, name10("01"), 17, 0, 17)},
        {0xFF, header},
        {0x00, header_body(3, name10("02"), 300, 0, 300)},
        {0xFF, code},
        {0x00, header_body(3, name10("03"), 40, 0, 40)},
        {0xFF, custom}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in.tap", tape_of({tap_block(0x00, header), tap_block(0xFF, code), tap_block(0x42, custom)}));
    ASSERT_EQ(wandrel_in(dir, {"disk.trd", "in.tap"}).status, 0) << c.what;
    std::vector<std::string> args = c.switches;
    args.push_back("disk");
    args.push_back("out");
    ProgramRun back = testing::run_program_in(dir, "quorra", args);
    ASSERT_EQ(back.status, 0) << c.what << back.out;
    EXPECT_EQ(tap_blocks(dir.read("out.tap")), c.tape) << c.what;
  }
}

}  // namespace
}  // namespace zx::trdos
