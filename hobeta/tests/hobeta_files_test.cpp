// Hobeta files as TR-DOS files: both ways, the checks a reader makes, the names they get
// on the PC, a directory of them through a TRD image and back, and joskin's files.
#include "hobeta/hobeta_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hobeta/hobeta.h"
#include "tape/tap.h"
#include "tape/tape_blocks.h"
#include "testing/program_runner.h"

namespace zx::hobeta {
namespace {

using ::testing::HasSubstr;
using trdos::DiskErrorKind;
using zx::testing::ProgramRun;
using zx::testing::TempDir;

ByteVector counting(std::size_t size, unsigned seed = 1) {
  ByteVector bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<Byte>(seed + i * 11 + i / 249);
  return bytes;
}

ByteVector sample_hobeta() { return make_hobeta_file(trdos::make_name("game"), 'C', 32768, 700, counting(700)); }

TEST(HobetaFiles, AHobetaFileIsATrdosFileAndBackTheSameBytes) {
  const ByteVector file = sample_hobeta();
  trdos::Warnings warnings;
  auto read = file_from_hobeta(file, warnings);
  ASSERT_TRUE(read.ok()) << read.error().detail;
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(trdos::shown_name(*read), "game");
  EXPECT_EQ(read->type, 'C');
  EXPECT_EQ(read->start, 32768);
  EXPECT_EQ(read->length, 700);
  EXPECT_EQ(read->sectors, 3);
  EXPECT_EQ(trdos::data_bytes(*read), counting(700));
  EXPECT_EQ(hobeta_from_file(*read), file);
  EXPECT_EQ(recognise_hobeta(file).sureness, Sureness::certain);

  // A file whose bytes stop short of its sectors is zero-filled; one of no sectors is the
  // header alone.
  trdos::DiskFile exact = trdos::make_code_file("game", 32768, counting(700));
  EXPECT_EQ(hobeta_from_file(exact), file);
  trdos::DiskFile empty = trdos::make_code_file("empty", 49152, {});
  EXPECT_EQ(hobeta_from_file(empty), make_hobeta_file(trdos::make_name("empty"), 'C', 49152, 0, {}));
  EXPECT_EQ(hobeta_from_file(empty).size(), kHeaderSize);
}

TEST(HobetaFiles, EveryFileOfADiskComesBackWithAllItsSectors) {
  const struct {
    const char* what;
    trdos::DiskFile file;
    Sureness sureness;
  } rows[] = {
      {"a length-0 file of no sectors is its header alone, and reads back",
       trdos::make_code_file("empty", 49152, {}), Sureness::likely},
      {"a length-0 file of four sectors keeps all four", [] {
         trdos::DiskFile f = trdos::make_code_file("data", 0, {});
         f.sectors = 4;
         f.bytes = counting(1024);
         return f;
       }(), Sureness::certain},
      {"a BASIC loader keeps the code after its trailer", [] {
         trdos::DiskFile f = trdos::make_basic_file("boot", counting(20), 20, 10);
         f.sectors = 2;
         f.bytes.resize(512, 0xC9);
         return f;
       }(), Sureness::certain},
  };
  for (const auto& row : rows) {
    const ByteVector hobeta = hobeta_from_file(row.file);
    EXPECT_EQ(hobeta.size(), kHeaderSize + std::size_t{row.file.sectors} * 256) << row.what;
    EXPECT_EQ(recognise_hobeta(hobeta).sureness, row.sureness) << row.what;
    trdos::Warnings warnings;
    auto back = file_from_hobeta(hobeta, warnings);
    ASSERT_TRUE(back.ok()) << row.what << ": " << back.error().detail;
    EXPECT_TRUE(warnings.empty()) << row.what;
    EXPECT_EQ(back->sectors, row.file.sectors) << row.what;
    ByteVector sectors = row.file.bytes;
    sectors.resize(std::size_t{row.file.sectors} * 256, 0);
    EXPECT_EQ(back->bytes, sectors) << row.what;
  }
  // Seventeen bytes that are not a header stay unrecognised.
  ByteVector noise(kHeaderSize, 0x41);
  EXPECT_EQ(recognise_hobeta(noise).sureness, Sureness::none);
}

TEST(HobetaFiles, MalformedFilesAreRefusedOrWarnedAbout) {
  const ByteVector good = sample_hobeta();
  auto with = [&](auto change) {
    ByteVector file = good;
    change(file);
    return file;
  };
  struct Case {
    const char* what;
    ByteVector file;
    std::optional<DiskErrorKind> error;  // nothing: read with a warning
    const char* text;
    Sureness sureness;
  } cases[] = {
      {"shorter than a header", ByteVector(16, 0), DiskErrorKind::truncated, "is not 17 + 256 * k", Sureness::none},
      {"a body that is not whole sectors", with([](ByteVector& f) { f.resize(f.size() - 1); }),
       DiskErrorKind::inconsistent, "its size 784 is not 17 + 256 * k", Sureness::none},
      {"a checksum that does not hold", with([](ByteVector& f) { f[15] ^= 1; }), std::nullopt,
       "the header checksum does not hold", Sureness::likely},
      {"a sector field unlike the size", with([](ByteVector& f) { f.resize(f.size() + 256); }),
       DiskErrorKind::inconsistent, "sector count does not match", Sureness::weak},
      {"a damaged checksum and sector field", with([](ByteVector& f) {
         f.resize(f.size() + 256);
         f[15] ^= 1;
       }),
       DiskErrorKind::not_recognised, "checksum does not hold", Sureness::none},
  };
  for (const Case& c : cases) {
    trdos::Warnings warnings;
    auto read = file_from_hobeta(c.file, warnings);
    if (c.error) {
      ASSERT_FALSE(read.ok()) << c.what;
      EXPECT_EQ(read.error().kind, *c.error) << c.what;
      EXPECT_THAT(read.error().detail, HasSubstr(c.text)) << c.what;
    } else {
      ASSERT_TRUE(read.ok()) << c.what;
      ASSERT_EQ(warnings.size(), 1u) << c.what;
      EXPECT_THAT(warnings[0], HasSubstr(c.text)) << c.what;
    }
    EXPECT_EQ(recognise_hobeta(c.file).sureness, c.sureness) << c.what;
  }
}

TEST(HobetaFiles, NamesOnThePcNeverLeaveTheirDirectory) {
  auto named = [](std::vector<Byte> name, Byte type) {
    trdos::DiskFile file;
    std::copy(name.begin(), name.end(), file.name.begin());
    file.type = type;
    return hobeta_file_name(file);
  };
  struct Case {
    const char* what;
    std::vector<Byte> name;
    Byte type;
    const char* expected;
  } cases[] = {
      {"trailing spaces go", {'g', 'a', 'm', 'e', ' ', ' ', ' ', ' '}, 'B', "game.$B"},
      {"inner spaces stay", {'m', 'y', ' ', 'g', 'a', 'm', 'e', ' '}, 'C', "my game.$C"},
      {"a slash and a backslash", {'a', '/', 'b', '\\', 'c', ' ', ' ', ' '}, 'C', "a_b_c.$C"},
      {"control and high bytes", {0x01, 'x', 0x7F, 0xC1, 0, ' ', ' ', ' '}, 'C', "_x___.$C"},
      {"a leading dot", {'.', '.', ' ', ' ', ' ', ' ', ' ', ' '}, 'C', "_...$C"},
      {"a leading dash", {'-', 'r', 'f', ' ', ' ', ' ', ' ', ' '}, 'C', "_-rf.$C"},
      {"a type byte that is not a letter", {'a', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, '/', "a.$_"},
      {"an all-space name", {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 'C', "_.$C"},
  };
  for (const Case& c : cases) EXPECT_EQ(named(c.name, c.type), c.expected) << c.what;
}

TEST(HobetaDirectory, ADirectoryGoesToATrdImageAndBack) {
  TempDir dir;
  const ByteVector a = make_hobeta_file(trdos::make_name("alpha"), 'C', 24576, 3000, counting(3000, 2));
  const ByteVector b = make_hobeta_file(trdos::make_name("basic"), 'B', 100, 90, counting(104, 3));
  const ByteVector c = make_hobeta_file(trdos::make_name("screen"), 'C', 16384, 6912, counting(6912, 4));
  dir.write("in/b.$B", b);
  dir.write("in/a.$C", a);
  dir.write("in/c.$C", c);
  dir.write("in/notes.txt", std::string_view("not a Hobeta file"));
  dir.write("in/z_big.bin", ByteVector(17 + 65281, 0));
  dir.make_directory("in/sub.$C");

  auto read = read_hobeta_directory(dir.file("in"));
  ASSERT_TRUE(read.ok()) << read.error().detail;
  ASSERT_EQ(read->files.size(), 3u);
  EXPECT_EQ(read->paths, (std::vector<std::string>{dir.file("in/a.$C"), dir.file("in/b.$B"), dir.file("in/c.$C")}));
  ASSERT_EQ(read->warnings.size(), 2u);
  EXPECT_THAT(read->warnings[0], HasSubstr("notes.txt: not a Hobeta file"));
  EXPECT_EQ(read->warnings[1], "z_big.bin: not a Hobeta file: 65298 bytes is more than one holds; skipped");

  trdos::Disk disk = trdos::new_disk(trdos::kDiskType80x2);
  for (const trdos::DiskFile& f : read->files) ASSERT_TRUE(trdos::add_file(disk, f).ok());
  auto image = trdos::write_trd(disk);
  ASSERT_TRUE(image.ok());
  auto back = trdos::read_trd(*image);
  ASSERT_TRUE(back.ok());
  std::vector<ByteVector> out;
  for (const trdos::DiskFile& f : back->disk.files) out.push_back(hobeta_from_file(f));
  EXPECT_EQ(out, (std::vector<ByteVector>{a, b, c}));
  EXPECT_EQ(hobeta_file_name(back->disk.files[1]), "basic.$B");

  auto missing = read_hobeta_directory(dir.file("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, DiskErrorKind::not_found);
}

TEST(HobetaOracle, TapeFilesGiveJoskinsHeadersAndBodies) {
  // The tape as TAP bytes, block by block: length word, flag, body, checksum.
  ByteVector tap;
  auto header = [&tap](Byte type, std::string_view name, std::uint16_t length, std::uint16_t p1, std::uint16_t p2) {
    tape::append_tap_header_block(tap, tape::make_tape_header(type, name, length, p1, p2));
  };
  auto data = [&tap](const ByteVector& body) { tape::append_tap_block(tap, tape::kFlagData, body); };
  header(0, "helloworld", 1000, 10, 900);
  data(counting(1000, 1));
  header(0, "norun", 40, 0x8000, 35);
  data(counting(40, 2));
  header(3, "screen", 6912, 16384, 0);
  data(counting(6912, 3));
  header(3, "empty", 0, 49152, 0);
  data({});
  header(0, "odd", 253, 0x9000, 253);
  data(counting(253, 4));
  auto blocks = tape::read_tap_blocks(tap);
  ASSERT_TRUE(blocks.ok());
  TempDir dir;
  dir.write("src/GAME.TAP", tap);
  dir.make_directory("out");
  zx::testing::RunOptions options;
  options.stdin_text = "src\nout\n";
  ProgramRun run = zx::testing::run_program_in(dir, "joskin", {}, options);
  ASSERT_EQ(run.status, 0) << run.out;

  trdos::TapeFiles files = trdos::files_from_tape(blocks->blocks);
  ASSERT_EQ(files.files.size(), 5u);
  for (std::size_t i = 0; i < files.files.size(); ++i) {
    const std::string name =
        "out/trdos_0" + std::to_string(i) + ".$" + std::string(1, static_cast<char>(files.files[i].type));
    ASSERT_TRUE(dir.exists(name)) << name << run.out;
    EXPECT_EQ(hobeta_from_file(files.files[i]), dir.read(name)) << name;
  }
}

}  // namespace
}  // namespace zx::hobeta
