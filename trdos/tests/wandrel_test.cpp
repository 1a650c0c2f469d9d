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
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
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

// ---- The copy against a reference ----------------------------------------------
//
// The copy as the format describes it, on an image held in memory: for each block the
// system information and the catalogue as they are at that moment, the data written
// from the byte after the flag, the entry in the first free slot and the first 24 bytes
// of the system information written back. Writes past the end of the image grow it, as
// they grow a file; bytes that would reach size_limit or beyond are not written and the
// copy stops there, as a write fails on a full disk.
struct ReferenceCopy {
  ByteVector image;
  std::string messages;  // between "Copying ..." and "Done."
  bool all_copied = true;
  bool write_failed = false;
};

ReferenceCopy reference_copy(ByteVector image, const ByteVector& tape, std::size_t size_limit = SIZE_MAX) {
  ReferenceCopy result;
  auto byte_at = [&](std::size_t at) -> Byte { return at < result.image.size() ? result.image[at] : Byte{0}; };
  auto write = [&](std::size_t at, const ByteVector& bytes) {
    const std::size_t end = std::min(at + bytes.size(), std::max(size_limit, at));
    if (end > result.image.size()) result.image.resize(end, 0);
    std::copy_n(bytes.begin(), end - at, result.image.begin() + static_cast<std::ptrdiff_t>(at));
    return end == at + bytes.size();
  };
  result.image = std::move(image);
  const std::size_t fl = tape.size();
  Byte first_char = '0', second_char = '0';
  // The number is printed as a C string: once the first character has wrapped round to
  // 0x00, nothing of it shows.
  auto number = [&] {
    const std::string shown = console::cp437_to_utf8(std::string{char(first_char), char(second_char)});
    return shown.substr(0, shown.find('\0'));
  };
  auto note = [&](const std::string& text) {
    result.messages += text;
    result.all_copied = false;
  };
  for (std::size_t j = 0; j < fl;) {
    if (second_char == '9') {
      second_char = '0';
      ++first_char;
    } else {
      ++second_char;
    }
    const std::size_t l = fl - j >= 2 ? get_le16(tape, j) : tape[j];
    if (fl - j < 2 || j + 2 + l > fl) {
      note("Block " + number() + " runs past the end of the tape file, not copied.\n");
      break;
    }
    const std::size_t body_at = j + 3;
    j += l + 2;
    if (l < 2) {
      note("Block " + number() + " has no flag and checksum, skipped.\n");
      continue;
    }
    const std::size_t body = l - 2;
    if (body > 65280) {
      note("Block " + number() + ": " + std::to_string(body) + " bytes are too long for a TR-DOS file, skipped.\n");
      continue;
    }
    const std::size_t sectors = (body + 255) / 256;
    ByteVector info(24);
    for (std::size_t i = 0; i < info.size(); ++i) info[i] = byte_at(2273 + i);
    const Byte fsec = info[0], ftrk = info[1], files = info[3];
    const std::size_t space = get_le16(info, 4);
    const std::size_t first = std::size_t{ftrk} * 16 + fsec, next = first + sectors;
    std::optional<std::size_t> slot;
    for (std::size_t n = 0; n < 128 && !slot; ++n) {
      if (byte_at(16 * n) == 0) slot = n;
    }
    if (files >= 128 || sectors > space || (sectors > 0 && next >= 4096) || !slot) {
      note("Not enough disk space on trd-disk.\n");
      break;
    }
    if (sectors > 0) {
      ByteVector data(sectors * 256, 0);
      std::copy(tape.begin() + static_cast<std::ptrdiff_t>(body_at),
                tape.begin() + static_cast<std::ptrdiff_t>(std::min(fl, body_at + data.size())), data.begin());
      if (!write(first * 256, data)) {
        result.write_failed = true;
        return result;
      }
      info[0] = static_cast<Byte>(next % 16);
      info[1] = static_cast<Byte>(next / 16);
      put_le16(info, 4, static_cast<std::uint16_t>(space - sectors));
    }
    ByteVector entry{first_char, second_char, ' ', ' ', ' ', ' ', ' ', ' ', 'C', 0, 0};
    append_le16(entry, static_cast<std::uint32_t>(body));
    append_bytes(entry, ByteVector{Byte(sectors), fsec, ftrk});
    info[3] = static_cast<Byte>(files + 1);
    if (!write(16 * *slot, entry) || !write(2273, info)) {
      result.write_failed = true;
      return result;
    }
  }
  return result;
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

// Tapes of blocks of every kind the copy treats apart, from a seed: header and data
// pairs, empty bodies, bodies of a sector and a byte, length words 0 and 1, bodies too
// long for a file, and a tail that may run past the end.
ByteVector random_tape(std::uint32_t seed, std::size_t blocks) {
  std::mt19937 random(seed);
  ByteVector tape;
  for (std::size_t n = 0; n < blocks; ++n) {
    switch (random() % 10) {
      case 0:
        append_bytes(tape, ByteVector{Byte(random() % 2), 0x00});
        break;
      case 1:
        append_bytes(tape, tap_block(0xFF, counting(65281 + random() % 254, seed + unsigned(n))));
        break;
      case 2:
        append_bytes(tape, tap_block(0xFF, counting(random() % 3 * 256 + random() % 2, seed + unsigned(n))));
        break;
      case 3:
      case 4:
        append_bytes(tape, tap_block(0x00, header_body(3, ByteVector(10, 'n'), 6912, 16384, 32768)));
        break;
      default:
        append_bytes(tape, tap_block(0xFF, counting(1 + random() % 9000, seed + unsigned(n))));
        break;
    }
  }
  if (seed % 3 == 0) append_bytes(tape, ByteVector{0x40, 0x00, 0xFF, 1, 2, 3});  // runs past the end
  if (seed % 3 == 1) tape.push_back(0x07);                                  // a single byte
  return tape;
}

// Images as a user may have them: made by other tools, with holes and odd values.
ByteVector image_with(std::initializer_list<std::pair<std::size_t, ByteVector>> patches, std::size_t size = 655360) {
  ByteVector image = new_image();
  image.resize(size, 0);
  for (const auto& [at, bytes] : patches) {
    if (at + bytes.size() > image.size()) image.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return image;
}

TEST(WandrelReference, ImagesAndMessagesEqualTheReferenceCopy) {
  const ByteVector entry{'g', 'a', 'm', 'e', ' ', ' ', ' ', ' ', 'C', 0, 0x80, 0x00, 0x10, 16, 0, 1};
  const ByteVector deleted{0x01, 'o', 'l', 'd', ' ', ' ', ' ', ' ', 'B', 10, 0, 10, 0, 1, 0, 2};
  ByteVector many_too_long;  // several megabytes of blocks that are skipped, small ones between
  for (unsigned n = 0; n < 60; ++n) {
    append_bytes(many_too_long, tap_block(0xFF, counting(65281 + n, n)));
    append_bytes(many_too_long, tap_block(0xFF, counting(100 + 37 * n, n)));
  }
  std::vector<ByteVector> pairs;
  for (unsigned n = 0; n < 64; ++n) {
    pairs.push_back(tap_block(0x00, header_body(3, ByteVector(10, 'p'), 6912, 16384, 32768)));
    pairs.push_back(tap_block(0xFF, counting(n % 2 == 0 ? 6912 : 1 + 97 * n, n)));
  }
  struct Case {
    std::string what;
    std::optional<ByteVector> image;  // none: wandrel creates it
    ByteVector tape;
  };
  std::vector<Case> cases = {
      {"64 header and data pairs", std::nullopt, tape_of(pairs)},
      {"blocks too long and small ones over several megabytes", std::nullopt, many_too_long},
      {"the disk fills up", std::nullopt, tape_of(std::vector<ByteVector>(30, tap_block(0xFF, counting(30000, 9))))},
      {"the catalogue fills up", std::nullopt, empty_blocks(140)},
      {"a megabyte of zero length words", std::nullopt, ByteVector(1 << 20, 0)},
      {"a tape of one byte", std::nullopt, ByteVector{0x02}},
      {"an image with files, a deleted one and a hole in the catalogue",
       image_with({{0, entry}, {16, deleted}, {48, entry}, {2273, {5, 2, 0x16, 3, 0x00, 0x09}}}),
       tape_of({tap_block(0xFF, counting(700, 1)), tap_block(0xFF, {}), tap_block(0xFF, counting(3, 2))})},
      {"an image shorter than its catalogue", ByteVector(100, 0),
       tape_of({tap_block(0xFF, {}), tap_block(0xFF, counting(10, 3)), tap_block(0xFF, {})})},
      {"an image whose first free sector is on the catalogue track",
       image_with({{0, entry}, {2273, {0, 0, 0x16, 1, 0xF0, 0x09}}}),
       tape_of({tap_block(0xFF, counting(40, 4)), tap_block(0xFF, counting(3000, 5)), tap_block(0xFF, counting(20, 6))})},
      {"an image near the last track a track byte can name", image_with({{2273, {3, 255, 0x16, 0, 0xF0, 0x09}}}),
       tape_of({tap_block(0xFF, counting(2000, 7)), tap_block(0xFF, {}), tap_block(0xFF, counting(4000, 8))})},
      {"an image past its own end", image_with({{2273, {0, 200, 0x16, 0, 0xF0, 0x09}}}),
       tape_of({tap_block(0xFF, counting(5000, 9)), tap_block(0xFF, counting(300, 10))})},
      {"an image with 127 files", image_with({{2273, {0, 1, 0x16, 127, 0xF0, 0x09}}}), empty_blocks(3)},
  };
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    cases.push_back({"random tape " + std::to_string(seed), std::nullopt, random_tape(seed, 20 + seed * 7)});
  }
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("t.tap", c.tape);
    if (c.image) dir.write("disk.trd", *c.image);
    const ReferenceCopy expected = reference_copy(c.image ? *c.image : new_image(), c.tape);
    ProgramRun run = wandrel_in(dir, {"disk.trd", "t.tap"});
    EXPECT_EQ(run.status, expected.all_copied ? 0 : 1) << c.what;
    expect_same_text(run.out, kBanner + (c.image ? "" : kCreating) + "Copying t.tap\n" + expected.messages + "Done.\n",
                     c.what);
    const ByteVector image = dir.read("disk.trd");
    EXPECT_EQ(image.size(), expected.image.size()) << c.what;
    EXPECT_TRUE(image == expected.image) << c.what << ": first difference at byte "
                                         << first_difference(image, expected.image);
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

TEST(WandrelReference, AFailedWriteKeepsEveryBlockStoredBeforeIt) {
  // The first free sector is near the end of the image: the first block fits, the second
  // runs past the file's size limit.
  struct Case {
    const char* what;
    ByteVector tape;
  } cases[] = {
      {"second block fails", tape_of({tap_block(0xFF, counting(5000, 1)), tap_block(0xFF, counting(60000, 2))})},
      {"fourth block fails after an empty one",
       tape_of({tap_block(0xFF, counting(300, 3)), tap_block(0xFF, {}), tap_block(0xFF, counting(700, 4)),
                tap_block(0xFF, counting(40000, 5))})},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const ByteVector image = image_with({{0, {'k', 'e', 'e', 'p', ' ', ' ', ' ', ' ', 'C', 0, 0, 0, 1, 1, 0, 1}},
                                         {2273, {0, 150, 0x16, 1, 0xF0, 0x09}}});
    dir.write("disk.trd", image);
    dir.write("t.tap", c.tape);
    const ReferenceCopy expected = reference_copy(image, c.tape, image.size());
    ASSERT_TRUE(expected.write_failed) << c.what;
    ProgramRun run = wandrel_with_size_limit(dir, image.size(), {"disk.trd", "t.tap"});
    EXPECT_EQ(run.status, 101) << c.what;
    EXPECT_EQ(run.out, kBanner + "Copying t.tap\nI/O error 101: Disk write error: disk.trd\n") << c.what;
    const ByteVector after = dir.read("disk.trd");
    EXPECT_TRUE(after == expected.image) << c.what << ": first difference at byte "
                                         << first_difference(after, expected.image);
    EXPECT_GE(after[2276], 2) << c.what;  // the blocks stored before the failure are in the catalogue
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
