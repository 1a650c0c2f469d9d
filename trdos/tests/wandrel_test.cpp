// wandrel, run as a program: tape blocks into new and existing TRD images, the name
// counter, the wildcard search, full catalogues and disks, blocks that cannot be
// stored, every error, and the way back through quorra.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tape/tap.h"
#include "testing/program_runner.h"
#include "trdos/tests/fixtures.h"
#include "trdos/volume.h"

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

// ---- The copy over many tapes and images ----------------------------------------
//
// Each case says, block by block, what becomes of the tape (stored, skipped for a reason,
// or the end of the walk), as the format's rules decide from the block alone and from
// the room left. From that the expected messages follow, and the expected image comes
// from outside this suite or from a hand-checked layout:
//   - on a new image the stored blocks are laid out as TR-DOS lays out any files, one
//     after the other from track 1: exactly what fuse-emulator-utils' scl2trd makes of an
//     SCL file holding them (its own label bytes aside);
//   - on an existing image the catalogue, system information and sectors each case
//     changes are written out by hand with the catalogue's named offsets.
// A stored block is a code file named by the counter, start 0, length its body, and its
// sectors hold the tape bytes from the one after its flag on (what follows the body in
// the tape file fills the last sector, zeros past the end of the tape file).

enum class Fate {
  stored,
  no_flag,   // a length word below 2: skipped
  too_long,  // a body above kMaxFileLength: skipped
  cut,       // runs past the end of the tape file: the walk ends
  no_room,   // the catalogue or the disk is full: the walk ends
};

struct PlacedBlock {
  std::size_t offset = 0;     // of its length word in the tape file
  std::size_t body_size = 0;  // l - 2, or 0 below that
  Fate fate = Fate::stored;
};

// A tape built block by block, each with the fate its case gives it.
struct FatedTape {
  ByteVector bytes;
  std::vector<PlacedBlock> blocks;

  FatedTape& add(const ByteVector& block, Fate fate) {
    const std::size_t length = block.size() >= 2 ? get_le16(block, 0) : 0;
    blocks.push_back({bytes.size(), length >= 2 ? length - 2 : 0, fate});
    append_bytes(bytes, block);
    return *this;
  }
  FatedTape& add_data(const ByteVector& body, Fate fate = Fate::stored) { return add(tap_block(0xFF, body), fate); }
};

// The counter's name of the n-th block (from 1): two characters counting in character
// order from "01", the first one wrapping round within its byte.
std::array<Byte, 2> counter_of(std::size_t n) {
  return {static_cast<Byte>('0' + n / 10), static_cast<Byte>('0' + n % 10)};
}

// The counter as a message shows it: a C string, so once the first character has
// wrapped round to 0x00 nothing of it shows.
std::string shown_counter(std::size_t n) {
  const std::array<Byte, 2> c = counter_of(n);
  const std::string shown = console::cp437_to_utf8(std::string{char(c[0]), char(c[1])});
  return shown.substr(0, shown.find('\0'));
}

std::string messages_of(const FatedTape& tape) {
  std::string text;
  for (std::size_t i = 0; i < tape.blocks.size(); ++i) {
    const PlacedBlock& b = tape.blocks[i];
    const std::string block = "Block " + shown_counter(i + 1);
    switch (b.fate) {
      case Fate::stored:
        continue;
      case Fate::no_flag:
        text += block + " has no flag and checksum, skipped.\n";
        continue;
      case Fate::too_long:
        text += block + ": " + std::to_string(b.body_size) + " bytes are too long for a TR-DOS file, skipped.\n";
        continue;
      case Fate::cut:
        return text + block + " runs past the end of the tape file, not copied.\n";
      case Fate::no_room:
        return text + kNoRoom;
    }
  }
  return text;
}

bool all_stored(const FatedTape& tape) {
  return std::all_of(tape.blocks.begin(), tape.blocks.end(),
                     [](const PlacedBlock& b) { return b.fate == Fate::stored; });
}

std::size_t sectors_for(std::size_t body) { return (body + kSectorSize - 1) / kSectorSize; }

// The sectors of a stored block: the tape bytes from the one after its flag on.
ByteVector sectors_of(const ByteVector& tape, const PlacedBlock& block) {
  ByteVector out(sectors_for(block.body_size) * kSectorSize, 0);
  const std::size_t from = std::min(tape.size(), block.offset + tape::kTapPrefixSize);
  const std::size_t count = std::min(out.size(), tape.size() - from);
  std::copy_n(tape.begin() + static_cast<std::ptrdiff_t>(from), count, out.begin());
  return out;
}

// The image a new disk holding the case's stored blocks is, made by scl2trd; its
// system sector is the one wandrel creates but for the fields the copy keeps up to date.
ByteVector new_image_with(const FatedTape& tape) {
  std::vector<fixtures::ImageFile> files;
  for (std::size_t i = 0; i < tape.blocks.size(); ++i) {
    const PlacedBlock& b = tape.blocks[i];
    if (b.fate != Fate::stored) continue;
    const std::array<Byte, 2> name = counter_of(i + 1);
    files.push_back({ByteVector{name[0], name[1], ' ', ' ', ' ', ' ', ' ', ' '}, kTypeCode, 0,
                     static_cast<std::uint16_t>(b.body_size), sectors_of(tape.bytes, b)});
  }
  ByteVector expected = new_image();
  if (files.empty()) return expected;
  TempDir dir;
  dir.write("files.scl", fixtures::scl_file(files));
  ProgramRun made = testing::run_command_in(dir, {"scl2trd", "files.scl", "files.trd"});
  EXPECT_EQ(made.status, 0) << made.out << made.err;
  const ByteVector peer = dir.read("files.trd");
  if (peer.size() != kVolumeSize) return {};
  std::copy(peer.begin(), peer.begin() + kSystemSectorOffset, expected.begin());  // the catalogue
  std::copy(peer.begin() + kTrackSize, peer.end(), expected.begin() + kTrackSize);  // the files' sectors
  for (std::size_t field : {kSysFsecOffset, kSysFtrkOffset, kSysFilesOffset, kSysSpaceOffset, kSysSpaceOffset + 1})
    expected[kSysInfoOffset + field] = peer[kSysInfoOffset + field];
  return expected;
}

// ---- Hand-checked layouts on existing images ----

struct StoredEntry {
  std::size_t slot = 0;
  std::size_t block = 0;  // its place in the tape, from 1
  std::size_t first_sector = 0;  // linear: track * 16 + sector
};

ByteVector catalogue_entry(std::size_t block, std::size_t body, std::size_t first_sector) {
  const std::array<Byte, 2> name = counter_of(block);
  ByteVector entry(kEntrySize, ' ');
  entry[kEntryNameOffset] = name[0];
  entry[kEntryNameOffset + 1] = name[1];
  entry[kEntryFileIdOffset + kFileIdTypeOffset] = kTypeCode;
  put_le16(entry, kEntryFileIdOffset + kFileIdStartOffset, 0);
  put_le16(entry, kEntryFileIdOffset + kFileIdLengthOffset, static_cast<std::uint16_t>(body));
  entry[kEntrySectorsOffset] = static_cast<Byte>(sectors_for(body));
  entry[kEntrySecOffset] = static_cast<Byte>(first_sector % kSectorsPerTrack);
  entry[kEntryTrkOffset] = static_cast<Byte>(first_sector / kSectorsPerTrack);
  return entry;
}

void put_at(ByteVector& image, std::size_t at, const ByteVector& bytes) {
  if (at + bytes.size() > image.size()) image.resize(at + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// The image after the copy: each entry's sectors, then its catalogue entry (in tape
// order, as the copy writes them), then the system information's fields.
ByteVector image_after(ByteVector image, const FatedTape& tape, const std::vector<StoredEntry>& entries,
                       std::size_t free_sector, std::size_t files, std::size_t space) {
  for (const StoredEntry& e : entries) {
    const PlacedBlock& b = tape.blocks[e.block - 1];
    put_at(image, e.first_sector * kSectorSize, sectors_of(tape.bytes, b));
    put_at(image, e.slot * kEntrySize, catalogue_entry(e.block, b.body_size, e.first_sector));
  }
  ByteVector info(kShortSysInfoSize, 0);
  for (std::size_t i = 0; i < info.size() && kSysInfoOffset + i < image.size(); ++i)
    info[i] = image[kSysInfoOffset + i];
  info[kSysFsecOffset] = static_cast<Byte>(free_sector % kSectorsPerTrack);
  info[kSysFtrkOffset] = static_cast<Byte>(free_sector / kSectorsPerTrack);
  info[kSysFilesOffset] = static_cast<Byte>(files);
  put_le16(info, kSysSpaceOffset, static_cast<std::uint16_t>(space));
  put_at(image, kSysInfoOffset, info);
  return image;
}

// A system information of an existing image: first free sector (linear), files, space.
ByteVector sys_info(std::size_t free_sector, std::size_t files, std::size_t space) {
  ByteVector info{static_cast<Byte>(free_sector % kSectorsPerTrack), static_cast<Byte>(free_sector / kSectorsPerTrack),
                  kDiskType80x2, static_cast<Byte>(files), 0, 0};
  put_le16(info, kSysSpaceOffset, static_cast<std::uint16_t>(space));
  return info;
}

// Where two byte strings first differ (the shorter one's size when one begins the other).
template <class Bytes>
std::size_t first_difference(const Bytes& a, const Bytes& b) {
  const std::size_t common = std::min(a.size(), b.size());
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin()).first -
                                  a.begin());
}

// Outputs of many lines compared without a whole diff (which grows with the product of
// their lengths): the line where they part is shown.
void expect_same_text(const std::string& got, const std::string& expected, const std::string& what) {
  if (got == expected) return;
  const std::size_t at = first_difference(got, expected);
  const std::size_t line_start = got.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
  ADD_FAILURE() << what << ": output differs at byte " << at << " (" << got.size() << " bytes, expected "
                << expected.size() << "):\n  got:      " << got.substr(from, 120)
                << "\n  expected: " << expected.substr(from, 120);
}


// Tapes of blocks of every kind the copy treats apart, from a seed, each with its fate:
// header and data pairs, empty bodies, bodies of a sector and a byte, length words 0 and
// 1, bodies too long for a file, and a tail that may run past the end. They are short
// enough that neither the catalogue nor a new disk fills.
FatedTape random_tape(std::uint32_t seed, std::size_t blocks) {
  std::mt19937 random(seed);
  FatedTape tape;
  for (std::size_t n = 0; n < blocks; ++n) {
    switch (random() % 10) {
      case 0:  // a length word of 0, or of 1 and its one byte
        tape.add(random() % 2 == 0 ? ByteVector{0x00, 0x00} : ByteVector{0x01, 0x00, 0xFF}, Fate::no_flag);
        break;
      case 1:
        tape.add_data(counting(kMaxFileLength + 1 + random() % (tape::kMaxBlockPayload - kMaxFileLength),
                               seed + unsigned(n)),
                      Fate::too_long);
        break;
      case 2:
        tape.add_data(counting(random() % 3 * kSectorSize + random() % 2, seed + unsigned(n)));
        break;
      case 3:
      case 4:
        tape.add(tap_block(0x00, header_body(3, ByteVector(10, 'n'), 6912, 16384, 32768)), Fate::stored);
        break;
      default:
        tape.add_data(counting(1 + random() % 9000, seed + unsigned(n)));
        break;
    }
  }
  if (seed % 3 == 0) tape.add(ByteVector{0x40, 0x00, 0xFF, 1, 2, 3}, Fate::cut);  // declares 64 bytes, holds 4
  if (seed % 3 == 1) tape.add(ByteVector{0x07}, Fate::cut);                       // half a length word
  return tape;
}

// Images as a user may have them: made by other tools, with holes and odd values.
ByteVector image_with(std::initializer_list<std::pair<std::size_t, ByteVector>> patches,
                      std::size_t size = kVolumeSize) {
  ByteVector image = new_image();
  image.resize(size, 0);
  for (const auto& [at, bytes] : patches) put_at(image, at, bytes);
  return image;
}

void expect_same_image(const ByteVector& got, const ByteVector& expected, const std::string& what) {
  EXPECT_EQ(got.size(), expected.size()) << what;
  EXPECT_TRUE(got == expected) << what << ": first difference at byte " << first_difference(got, expected);
}

TEST(WandrelCopy, ANewImageHoldsTheStoredBlocksAsScl2trdLaysOutTheirFiles) {
  struct Case {
    std::string what;
    FatedTape tape;
  };
  std::vector<Case> cases;
  {
    FatedTape pairs;
    for (unsigned n = 0; n < 64; ++n) {
      pairs.add(tap_block(0x00, header_body(3, ByteVector(10, 'p'), 6912, 16384, 32768)), Fate::stored);
      pairs.add_data(counting(n % 2 == 0 ? 6912 : 1 + 97 * n, n));
    }
    cases.push_back({"64 header and data pairs", std::move(pairs)});
  }
  {
    FatedTape between;  // several megabytes of blocks that are skipped, small ones between
    for (unsigned n = 0; n < 60; ++n) {
      between.add_data(counting(kMaxFileLength + 1 + n, n), Fate::too_long);
      between.add_data(counting(100 + 37 * n, n));
    }
    cases.push_back({"blocks too long and small ones over several megabytes", std::move(between)});
  }
  {
    // 30000 bytes take 118 sectors: 21 such files fit the 2544 free sectors of a new disk.
    FatedTape disk_full;
    for (std::size_t n = 0; n < 30; ++n) disk_full.add_data(counting(30000, 9), n < 21 ? Fate::stored : Fate::no_room);
    cases.push_back({"the disk fills up", std::move(disk_full)});
  }
  {
    FatedTape catalogue_full;
    for (std::size_t n = 0; n < kCatalogueEntries + 12; ++n)
      catalogue_full.add_data({}, n < kCatalogueEntries ? Fate::stored : Fate::no_room);
    cases.push_back({"the catalogue fills up", std::move(catalogue_full)});
  }
  {
    FatedTape zeros;  // the counter wraps round many times
    for (std::size_t n = 0; n < (std::size_t{1} << 19); ++n) zeros.add(ByteVector{0x00, 0x00}, Fate::no_flag);
    cases.push_back({"a megabyte of zero length words", std::move(zeros)});
  }
  {
    FatedTape one_byte;
    one_byte.add(ByteVector{0x02}, Fate::cut);
    cases.push_back({"a tape of one byte", std::move(one_byte)});
  }
  for (std::uint32_t seed = 1; seed <= 12; ++seed)
    cases.push_back({"random tape " + std::to_string(seed), random_tape(seed, 20 + seed * 7)});

  for (const Case& c : cases) {
    std::size_t stored = 0, sectors = 0;
    for (const PlacedBlock& b : c.tape.blocks) {
      if (b.fate != Fate::stored) continue;
      ++stored;
      sectors += sectors_for(b.body_size);
    }
    ASSERT_LE(stored, kCatalogueEntries) << c.what;  // the fates above are those of a new disk
    ASSERT_LE(sectors, kFreshSpace) << c.what;
    TempDir dir;
    dir.write("t.tap", c.tape.bytes);
    ProgramRun run = wandrel_in(dir, {"disk.trd", "t.tap"});
    EXPECT_EQ(run.status, all_stored(c.tape) ? 0 : 1) << c.what;
    expect_same_text(run.out, kBanner + kCreating + "Copying t.tap\n" + messages_of(c.tape) + "Done.\n", c.what);
    expect_same_image(dir.read("disk.trd"), new_image_with(c.tape), c.what);
  }
}

TEST(WandrelCopy, AnExistingImageChangesOnlyWhereTheCopyWrites) {
  const ByteVector game{'g', 'a', 'm', 'e', ' ', ' ', ' ', ' ', 'C', 0, 0x80, 0x00, 0x10, 16, 0, 1};
  const ByteVector old{kDeletedMark, 'o', 'l', 'd', ' ', ' ', ' ', ' ', 'B', 10, 0, 10, 0, 1, 0, 2};
  ByteVector zero_at_32(40, 0x11);
  zero_at_32[32] = 0;
  struct Case {
    const char* what;
    ByteVector image;
    FatedTape tape;
    std::vector<StoredEntry> entries;  // slot, block, first sector
    std::size_t free_sector, files, space;
  };
  const Case cases[] = {
      {"files, a deleted one and a hole: each entry takes the first free slot",
       image_with({{0, game}, {kEntrySize, old}, {3 * kEntrySize, game}, {kSysInfoOffset, sys_info(37, 3, 2304)}}),
       FatedTape().add_data(counting(700, 1)).add_data({}).add_data(counting(3, 2)),
       {{2, 1, 37}, {4, 2, 40}, {5, 3, 40}},
       41, 6, 2300},
      {"an image shorter than its catalogue: an empty block fits, the next one does not", ByteVector(100, 0),
       FatedTape().add_data({}).add_data(counting(10, 3), Fate::no_room).add_data({}, Fate::no_room),
       {{0, 1, 0}},
       0, 1, 0},
      // The first block's sector is catalogue sector 0: its tape bytes become the
      // catalogue there, so the second block takes slot 2, whose first byte they left 0.
      {"the first free sector on the catalogue track",
       image_with({{0, game}, {kSysInfoOffset, sys_info(0, 1, kFreshSpace)}}),
       FatedTape().add_data(zero_at_32).add_data(counting(20, 6)),
       {{1, 1, 0}, {2, 2, 1}},
       2, 3, kFreshSpace - 2},
      // 8 sectors fit below the first sector a track byte cannot name; 16 more do not.
      {"near the last track a track byte can name",
       image_with({{kSysInfoOffset, sys_info(kAddressableSectors - 13, 0, kFreshSpace)}}),
       FatedTape().add_data(counting(2000, 7)).add_data({}).add_data(counting(4000, 8), Fate::no_room),
       {{0, 1, kAddressableSectors - 13}, {1, 2, kAddressableSectors - 5}},
       kAddressableSectors - 5, 2, kFreshSpace - 8},
      {"a first free sector past the image's end: the image grows",
       image_with({{kSysInfoOffset, sys_info(200 * kSectorsPerTrack, 0, kFreshSpace)}}),
       FatedTape().add_data(counting(5000, 9)).add_data(counting(300, 10)),
       {{0, 1, 3200}, {1, 2, 3220}},
       3222, 2, kFreshSpace - 22},
      {"an image that counts 127 files takes one more",
       image_with({{kSysInfoOffset, sys_info(kSectorsPerTrack, 127, kFreshSpace)}}),
       FatedTape().add_data({}).add_data({}, Fate::no_room).add_data({}, Fate::no_room),
       {{0, 1, kSectorsPerTrack}},
       kSectorsPerTrack, kCatalogueEntries, kFreshSpace},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("t.tap", c.tape.bytes);
    dir.write("disk.trd", c.image);
    ProgramRun run = wandrel_in(dir, {"disk.trd", "t.tap"});
    EXPECT_EQ(run.status, all_stored(c.tape) ? 0 : 1) << c.what;
    EXPECT_EQ(run.out, kBanner + "Copying t.tap\n" + messages_of(c.tape) + "Done.\n") << c.what;
    expect_same_image(dir.read("disk.trd"), image_after(c.image, c.tape, c.entries, c.free_sector, c.files, c.space),
                      c.what);
  }
}

// wandrel run in dir with a limit on the size of the files it writes and SIGXFSZ
// ignored, so that a write past the limit fails as a write to a full disk does.
ProgramRun wandrel_with_size_limit(const TempDir& dir, std::size_t limit, const std::vector<std::string>& args) {
  const std::string program = testing::program_path("wandrel");
  const std::string out_file = dir.file("wandrel.out");
  ProgramRun run;
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(dir.path().c_str()) != 0 || out < 0 || ::dup2(out, 1) < 0 || ::setrlimit(RLIMIT_FSIZE, &size) != 0) {
      ::_exit(127);
    }
    ::signal(SIGXFSZ, SIG_IGN);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const ByteVector out = dir.read("wandrel.out");
  run.out.assign(out.begin(), out.end());
  return run;
}

TEST(WandrelCopy, AFailedWriteKeepsEveryBlockStoredBeforeIt) {
  // The first free sector is 160 sectors before the end of the image: the blocks before
  // the last fit, the last runs past the file's size limit. Everything up to the last
  // block's first sector is as the stored blocks leave it.
  const ByteVector keep{'k', 'e', 'e', 'p', ' ', ' ', ' ', ' ', 'C', 0, 0, 0, 1, 1, 0, 1};
  const std::size_t first_free = kVolumeSectors - 160;
  struct Case {
    const char* what;
    FatedTape tape;
    std::vector<StoredEntry> entries;
    std::size_t free_sector, files, space;  // after the last block stored
  } cases[] = {
      {"second block fails", FatedTape().add_data(counting(5000, 1)).add_data(counting(60000, 2)),
       {{1, 1, first_free}},
       first_free + 20, 2, kFreshSpace - 20},
      {"fourth block fails after an empty one",
       FatedTape()
           .add_data(counting(300, 3))
           .add_data({})
           .add_data(counting(700, 4))
           .add_data(counting(40000, 5)),
       {{1, 1, first_free}, {2, 2, first_free + 2}, {3, 3, first_free + 2}},
       first_free + 5, 4, kFreshSpace - 5},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const ByteVector image = image_with({{0, keep}, {kSysInfoOffset, sys_info(first_free, 1, kFreshSpace)}});
    dir.write("disk.trd", image);
    dir.write("t.tap", c.tape.bytes);
    ProgramRun run = wandrel_with_size_limit(dir, image.size(), {"disk.trd", "t.tap"});
    EXPECT_EQ(run.status, 101) << c.what;
    EXPECT_EQ(run.out, kBanner + "Copying t.tap\nI/O error 101: Disk write error: disk.trd\n") << c.what;
    const ByteVector after = dir.read("disk.trd");
    ASSERT_EQ(after.size(), image.size()) << c.what;
    const ByteVector expected = image_after(image, c.tape, c.entries, c.free_sector, c.files, c.space);
    const auto kept = static_cast<std::ptrdiff_t>(c.free_sector * kSectorSize);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + kept, expected.begin()))
        << c.what << ": first difference at byte " << first_difference(after, expected);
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
