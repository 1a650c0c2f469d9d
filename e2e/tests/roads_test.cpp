// End-to-end roads through the suite: files made here travel through several programs,
// and independent tools check what comes out. Debian's fuse-emulator-utils read our tapes
// (tzxlist, listbasic, tapeconv, tape2wav) and write tapes and disks that our programs
// read (tapeconv, scl2trd, snap2tzx); the Python Imaging Library reads our BMP pictures
// and writes the pictures that our screen converters read. A missing tool is a failure.
//
// Every fixture is built in this file from the formats' byte layouts, without the suite's
// own modules, so that a fault shared by a writer and a reader of the suite cannot hide.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "testing/bytes.h"
#include "testing/program_runner.h"

namespace zx::e2e {
namespace {

using ::testing::Each;
using ::testing::EndsWith;
using ::testing::Not;
using ::testing::IsEmpty;
using zx::testing::ProgramRun;
using zx::testing::RunOptions;
using zx::testing::run_command_in;
using zx::testing::run_program_in;
using zx::testing::TempDir;

// ---------------------------------------------------------------------------------------
// Bytes

// Bytes that differ from their neighbours, so that a shifted or swapped run shows.
using zx::testing::scrambled;
using zx::testing::concat;

ByteVector first_bytes(const ByteVector& bytes, std::size_t count) {
  return ByteVector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

ByteVector bytes_from(std::size_t from, const ByteVector& bytes) {
  return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

// ---------------------------------------------------------------------------------------
// TAP tapes: blocks of a 16-bit length, a flag byte, the body and an XOR checksum.

struct Block {
  Byte flag = 0xFF;
  ByteVector body;
  bool operator==(const Block&) const = default;
};

void PrintTo(const Block& block, std::ostream* out) {
  *out << "{flag " << int{block.flag} << ", " << block.body.size() << " body bytes}";
}

// A header block: type, name padded with spaces to 10 characters, length, two parameters.
Block header(Byte type, std::string_view name, std::uint16_t length, std::uint16_t param1, std::uint16_t param2) {
  std::string padded(name.substr(0, 10));
  padded.resize(10, ' ');
  ByteVector body{type};
  append_text(body, padded);
  append_le16(body, length);
  append_le16(body, param1);
  append_le16(body, param2);
  return {0x00, body};
}

ByteVector tap_of(const std::vector<Block>& blocks) {
  ByteVector tape;
  for (const Block& block : blocks) {
    append_le16(tape, static_cast<std::uint32_t>(block.body.size() + 2));
    tape.push_back(block.flag);
    append_bytes(tape, block.body);
    Byte sum = block.flag;
    for (Byte b : block.body) sum ^= b;
    tape.push_back(sum);
  }
  return tape;
}

// The blocks of a tape; a wrong checksum or a block cut short is a failure of the test.
std::vector<Block> blocks_of(const ByteVector& tape) {
  std::vector<Block> blocks;
  std::size_t at = 0;
  while (at + 2 <= tape.size()) {
    const std::size_t length = get_le16(tape, at);
    if (length < 2 || at + 2 + length > tape.size()) {
      ADD_FAILURE() << "a block of length " << length << " at offset " << at << " does not fit the tape";
      break;
    }
    Byte sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum ^= tape[at + 2 + i];
    EXPECT_EQ(sum, 0) << "the checksum of the block at offset " << at << " is wrong";
    Block block;
    block.flag = tape[at + 2];
    block.body.assign(tape.begin() + static_cast<std::ptrdiff_t>(at + 3),
                      tape.begin() + static_cast<std::ptrdiff_t>(at + 2 + length - 1));
    blocks.push_back(block);
    at += 2 + length;
  }
  EXPECT_EQ(at, tape.size()) << "bytes after the last block";
  return blocks;
}

// ---------------------------------------------------------------------------------------
// TR-DOS files, as an SCL file carries them: name, type letter, start, length, sectors.

struct DiskFile {
  std::string name;   // up to 8 characters, padded with spaces
  Byte type = 'C';
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  ByteVector stored;  // the bytes of its sectors (data, and for B and D the 4-byte trailer)

  ByteVector entry() const {  // the 14 bytes of the SCL catalogue entry
    std::string padded = name;
    padded.resize(8, ' ');
    ByteVector bytes;
    append_text(bytes, padded);
    bytes.push_back(type);
    append_le16(bytes, start);
    append_le16(bytes, length);
    bytes.push_back(static_cast<Byte>(sectors()));
    return bytes;
  }
  std::size_t sectors() const { return (stored.size() + 255) / 256; }
  ByteVector sector_bytes() const {  // zero after the stored bytes
    ByteVector bytes = stored;
    bytes.resize(sectors() * 256, 0);
    return bytes;
  }
};

// 0x80 0xAA, then a word: a BASIC program's autostart line or an array's name byte.
ByteVector trailer(std::uint16_t word) {
  return {0x80, 0xAA, static_cast<Byte>(word & 0xFF), static_cast<Byte>(word >> 8)};
}

// "SINCLAIR", the file count, the entries, the sectors, and the 32-bit sum of all of it.
ByteVector scl_of(const std::vector<DiskFile>& files) {
  ByteVector scl;
  append_text(scl, "SINCLAIR");
  scl.push_back(static_cast<Byte>(files.size()));
  for (const DiskFile& f : files) append_bytes(scl, f.entry());
  for (const DiskFile& f : files) append_bytes(scl, f.sector_bytes());
  std::uint32_t sum = 0;
  for (Byte b : scl) sum += b;
  append_le32(scl, sum);
  return scl;
}

// 10 REM road / 20 BORDER 1 (23 bytes), and its variables: a = 0 and the end marker
// (7 bytes).
const ByteVector kBasicProgram{0x00, 0x0A, 0x06, 0x00, 0xEA, 'r', 'o', 'a', 'd', 0x0D,
                               0x00, 0x14, 0x09, 0x00, 0xE7, '1', 0x0E, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0D};
const ByteVector kBasicVariables{0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
const std::string kBasicListing = "   10 REM road\n   20 BORDER 1\n";

// ---------------------------------------------------------------------------------------
// Running our programs and the peer tools.

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

ProgramRun ours(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                const std::string& input = {}) {
  RunOptions options;
  options.stdin_text = input;
  ProgramRun run = run_program_in(dir, program, args, options);
  EXPECT_EQ(run.status, 0) << program << " " << joined(args) << "\n" << run.out << run.err;
  return run;
}

ProgramRun peer(const TempDir& dir, const std::vector<std::string>& command) {
  ProgramRun run = run_command_in(dir, command, {});
  EXPECT_NE(run.status, 127) << command[0]
                             << " is missing: install Debian's fuse-emulator-utils and python3-pil";
  EXPECT_EQ(run.status, 0) << joined(command) << "\n" << run.out << run.err;
  return run;
}

// What tzxlist says of each block of a tape: for a header its fields and its description,
// for a data block its length, then the verdict on the checksum ("PASS" or "FAIL").
std::vector<std::string> tzxlist_blocks(const TempDir& dir, const std::string& file) {
  ProgramRun run = peer(dir, {"tzxlist", file});
  std::vector<std::string> blocks;
  std::istringstream lines(run.out);
  std::string line;
  auto add = [&](const std::string& part) {
    if (!blocks.empty()) blocks.back() += (blocks.back().empty() ? "" : "; ") + part;
  };
  while (std::getline(lines, line)) {
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    auto starts = [&](std::string_view prefix) { return line.rfind(prefix, 0) == 0; };
    if (starts("--= Block #")) {
      blocks.emplace_back();
    } else if (starts("Block header, ")) {
      add(line.substr(14));
    } else if (starts("Program: ") || starts("Bytes: ") || starts("Number Array: ") ||
               starts("Character Array: ") || starts("Datablock length: ")) {
      add(line);
    } else if (starts("Checksum: ")) {
      add(line.ends_with("(PASS)") ? "PASS" : "FAIL");
    }
  }
  return blocks;
}

// The way tzxlist describes a header block with right checksum.
std::string listed_header(std::uint16_t length, std::uint16_t param1, std::uint16_t param2,
                          const std::string& description) {
  return "zxlength: " + std::to_string(length) + ", parameter1: " + std::to_string(param1) +
         ", parameter2: " + std::to_string(param2) + "; " + description + "; PASS";
}
std::string listed_data(std::size_t length) { return "Datablock length: " + std::to_string(length) + "; PASS"; }
std::string quoted(std::string name) {
  name.resize(10, ' ');
  return "\"" + name + "\"";
}
std::string code(const std::string& name, std::uint16_t start, std::uint16_t length) {
  const bool screen = start == 16384 && length == 6912;
  return "Bytes: " + quoted(name) + (screen ? " SCREEN$  " : " CODE  ") + std::to_string(start) + ", " +
         std::to_string(length);
}

// The suite's templates are read from the working directory.
void copy_templates(const TempDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    ProgramRun copied = run_command_in(dir, {"cp", std::string(ZX_DATA_DIR) + "/" + name, name});
    ASSERT_EQ(copied.status, 0) << "cannot copy the template " << name << ": " << copied.err;
  }
}

// ---------------------------------------------------------------------------------------
// A binary file becomes a tape (vessik); tzxlist reads it, gimbrel makes a TZX of it that
// tzxlist reads the same way, and tapeconv turns that TZX back into the same tape.

TEST(BinaryToTape, VessiksTapeIsReadByTheToolsAndSurvivesTheTzxRoundTrip) {
  struct Case {
    const char* shows;
    std::string name;
    std::string address;
    std::size_t size;
    std::uint16_t stored_address;
    std::string stored_name;
  };
  const Case cases[] = {
      {"a short name is padded with spaces", "rout", "32768", 300, 32768, "rout"},
      {"a ten-character name is kept whole", "abcdefghij", "25000", 1, 25000, "abcdefghij"},
      {"a longer name is cut to ten characters", "abcdefghijkl", "0", 700, 0, "abcdefghij"},
      {"a screen-sized file at 16384 is a screen", "picture", "16384", 6912, 16384, "picture"},
      {"a negative address keeps its low 16 bits", "wrap", "-1", 10, 65535, "wrap"},
      {"an empty file gives an empty data block", "none", "32000", 0, 32000, "none"},
      {"the largest block a tape can hold", "big", "24000", 65533, 24000, "big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    TempDir dir;
    const ByteVector payload = scrambled(c.size, static_cast<std::uint32_t>(c.size));
    dir.write("file.bin", payload);
    ours(dir, "vessik", {"file.bin", "file.tap", c.name, c.address});

    const auto length = static_cast<std::uint16_t>(c.size);
    const std::vector<std::string> expected{
        listed_header(length, c.stored_address, 32768, code(c.stored_name, c.stored_address, length)),
        listed_data(c.size)};
    EXPECT_EQ(tzxlist_blocks(dir, "file.tap"), expected);
    EXPECT_EQ(blocks_of(dir.read("file.tap")),
              (std::vector<Block>{header(3, c.stored_name, length, c.stored_address, 32768), {0xFF, payload}}));

    ours(dir, "gimbrel", {"file.tap", "file.tzx"});
    EXPECT_EQ(tzxlist_blocks(dir, "file.tzx"), expected);
    peer(dir, {"tapeconv", "file.tzx", "back.tap"});
    EXPECT_EQ(dir.read("back.tap"), dir.read("file.tap"));
  }
}

// ---------------------------------------------------------------------------------------
// A tape of every kind of block goes to TZX and back, both ways through a peer.

std::vector<Block> mixed_tape() {
  return {
      header(0, "autorun", 30, 10, 23),       {0xFF, concat(kBasicProgram, kBasicVariables)},
      header(0, "plain", 23, 32768, 23),      {0xFF, kBasicProgram},
      header(1, "numbers", 16, 0x8200, 0),    {0xFF, scrambled(16, 1)},
      header(2, "letters", 8, 0xC300, 0),     {0xFF, scrambled(8, 2)},
      header(3, "screen", 6912, 16384, 0),    {0xFF, scrambled(6912, 3)},
      {0xFF, scrambled(1234, 4)},  // headerless
      {0x42, scrambled(77, 5)},    // a custom loader's flag
      {0xFF, {}},                // no payload at all
      {0xFF, scrambled(65533, 6)}, // the largest block
  };
}

TEST(TapeThroughTzx, GimbrelsTzxIsReadByTheToolsAndComesBackThroughEitherConverter) {
  TempDir dir;
  const ByteVector tape = tap_of(mixed_tape());
  dir.write("mixed.tap", tape);

  const std::vector<std::string> expected{
      listed_header(30, 10, 23, "Program: \"autorun   \" LINE 10"), listed_data(30),
      listed_header(23, 32768, 23, "Program: \"plain     \""),      listed_data(23),
      listed_header(16, 0x8200, 0, "Number Array: \"numbers   \" DATA B()"), listed_data(16),
      listed_header(8, 0xC300, 0, "Character Array: \"letters   \" DATA C$()"), listed_data(8),
      listed_header(6912, 16384, 0, code("screen", 16384, 6912)), listed_data(6912),
      listed_data(1234), listed_data(77), listed_data(0), listed_data(65533)};
  EXPECT_EQ(tzxlist_blocks(dir, "mixed.tap"), expected);

  // Ours to TZX; the peer reads it as it reads the tape, and converts it back.
  ours(dir, "gimbrel", {"mixed.tap", "ours.tzx"});
  EXPECT_EQ(tzxlist_blocks(dir, "ours.tzx"), expected);
  peer(dir, {"tapeconv", "ours.tzx", "theirs-back.tap"});
  EXPECT_EQ(dir.read("theirs-back.tap"), tape);

  // The peer's TZX; ormelt converts it back.
  peer(dir, {"tapeconv", "mixed.tap", "theirs.tzx"});
  ours(dir, "ormelt", {"theirs.tzx", "ours-back.tap"});
  EXPECT_EQ(dir.read("ours-back.tap"), tape);
}

TEST(TapeThroughTzx, GimbrelsTzxSoundsExactlyLikeTheTapeItself) {
  // tape2wav plays a TZX by its timings and a TAP by the ROM's: the same sound means that
  // gimbrel wrote standard timings and the one-second pauses of a tape.
  TempDir dir;
  dir.write("short.tap", tap_of({header(3, "tune", 500, 30000, 0), {0xFF, scrambled(500, 9)}, {0x42, scrambled(40, 8)}}));
  ours(dir, "gimbrel", {"short.tap", "short.tzx"});
  peer(dir, {"tape2wav", "-r", "8000", "short.tap", "tape.wav"});
  peer(dir, {"tape2wav", "-r", "8000", "short.tzx", "tzx.wav"});
  const ByteVector tape_sound = dir.read("tape.wav");
  EXPECT_GT(tape_sound.size(), 44u);
  EXPECT_TRUE(dir.read("tzx.wav") == tape_sound);
}

// ---------------------------------------------------------------------------------------
// An SCL made here becomes a TRD with scl2trd; quorra takes its files to a tape that
// tzxlist and listbasic read, and gimbrel takes the tape on to a TZX.

std::vector<DiskFile> scl_files() {
  const auto program = static_cast<std::uint16_t>(kBasicProgram.size());
  const auto with_variables = static_cast<std::uint16_t>(program + kBasicVariables.size());
  const ByteVector basic = concat(kBasicProgram, kBasicVariables);
  return {
      {"hello", 'B', with_variables, program, concat(basic, trailer(10))},
      {"noauto", 'B', program, program, concat(kBasicProgram, trailer(0))},
      {"screen", 'C', 16384, 6912, scrambled(6912, 11)},
      {"low", 'C', 200, 50, scrambled(50, 12)},
      {"numbers", 'D', 0, 30, concat(scrambled(30, 13), trailer(0x8200))},
      {"edge", 'D', 0, 12, concat(scrambled(12, 14), trailer(0xC000))},
      {"letters", 'D', 0, 20, concat(scrambled(20, 15), trailer(0xC300))},
  };
}

TEST(SclDiskToTape, QuorrasTapeOfAnScl2trdImageIsReadByTheTools) {
  struct Case {
    const char* shows;
    std::vector<std::string> switches;
    bool headers_for_low_code;  // switch h: no headerless blocks
    bool autostart;             // no switch s
  };
  const Case cases[] = {
      {"by default a low start makes a headerless block and BASIC keeps its autostart", {}, false, true},
      {"switch h gives every code file a header", {"-h"}, true, true},
      {"switch s drops the autostart line", {"-s"}, false, false},
      {"both switches in one group", {"-HS"}, true, false},
  };
  const std::vector<DiskFile> files = scl_files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    TempDir dir;
    dir.write("games.scl", scl_of(files));
    peer(dir, {"scl2trd", "games.scl", "games.trd"});
    std::vector<std::string> args = c.switches;
    args.insert(args.end(), {"games.trd", "games"});
    ours(dir, "quorra", args);

    std::vector<std::string> expected{
        listed_header(30, c.autostart ? 10 : 32768, 23,
                      c.autostart ? "Program: \"hello     \" LINE 10" : "Program: \"hello     \""),
        listed_data(30),
        listed_header(23, 32768, 23, "Program: \"noauto    \""),
        listed_data(23),
        listed_header(6912, 16384, 6912, code("screen", 16384, 6912)),
        listed_data(6912)};
    if (c.headers_for_low_code) expected.push_back(listed_header(50, 200, 50, code("low", 200, 50)));
    expected.push_back(listed_data(50));
    for (const std::string& block :
         {listed_header(30, 0x8200, 30, "Number Array: \"numbers   \" DATA B()"), listed_data(30),
          listed_header(12, 0xC000, 12, "Number Array: \"edge      \" DATA @()"), listed_data(12),
          listed_header(20, 0xC300, 20, "Character Array: \"letters   \" DATA C$()"), listed_data(20)}) {
      expected.push_back(block);
    }
    EXPECT_EQ(tzxlist_blocks(dir, "games.tap"), expected);

    // The bodies are the files' data, without their trailers.
    std::vector<Block> data;
    for (const Block& block : blocks_of(dir.read("games.tap"))) {
      if (block.flag != 0x00) data.push_back(block);
    }
    std::vector<Block> wanted;
    for (const DiskFile& f : files) {
      const std::size_t size = f.type == 'B' ? f.start : f.length;
      const bool headerless = f.type == 'C' && f.start <= 256 && !c.headers_for_low_code;
      wanted.push_back({headerless ? static_cast<Byte>(f.start % 256) : Byte{0xFF}, first_bytes(f.stored, size)});
    }
    EXPECT_EQ(data, wanted);

    // Both programs: listbasic stops each at its program length, before the variables.
    ProgramRun listing = peer(dir, {"listbasic", "games.tap"});
    EXPECT_EQ(listing.out, kBasicListing + kBasicListing);

    ours(dir, "gimbrel", {"games.tap", "games.tzx"});
    EXPECT_EQ(tzxlist_blocks(dir, "games.tzx"), expected);
  }
}

// ---------------------------------------------------------------------------------------
// Tape blocks go into a TRD (wandrel) and come out again (quorra): every block's body
// comes back, as a headerless block or, with switch h, behind a code header.

TEST(TapeToDiskAndBack, EveryBlockBodyComesBackFromWandrelsImage) {
  const std::vector<Block> tape{
      header(3, "routine", 300, 32768, 0), {0xFF, scrambled(300, 21)},
      {0xFF, scrambled(256, 22)},  // exactly one sector
      {0xFF, scrambled(257, 23)},  // one byte into a second sector
      {0xFF, {}},                // a file that occupies no sector
      {0x42, scrambled(999, 24)},  // a custom flag is not stored
      {0xFF, scrambled(6912, 25)},
  };
  struct Case {
    const char* shows;
    std::vector<std::string> switches;
    bool headers;
  };
  const Case cases[] = {
      {"a code file at address 0 comes back as a headerless block with flag 0", {}, false},
      {"with switch h each comes back as a code file named by its number", {"-h"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    TempDir dir;
    dir.write("tape.tap", tap_of(tape));
    ours(dir, "wandrel", {"disk.trd", "tape.tap"});
    std::vector<std::string> args = c.switches;
    args.insert(args.end(), {"disk.trd", "back"});
    ours(dir, "quorra", args);

    std::vector<Block> wanted;
    for (std::size_t n = 0; n < tape.size(); ++n) {
      const auto size = static_cast<std::uint16_t>(tape[n].body.size());
      if (c.headers) {
        const std::string name = (n + 1 < 10 ? "0" : "") + std::to_string(n + 1);
        wanted.push_back(header(3, name, size, 0, size));
        wanted.push_back({0xFF, tape[n].body});
      } else {
        wanted.push_back({0x00, tape[n].body});
      }
    }
    EXPECT_EQ(blocks_of(dir.read("back.tap")), wanted);
    // tzxlist reads our tape exactly as it reads the one we expect.
    dir.write("wanted.tap", tap_of(wanted));
    const std::vector<std::string> listed = tzxlist_blocks(dir, "back.tap");
    EXPECT_THAT(listed, Not(IsEmpty()));
    EXPECT_THAT(listed, Each(EndsWith("; PASS")));
    EXPECT_EQ(listed, tzxlist_blocks(dir, "wanted.tap"));
  }
}

// ---------------------------------------------------------------------------------------
// PC files go into an FDI image (haskon, corvane, lurven, and mirrick's text through
// corvane), the image becomes a TRD (dornick), quorra takes the files to a tape.

TEST(FdiImageToTape, ImportedFilesComeBackFromTheTrdOfTheFdiImage) {
  TempDir dir;
  copy_templates(dir, {"haskon.hdr", "corvane.hdr", "lurven.hdr"});
  const ByteVector game = scrambled(300, 31);
  const ByteVector big = scrambled(65280, 32);  // 255 sectors, the most a catalogue entry counts
  dir.write("GAME.BIN", game);
  dir.write("a.b", ByteVector{0x5A});
  dir.write("EMPTY", ByteVector{});
  dir.write("BIG.DAT", big);
  dir.write("NOTES.TXT", std::string_view("a    b\r\nc  \nd"));
  dir.write("PLAIN.TXT", std::string_view("a    b\r\nc  \nd"));
  dir.write("TO.DO", std::string_view("a    b\r\nc  \nd"));

  ours(dir, "haskon", {"disk.fdi"});
  ours(dir, "corvane", {"disk.fdi", "GAME.BIN"});
  ours(dir, "corvane", {"disk.fdi", "a.b"});
  ours(dir, "corvane", {"disk.fdi", "EMPTY"});
  ours(dir, "corvane", {"disk.fdi", "BIG.DAT"});
  ours(dir, "lurven", {"disk.fdi", "NOTES.TXT"});
  ours(dir, "lurven", {"disk.fdi", "TO.DO"});
  ours(dir, "mirrick", {"PLAIN.TXT"});
  ours(dir, "corvane", {"disk.fdi", "PLAIN.is"});
  ours(dir, "dornick", {"disk.fdi", "disk.trd"});
  EXPECT_EQ(dir.read("disk.trd"), bytes_from(19328, dir.read("disk.fdi")));
  ours(dir, "quorra", {"-h", "disk.trd", "back"});

  // Space packing: four spaces are 0x19 and a space, two before a dropped line feed 0x18.
  const ByteVector packed{'a', 0x19, ' ', 'b', 0x0D, 'c', 0x18, 'd', 0x03};
  // The plain variant only drops line feeds and ends the text.
  const ByteVector plain{'a', ' ', ' ', ' ', ' ', 'b', 0x0D, 'c', ' ', ' ', 'd', 0x03};
  struct Imported {
    std::string tape_name;  // the catalogue name as quorra puts it in the header
    ByteVector payload;
  };
  // corvane fills a short name with zero bytes, lurven with spaces.
  const Imported imported[] = {
      {"game.bin", game},
      {std::string("a.b\0\0\0\0\0", 8), {0x5A}},
      {std::string("empty\0\0\0", 8), {}},
      {std::string("big.dat\0", 8), big},
      {"notes.tx", packed},
      {"to.do   ", packed},
      {"plain.is", plain},
  };
  std::vector<Block> wanted;
  for (const Imported& file : imported) {
    const auto size = static_cast<std::uint16_t>(file.payload.size());
    wanted.push_back(header(3, file.tape_name, size, 0, size));
    wanted.push_back({0xFF, file.payload});
  }
  EXPECT_EQ(blocks_of(dir.read("back.tap")), wanted);
  dir.write("wanted.tap", tap_of(wanted));
  const std::vector<std::string> listed = tzxlist_blocks(dir, "back.tap");
  EXPECT_THAT(listed, Each(EndsWith("; PASS")));
  EXPECT_EQ(listed, tzxlist_blocks(dir, "wanted.tap"));
  EXPECT_EQ(listed.front(), listed_header(300, 0, 300, code("game.bin", 0, 300)));
}

// ---------------------------------------------------------------------------------------
// A snapshot made here becomes a turbo-loading TZX with snap2tzx: ormelt converts it as the
// peer does, and the blocks go on through a TRD and back.

ByteVector snapshot_48k() {
  // SNA: 27 bytes of registers (I, HL', DE', BC', AF', HL, DE, BC, IY, IX, IFF2, R, AF, SP,
  // interrupt mode, border), then the 48 KiB from 16384; the program counter is on the stack.
  ByteVector sna(27, 0);
  sna[0] = 0x3F;
  put_le16(sna, 23, 0xFF00);  // SP
  sna[25] = 1;                // IM 1
  sna[26] = 7;                // white border
  ByteVector memory = scrambled(49152, 41);
  put_le16(memory, 0xFF00 - 16384, 0x8000);  // return to 32768
  return concat(sna, memory);
}

TEST(SnapshotTape, OrmeltConvertsSnap2tzxsTurboTapeAsThePeerDoes) {
  TempDir dir;
  dir.write("game.sna", snapshot_48k());
  peer(dir, {"snap2tzx", "-o", "game.tzx", "game.sna"});
  ours(dir, "ormelt", {"game.tzx", "ours.tap"});
  peer(dir, {"tapeconv", "game.tzx", "theirs.tap"});
  const ByteVector tape = dir.read("ours.tap");
  EXPECT_EQ(tape, dir.read("theirs.tap"));
  const std::vector<Block> blocks = blocks_of(tape);
  EXPECT_THAT(blocks, Not(IsEmpty()));
  EXPECT_THAT(tzxlist_blocks(dir, "ours.tap"), Each(EndsWith("; PASS")));

  ours(dir, "wandrel", {"disk.trd", "ours.tap"});
  ours(dir, "quorra", {"disk.trd", "back"});
  std::vector<Block> wanted;
  for (const Block& block : blocks) wanted.push_back({0x00, block.body});
  EXPECT_EQ(blocks_of(dir.read("back.tap")), wanted);
}

// ---------------------------------------------------------------------------------------
// scl2trd's image through quorra to a tape, and joskin makes Hobeta files of its tape
// files: each Hobeta file carries the SCL's catalogue entry and sectors again.

TEST(SclDiskToHobeta, JoskinsHobetaFilesCarryTheSclEntriesAndSectors) {
  const auto program = static_cast<std::uint16_t>(kBasicProgram.size());
  const auto with_variables = static_cast<std::uint16_t>(program + kBasicVariables.size());
  const std::vector<DiskFile> files{
      {"hello", 'B', with_variables, program, concat(concat(kBasicProgram, kBasicVariables), trailer(10))},
      {"noauto", 'B', program, program, concat(kBasicProgram, trailer(0))},
      {"routine", 'C', 30000, 700, scrambled(700, 51)},
      {"screen", 'C', 16384, 6912, scrambled(6912, 52)},
      {"low", 'C', 100, 256, scrambled(256, 53)},
  };
  TempDir dir;
  dir.write("games.scl", scl_of(files));
  peer(dir, {"scl2trd", "games.scl", "games.trd"});
  dir.make_directory("tapes");
  dir.make_directory("hobeta");
  ours(dir, "quorra", {"-h", "games.trd", "tapes/games.TAP"});
  ours(dir, "joskin", {}, "tapes\nhobeta\n");

  for (std::size_t n = 0; n < files.size(); ++n) {
    const DiskFile& f = files[n];
    SCOPED_TRACE(f.name);
    const std::string name = "hobeta/trdos_0" + std::to_string(n) + ".$" + static_cast<char>(f.type);
    ASSERT_TRUE(dir.exists(name)) << name;
    const ByteVector hobeta = dir.read(name);
    ByteVector head = first_bytes(f.entry(), 13);
    head.push_back(0);
    head.push_back(static_cast<Byte>(f.sectors()));
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < head.size(); ++i) sum += head[i] * 257u + static_cast<std::uint32_t>(i);
    append_le16(head, sum & 0xFFFF);
    EXPECT_EQ(first_bytes(hobeta, 17), head);
    EXPECT_EQ(bytes_from(17, hobeta), f.sector_bytes());
  }
}

// ---------------------------------------------------------------------------------------
// Screens and pictures: the Python Imaging Library decodes our BMP pictures and writes the
// BMP pictures our converters read.

constexpr int kWidth = 256;
constexpr int kHeight = 192;

std::size_t row_offset(int y) {  // the Spectrum's interleaved bitmap rows
  const auto u = static_cast<std::size_t>(y);
  return ((u & 0xC0) << 5) | ((u & 0x07) << 8) | ((u & 0x38) << 2);
}
bool ink_at(const ByteVector& bitmap, int x, int y) {
  return (bitmap[row_offset(y) + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
}

// A screen whose bitmap has every bit pattern and whose attributes have every ink and
// paper colour, with and without bright.
ByteVector test_screen() {
  ByteVector screen = scrambled(6144, 61);
  for (std::size_t cell = 0; cell < 768; ++cell) {
    screen.push_back(static_cast<Byte>((cell % 64) | (cell % 3 == 0 ? 0x40 : 0)));
  }
  return screen;
}

struct Picture {
  int width = 0;
  int height = 0;
  ByteVector rgb;  // top row first
  std::array<Byte, 3> at(int x, int y) const {
    const auto i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Picture decoded(const TempDir& dir, const std::string& bmp) {
  ProgramRun run = peer(dir, {"/usr/bin/python3", "-c",
                              "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                              "assert im.format == 'BMP', im.format\n"
                              "print(im.size[0], im.size[1])\n"
                              "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())\n",
                              bmp, "decoded.rgb"});
  Picture picture;
  std::istringstream(run.out) >> picture.width >> picture.height;
  if (dir.exists("decoded.rgb")) picture.rgb = dir.read("decoded.rgb");
  return picture;
}

using Rgb = std::array<Byte, 3>;
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
Rgb bright_colour(int colour) {  // Spectrum colour bits: 1 blue, 2 red, 4 green
  auto on = [&](int bit) { return static_cast<Byte>(colour & bit ? 255 : 0); };
  return {on(2), on(4), on(1)};
}

// Compares every pixel with the expected colour; stops at the first wrong one and names it.
template <typename Expected>
void expect_pixels(const Picture& picture, int width, int height, Expected expected) {
  ASSERT_EQ(picture.width, width);
  ASSERT_EQ(picture.height, height);
  ASSERT_EQ(picture.rgb.size(), static_cast<std::size_t>(width * height * 3));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb want = expected(x, y);
      if (picture.at(x, y) != want) {
        FAIL() << "pixel (" << x << ", " << y << ") is " << int{picture.at(x, y)[0]} << "," << int{picture.at(x, y)[1]}
               << "," << int{picture.at(x, y)[2]} << ", expected " << int{want[0]} << "," << int{want[1]} << ","
               << int{want[2]};
      }
    }
  }
}

TEST(ScreenPictures, AnImageDecoderSeesTheScreenInEveryBmpWeWrite) {
  TempDir dir;
  copy_templates(dir, {"header.bm", "header16.bm"});
  const ByteVector screen = test_screen();
  dir.write("picture.scr", screen);

  ours(dir, "zefford", {"picture.scr", "mono.bmp"});
  {
    SCOPED_TRACE("zefford: ink black on white paper");
    expect_pixels(decoded(dir, "mono.bmp"), kWidth, kHeight,
                  [&](int x, int y) { return ink_at(screen, x, y) ? kBlack : kWhite; });
  }
  ours(dir, "balsen", {"picture.scr"});
  {
    SCOPED_TRACE("balsen: ink white on black paper");
    expect_pixels(decoded(dir, "out.bmp"), kWidth, kHeight,
                  [&](int x, int y) { return ink_at(screen, x, y) ? kWhite : kBlack; });
  }
  ours(dir, "tovarin", {"picture.scr", "colour.bmp"});
  {
    SCOPED_TRACE("tovarin: the bright form of each cell's ink and paper");
    expect_pixels(decoded(dir, "colour.bmp"), kWidth, kHeight, [&](int x, int y) {
      const Byte attribute = screen[6144 + static_cast<std::size_t>(y / 8 * 32 + x / 8)];
      return bright_colour(ink_at(screen, x, y) ? attribute & 7 : (attribute >> 3) & 7);
    });
  }
  // And zefford's picture goes back to the same bitmap with rendal.
  ours(dir, "rendal", {}, "n\nmono\nn\n");
  EXPECT_EQ(dir.read("mono.scr"), first_bytes(screen, 6144));
}

TEST(ScreenPictures, UlmstedsWidePictureShowsBothBitmapsOfTheTmxScreen) {
  TempDir dir;
  copy_templates(dir, {"headtmx.bm"});
  const ByteVector first = scrambled(6144, 71);
  const ByteVector second = scrambled(6144, 72);
  ByteVector tmx = scrambled(5, 73);  // a code header that is never looked at
  append_bytes(tmx, first);
  append_bytes(tmx, scrambled(2048, 74));
  append_bytes(tmx, second);
  dir.write("wide.tmx", tmx);
  ours(dir, "ulmsted", {"wide.tmx", "wide.bmp"});
  // Byte columns alternate between the bitmaps; each screen row is shown twice.
  expect_pixels(decoded(dir, "wide.bmp"), 512, 384, [&](int x, int y) {
    const ByteVector& half = (x / 8) % 2 == 0 ? first : second;
    return ink_at(half, (x / 16) * 8 + x % 8, y / 2) ? kBlack : kWhite;
  });
}

// The decoder writes a picture from pixel values 0..255, one byte each, top row first.
void encode_picture(const TempDir& dir, const std::string& mode, const ByteVector& pixels, const std::string& bmp) {
  dir.write("pixels.raw", pixels);
  peer(dir, {"/usr/bin/python3", "-c",
             "import sys\nfrom PIL import Image\n"
             "data = open('pixels.raw', 'rb').read()\n"
             "im = Image.frombytes('L', (256, 192), data)\n"
             "if sys.argv[1] == '1':\n"
             "    im = im.point(lambda v: 255 if v else 0).convert('1')\n"
             "else:\n"
             "    im = im.convert('P')\n"
             "    im.putpalette([c for i in range(256) for c in (i, 255 - i, i // 2)])\n"
             "    im.putdata(list(data))\n"
             "im.save(sys.argv[2], 'BMP')\n",
             mode, bmp});
}

TEST(ScreenPictures, PicturesFromAnImageEncoderBecomeTheirScreens) {
  TempDir dir;
  // Pixel values of every kind, and a block of zeros so that every column has both.
  ByteVector pixels = scrambled(kWidth * kHeight, 81);
  for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 0;
  auto pixel = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * kWidth + x)]; };

  {
    SCOPED_TRACE("rendal: a 2-colour picture, black is ink, with the code header asked for");
    encode_picture(dir, "1", pixels, "two.bmp");
    const ByteVector bmp = dir.read("two.bmp");
    ASSERT_EQ(get_le32(bmp, 10), 62u) << "the encoder did not write a 2-colour BMP with a 62-byte header";
    ours(dir, "rendal", {}, "t\ntwo\nnie\n");
    const ByteVector scr = dir.read("two.scr");
    ASSERT_EQ(scr.size(), 5u + 6144u);
    EXPECT_EQ(first_bytes(scr, 5), (ByteVector{0x03, 0x00, 0x18, 0x00, 0x40}));
    const ByteVector bitmap = bytes_from(5, scr);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(ink_at(bitmap, x, y), pixel(x, y) == 0) << "pixel (" << x << ", " << y << ")";
      }
    }
  }
  {
    SCOPED_TRACE("pelmora: a 256-colour picture, every colour but 0 is ink");
    encode_picture(dir, "P", pixels, "many.bmp");
    const ByteVector bmp = dir.read("many.bmp");
    ASSERT_EQ(get_le32(bmp, 10), 1078u) << "the encoder did not write a 256-colour BMP with a full palette";
    ours(dir, "pelmora", {"many.bmp", "many.$c"});
    const ByteVector hobeta = dir.read("many.$c");
    ASSERT_EQ(hobeta.size(), 17u + 6912u);
    const ByteVector bitmap = first_bytes(bytes_from(17, hobeta), 6144);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(ink_at(bitmap, x, y), pixel(x, y) != 0) << "pixel (" << x << ", " << y << ")";
      }
    }
    EXPECT_EQ(bytes_from(17 + 6144, hobeta), ByteVector(768, 7));
  }
}

}  // namespace
}  // namespace zx::e2e
