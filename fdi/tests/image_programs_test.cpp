// haskon, corvane and lurven as a user runs them: new FDI images, and DOS files and
// texts imported into the TR-DOS volume inside them.
#include <gtest/gtest.h>

#include <string>

#include "fdi/isdos.h"
#include "fdi/tests/image_reader.h"
#include "platform/file.h"
#include "testing/bytes.h"
#include "testing/program_runner.h"

namespace zx::fdi::test {
namespace {

using zx::testing::bytes_of;
using zx::testing::run_program_in;
using zx::testing::TempDir;

ByteVector shipped_template(const std::string& name) {
  auto bytes = platform::read_whole_file(std::string(ZX_DATA_DIR) + "/" + name);
  if (!bytes) throw std::runtime_error("template not shipped: " + name);
  return *bytes;
}

void put_templates(const TempDir& dir) {
  for (const char* name : {"haskon.hdr", "corvane.hdr", "lurven.hdr"}) dir.write(name, shipped_template(name));
}

std::string banner(const std::string& program) { return "\n" + program + ", 1996, zxferry\n\n"; }

// What a new image holds: the template, zeros, and the system information of a new volume.
ByteVector new_image(const ByteVector& tmpl) {
  ByteVector image(kImageSize, 0);
  std::copy(tmpl.begin(), tmpl.end(), image.begin());
  if (image.size() < tmpl.size()) image = tmpl;
  std::fill(image.begin() + kBase, image.begin() + kBase + 4096, Byte{0});
  const Byte sys[31] = {0x00, 0x01, 0x16, 0x00, 0xF0, 0x09, 0x10, 0x00, 0x00, ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                        ' ',  ' ',  0x00, 0x00, 'F',  'r',  'o',  'm',  ' ',  'I', 'B', 'M', 0,   0,   0};
  std::copy(std::begin(sys), std::end(sys), image.begin() + kBase + 2273);
  return image;
}

using zx::testing::pattern;

// ---- haskon ------------------------------------------------------------------------

TEST(Haskon, CreatesAnImageFromItsTemplate) {
  TempDir dir;
  put_templates(dir);
  auto run = run_program_in(dir, "haskon", {"new.fdi"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner("haskon") + "Creating new fdi-file...\n\nOK.\n");
  const ByteVector& image = run.files["new.fdi"];
  ASSERT_EQ(image.size(), kImageSize);
  EXPECT_EQ(image, new_image(shipped_template("haskon.hdr")));
  Sys s = sys_of(image);
  EXPECT_EQ(s.space, 2544u);
  EXPECT_EQ(s.label, "From IBM");
}

TEST(Haskon, TemplatesOfOtherSizesLandWhereTheyReach) {
  struct Case {
    const char* what;
    std::size_t size;
  } cases[] = {
      {"a short template leaves zeros up to the data area", 100},
      {"a long template is overwritten by the volume's first track", kBase + 5000},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const ByteVector tmpl = pattern(c.size, 7);
    dir.write("haskon.hdr", tmpl);
    auto run = run_program_in(dir, "haskon", {"x.fdi"});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.files["x.fdi"], new_image(tmpl)) << c.what;
  }
}

TEST(Haskon, LeavesAnExistingFileUntouched) {
  TempDir dir;
  put_templates(dir);
  dir.write("old.fdi", std::string_view("not an image"));
  auto run = run_program_in(dir, "haskon", {"old.fdi"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner("haskon") + "\n\nFile exist!\n\nOK.\n");
  EXPECT_EQ(run.files["old.fdi"], bytes_of("not an image"));
}

// ---- the failures the three programs share ------------------------------------------

TEST(FdiImagePrograms, UsageAndImageFailures) {
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    bool templates;
    int status;
    std::string out;
    std::size_t image_size;  // of the file "new.fdi" afterwards; 0 for none (a missing template creates nothing)
  } cases[] = {
      {"haskon without argument", "haskon", {}, true, 1, "Usage:  haskon <fdi_file>\n\n", 0},
      {"corvane with one argument", "corvane", {"new.fdi"}, true, 1, "Usage:  corvane <fdi_file> <msdos_file>\n\n", 0},
      {"lurven with one argument", "lurven", {"new.fdi"}, true, 1, "Usage:  lurven <fdi_file> <msdos_file>\n\n", 0},
      {"haskon cannot create", "haskon", {"none/new.fdi"}, true, 1, "Error create file none/new.fdi\n", 0},
      {"corvane cannot create", "corvane", {"none/new.fdi", "a"}, true, 1, "Error create file none/new.fdi\n", 0},
      {"lurven cannot create", "lurven", {"none/new.fdi", "a"}, true, 1, "Error create file none/new.fdi\n", 0},
      {"haskon without its template", "haskon", {"new.fdi"}, false, 1,
       "Creating new fdi-file...\nError open file haskon.hdr\n", 0},
      {"corvane without its template", "corvane", {"new.fdi", "a"}, false, 1,
       "Creating new fdi-file...\nError open file corvane.hdr\n", 0},
      {"lurven without its template", "lurven", {"new.fdi", "a"}, false, 1,
       "Creating new fdi-file...\nError open file lurven.hdr\n", 0},
      {"corvane, nothing matches: a new empty image", "corvane", {"new.fdi", "*.bin"}, true, 0,
       "Creating new fdi-file...\n\nOK.\n", kImageSize},
      {"lurven, nothing matches: a new empty image", "lurven", {"new.fdi", "*.txt"}, true, 0,
       "Creating new fdi-file...\nOK.\n", kImageSize},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.templates) put_templates(dir);
    // Without templates anywhere: neither here nor in the directory the variable names.
    TempDir no_templates;
    zx::testing::RunOptions options;
    if (!c.templates) options.environment = {{"ZXFERRY_TEMPLATES", no_templates.path()}};
    auto run = run_program_in(dir, c.program, c.args, options);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, banner(c.program) + c.out) << c.what;
    if (c.image_size == 0) {
      EXPECT_FALSE(dir.exists("new.fdi")) << c.what;
    } else {
      EXPECT_EQ(dir.read("new.fdi").size(), c.image_size) << c.what;
    }
  }
}

// ---- corvane -----------------------------------------------------------------------

TEST(Corvane, ImportsAFileIntoANewImage) {
  TempDir dir;
  put_templates(dir);
  const ByteVector game = pattern(300);
  dir.write("GAME.BIN", game);
  auto run = run_program_in(dir, "corvane", {"disk.fdi", "GAME.BIN"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner("corvane") + "Creating new fdi-file...\nCopying GAME.BIN: \nOK.\n");
  const ByteVector& image = run.files["disk.fdi"];
  ASSERT_EQ(image.size(), kImageSize);
  Entry e = entry_of(image, 0);
  EXPECT_EQ(e.name, std::string("game.bin", 8));
  EXPECT_EQ(e.type, 'C');
  EXPECT_EQ(e.start, 0u);
  EXPECT_EQ(e.length, 300u);
  EXPECT_EQ(e.sectors, 2u);
  EXPECT_EQ(e.sec, 0u);
  EXPECT_EQ(e.trk, 1u);
  EXPECT_EQ(sectors_of(image, e), padded(game)) << "data, then zero filler";
  Sys s = sys_of(image);
  EXPECT_EQ(s.fsec, 2u);
  EXPECT_EQ(s.ftrk, 1u);
  EXPECT_EQ(s.space, 2542u);
  EXPECT_EQ(s.files, 1u);
  EXPECT_EQ(s.delfiles, 0u);
  EXPECT_EQ(entry_of(image, 1).name[0], 0) << "the catalogue ends after the entry";
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + kBase, shipped_template("corvane.hdr").begin()));
}

TEST(Corvane, ASecondImportOfTheSameNameReplacesTheFirst) {
  TempDir dir;
  put_templates(dir);
  dir.write("GAME.BIN", pattern(300, 1));
  ASSERT_EQ(run_program_in(dir, "corvane", {"disk.fdi", "GAME.BIN"}).status, 0);
  dir.write("GAME.BIN", pattern(300, 2));
  auto run = run_program_in(dir, "corvane", {"disk.fdi", "GAME.BIN"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner("corvane") + "Copying GAME.BIN: \nOK.\n");
  const ByteVector& image = run.files["disk.fdi"];
  Entry old = entry_of(image, 0), now = entry_of(image, 1);
  EXPECT_EQ(old.name, std::string("\x01" "ame.bin", 8)) << "marked deleted, the rest kept";
  EXPECT_EQ(old.sec, 0u);
  EXPECT_EQ(sectors_of(image, old), padded(pattern(300, 1))) << "the old sectors stay";
  EXPECT_EQ(now.name, std::string("game.bin", 8));
  EXPECT_EQ(now.sec, 2u);
  EXPECT_EQ(now.trk, 1u);
  EXPECT_EQ(sectors_of(image, now), padded(pattern(300, 2)));
  Sys s = sys_of(image);
  EXPECT_EQ(s.files, 2u);
  EXPECT_EQ(s.delfiles, 1u);
  EXPECT_EQ(s.space, 2540u);
  EXPECT_EQ(s.fsec, 4u);
}

TEST(Corvane, SourceLengthsAndSectorCounts) {
  struct Case {
    const char* what;
    std::size_t length;
    unsigned sectors;
  } cases[] = {
      {"an empty file occupies no sector", 0, 0},
      {"255 bytes are one sector", 255, 1},
      {"256 bytes are one sector", 256, 1},
      {"257 bytes are two", 257, 2},
      {"65280 bytes are the largest file, 255 sectors", 65280, 255},
  };
  for (const auto& c : cases) {
    TempDir dir;
    put_templates(dir);
    const ByteVector data = pattern(c.length);
    dir.write("F.DAT", data);
    auto run = run_program_in(dir, "corvane", {"disk.fdi", "F.DAT"});
    EXPECT_EQ(run.status, 0) << c.what;
    const ByteVector& image = run.files["disk.fdi"];
    Entry e = entry_of(image, 0);
    EXPECT_EQ(e.length, c.length) << c.what;
    EXPECT_EQ(e.sectors, c.sectors) << c.what;
    EXPECT_EQ(e.trk, 1u) << c.what;
    EXPECT_EQ(e.sec, 0u) << c.what;
    EXPECT_EQ(sectors_of(image, e), padded(data)) << c.what;
    Sys s = sys_of(image);
    EXPECT_EQ(s.files, 1u) << c.what;
    EXPECT_EQ(s.space, 2544u - c.sectors) << c.what;
    EXPECT_EQ(s.ftrk * 16 + s.fsec, 16u + c.sectors) << c.what;
  }
}

TEST(Corvane, RefusesASourceTooLongForATrdosFileAndLeavesTheImage) {
  TempDir dir;
  put_templates(dir);
  dir.write("BIG.BIN", pattern(65281));
  ASSERT_EQ(run_program_in(dir, "haskon", {"disk.fdi"}).status, 0);
  dir.write("corvane.hdr", ByteVector{});  // unused: the image exists
  const ByteVector before = dir.read("disk.fdi");
  auto run = run_program_in(dir, "corvane", {"disk.fdi", "BIG.BIN"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            banner("corvane") + "Copying BIG.BIN: \n\nFile BIG.BIN is longer than 65280 bytes, too long for a TR-DOS file\n");
  EXPECT_EQ(dir.read("disk.fdi"), before);
}

TEST(Lurven, RefusesATextTooLongAsIsdosTextAndLeavesTheImage) {
  TempDir dir;
  put_templates(dir);
  // Letters without spaces pack to as many bytes: one more than a TR-DOS file holds.
  dir.write("BIG.TXT", ByteVector(65281, 'x'));
  ASSERT_EQ(run_program_in(dir, "haskon", {"disk.fdi"}).status, 0);
  const ByteVector before = dir.read("disk.fdi");
  auto run = run_program_in(dir, "lurven", {"disk.fdi", "BIG.TXT"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, banner("lurven") +
                         "Copying BIG.TXT  File BIG.TXT is longer than 65280 bytes as IS-DOS text, too long for a "
                         "TR-DOS file\n");
  EXPECT_EQ(dir.read("disk.fdi"), before);
}

TEST(Corvane, AWildcardImportsOnlyTheFirstMatch) {
  TempDir dir;
  put_templates(dir);
  dir.write("B.BIN", pattern(10, 2));
  dir.write("A.BIN", pattern(10, 1));
  dir.make_directory("0.BIN");  // a directory is no ordinary file
  auto run = run_program_in(dir, "corvane", {"disk.fdi", "*.BIN"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner("corvane") + "Creating new fdi-file...\nCopying A.BIN: \nOK.\n");
  const ByteVector& image = run.files["disk.fdi"];
  EXPECT_EQ(entry_of(image, 0).name, std::string("a.bin\0\0\0", 8));
  EXPECT_EQ(sys_of(image).files, 1u);
}

TEST(Corvane, ImportsFromAnotherDirectoryUnderTheNameFound) {
  TempDir dir;
  put_templates(dir);
  dir.write("src/LongFileName.Txt", pattern(5));
  auto run = run_program_in(dir, "corvane", {"disk.fdi", "src/long*"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner("corvane") + "Creating new fdi-file...\nCopying LongFileName.Txt: \nOK.\n");
  EXPECT_EQ(entry_of(run.files["disk.fdi"], 0).name, "longfile");
}

// ---- corvane and lurven together ------------------------------------------------------

TEST(FdiImport, CorvaneAndLurvenNamesDifferInTheirPadding) {
  TempDir dir;
  put_templates(dir);
  dir.write("A.B", std::string_view("x  y\r\n"));
  ASSERT_EQ(run_program_in(dir, "corvane", {"disk.fdi", "A.B"}).status, 0);
  auto run = run_program_in(dir, "lurven", {"disk.fdi", "A.B"});
  EXPECT_EQ(run.status, 0);
  const ByteVector& image = run.files["disk.fdi"];
  Entry code = entry_of(image, 0), text = entry_of(image, 1);
  EXPECT_EQ(code.name, std::string("a.b\0\0\0\0\0", 8));
  EXPECT_EQ(text.name, "a.b     ");
  EXPECT_EQ(sectors_of(image, code), padded(bytes_of("x  y\r\n")));
  EXPECT_EQ(text.length, 5u);
  EXPECT_EQ(sectors_of(image, text), padded(ByteVector{'x', 0x18, 'y', 0x0D, 0x03}));
  Sys s = sys_of(image);
  EXPECT_EQ(s.files, 2u);
  EXPECT_EQ(s.delfiles, 0u) << "neither replaces the other";
}

// A volume whose system information says it is full in one way or another.
ByteVector crowded_image(const ByteVector& tmpl, unsigned files, unsigned space) {
  ByteVector image = new_image(tmpl);
  image[kBase + 2273 + 3] = static_cast<Byte>(files);
  put_le16(image, kBase + 2273 + 4, space);
  for (unsigned n = 0; n < files && n < 128; ++n) image[kBase + 16 * n] = 'f';
  return image;
}

TEST(FdiImport, AFileThatDoesNotFitLeavesTheImageAndFails) {
  struct Case {
    const char* what;
    std::string program;
    unsigned files, space;
    std::size_t length;
    int status;
    std::string tail;
  } cases[] = {
      {"corvane: one sector more than the free space", "corvane", 0, 1, 257, 1,
       "Copying F.TXT: Not enough space on fdi_disk.\n\nOK.\n"},
      {"corvane: the catalogue holds 128 entries", "corvane", 128, 2544, 10, 1,
       "Copying F.TXT: Not enough space on fdi_disk.\n\nOK.\n"},
      {"lurven: one sector more than the free space", "lurven", 0, 1, 257, 1,
       "Copying F.TXT  Not enough space on fdi_disk.\nOK.\n"},
      {"lurven: the catalogue holds 128 entries", "lurven", 128, 2544, 10, 1,
       "Copying F.TXT  Not enough space on fdi_disk.\nOK.\n"},
      {"corvane: exactly the free space fits", "corvane", 0, 2, 512, 0, "Copying F.TXT: \nOK.\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    put_templates(dir);
    const ByteVector image = crowded_image(shipped_template("haskon.hdr"), c.files, c.space);
    dir.write("disk.fdi", image);
    dir.write("F.TXT", ByteVector(c.length, 'x'));
    auto run = run_program_in(dir, c.program, {"disk.fdi", "F.TXT"});
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, banner(c.program) + c.tail) << c.what;
    if (c.status == 1) {
      EXPECT_EQ(run.files["disk.fdi"], image) << c.what;
    } else {
      EXPECT_EQ(sys_of(run.files["disk.fdi"]).space, 0u) << c.what;
    }
  }
}

// ---- lurven ------------------------------------------------------------------------

TEST(Lurven, ImportsTheTextPackedAsIsdos) {
  TempDir dir;
  put_templates(dir);
  const std::string text = "10 PRINT    \"HI\"\r\n      end\r\n";
  dir.write("PROG.TXT", std::string_view(text));
  dir.write("tmp.tmp", std::string_view("the user's own file"));
  auto run = run_program_in(dir, "lurven", {"disk.fdi", "prog.*"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner("lurven") + "Creating new fdi-file...\nCopying PROG.TXT  OK.\n");
  const ByteVector& image = run.files["disk.fdi"];
  const ByteVector isdos = txt_to_isdos(as_bytes(text), IsdosVariant::pack_spaces);
  Entry e = entry_of(image, 0);
  EXPECT_EQ(e.name, "prog.txt");
  EXPECT_EQ(e.type, 'C');
  EXPECT_EQ(e.length, isdos.size());
  EXPECT_EQ(sectors_of(image, e), padded(isdos));
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + kBase, shipped_template("lurven.hdr").begin()));
  EXPECT_EQ(run.files["tmp.tmp"], bytes_of("the user's own file"));
  EXPECT_EQ(run.files.size(), 6u) << "the templates, the text, tmp.tmp and the image: no scratch file left";
}

TEST(Lurven, TheLimitAppliesToTheConvertedText) {
  struct Case {
    const char* what;
    ByteVector text;
    int status;
  } cases[] = {
      {"70000 line feeds convert to one byte", ByteVector(70000, 0x0A), 0},
      {"65279 letters and the end byte make 65280", ByteVector(65279, 'x'), 0},
      {"65280 letters and the end byte make one too many", ByteVector(65280, 'x'), 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    put_templates(dir);
    dir.write("T.TXT", c.text);
    auto run = run_program_in(dir, "lurven", {"disk.fdi", "T.TXT"});
    EXPECT_EQ(run.status, c.status) << c.what;
    Sys s = sys_of(run.files["disk.fdi"]);
    if (c.status == 0) {
      EXPECT_EQ(s.files, 1u) << c.what;
      EXPECT_EQ(entry_of(run.files["disk.fdi"], 0).length, txt_to_isdos(c.text, IsdosVariant::pack_spaces).size());
    } else {
      EXPECT_EQ(run.out, banner("lurven") +
                             "Creating new fdi-file...\nCopying T.TXT  File T.TXT is longer than 65280 bytes as "
                             "IS-DOS text, too long for a TR-DOS file\n")
          << c.what;
      EXPECT_EQ(s.files, 0u) << c.what;
    }
  }
}

}  // namespace
}  // namespace zx::fdi::test
