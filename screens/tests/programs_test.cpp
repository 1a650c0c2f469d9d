// The six picture converters, run as a user runs them: console text, exit status and
// the bytes of every file they leave.
#include <gtest/gtest.h>

#include "hobeta/hobeta.h"
#include "screens/program_names.h"
#include "screens/tests/fixtures.h"
#include "testing/program_runner.h"

namespace zx::screens {
namespace {

using namespace zx::screens::testing;
using zx::testing::Files;
using zx::testing::ProgramRun;
using zx::testing::run_program;
using zx::testing::RunOptions;
using zx::testing::TempDir;
using zx::testing::text_of;

ByteSpan bitmap_of(const ByteVector& screen) { return ByteSpan(screen).first(6144); }
ByteSpan attributes_of(const ByteVector& screen) { return ByteSpan(screen).subspan(6144, 768); }

RunOptions input(std::string text) {
  RunOptions options;
  options.stdin_text = std::move(text);
  return options;
}

// ---- balsen ----

const char* const kBalsenBanner = "\nSCR to BMP prevadac - verzia 1.00\n";

TEST(Balsen, WrongArgumentCountShowsTheUsageAndFails) {
  const std::vector<std::vector<std::string>> argument_lists = {{}, {"a.scr", "b.scr"}};
  for (const auto& args : argument_lists) {
    ProgramRun run = run_program("balsen", args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string(kBalsenBanner) +
                           "Pouzitie: balsen obrazok.scr\n"
                           "Vystupny subor *.SCR je klasicky ZX Spektrum screen dlhy 6912 bajtov.\n"
                           "Vystupny subor OUT.BMP bude monochrom (2 farby) 256x192 bodov.\n");
    EXPECT_TRUE(run.files.empty());
  }
}

TEST(Balsen, ConvertsTheBitmapOfAScreenOrOfABareBitmap) {
  ByteVector screen = pattern_screen(11);
  for (std::size_t size : {std::size_t{6912}, std::size_t{6144}}) {
    ProgramRun run = run_program("balsen", {"pic.scr"}, {{"pic.scr", ByteVector(screen.begin(), screen.begin() + static_cast<std::ptrdiff_t>(size))}});
    EXPECT_EQ(run.status, 0) << size;
    EXPECT_EQ(run.out, std::string(kBalsenBanner) + "Zdrojovy text: pic.scr  Cielovy text: out.bmp\n");
    ASSERT_EQ(run.files.count("out.bmp"), 1u);
    const ByteVector& bmp = run.files["out.bmp"];
    ASSERT_EQ(bmp.size(), 6206u);
    EXPECT_EQ(ByteVector(bmp.begin(), bmp.begin() + 62), shipped("header.bm"));  // the same variant
    EXPECT_EQ(ByteVector(bmp.begin() + 62, bmp.end()), reference_mono_rows(bitmap_of(screen), false));
    EXPECT_TRUE(std::equal(bmp.begin() + 62, bmp.begin() + 94, screen.begin() + 6112));  // row 191 first
  }
}

TEST(Balsen, FailuresAreReportedWithStatusOneAndNoOutput) {
  struct Case {
    const char* what;
    Files files;
    std::string message;
  } cases[] = {
      {"source one byte short of a bitmap", {{"pic.scr", ByteVector(6143, 1)}}, "Subor pic.scr je prilis kratky.\n"},
      {"source missing", {}, "Nemozem otvorit pic.scr\n"},
      {"source is a directory", {{"pic.scr/x", ByteVector{}}}, "Nemozem otvorit pic.scr\n"},
  };
  for (auto& c : cases) {
    ProgramRun run = run_program("balsen", {"pic.scr"}, c.files);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, std::string(kBalsenBanner) + "Zdrojovy text: pic.scr  Cielovy text: out.bmp\n" + c.message)
        << c.what;
    EXPECT_EQ(run.files.count("out.bmp"), 0u) << c.what;
  }
}

TEST(Balsen, OutputThatCannotBeCreatedIsReported) {
  ProgramRun run = run_program("balsen", {"pic.scr"}, {{"pic.scr", ByteVector(6912, 0)}, {"out.bmp/keep", ByteVector{}}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(kBalsenBanner) + "Zdrojovy text: pic.scr  Cielovy text: out.bmp\nNemozem otvorit out.bmp\n");
}

TEST(Balsen, RefusesToReplaceItsSourceWithThePicture) {
  ByteVector screen = pattern_screen(12);
  ProgramRun run = run_program("balsen", {"out.bmp"}, {{"out.bmp", screen}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(kBalsenBanner) + "Zdrojovy text: out.bmp  Cielovy text: out.bmp\n"
                                                   "Input and output are the same file: out.bmp\n");
  EXPECT_EQ(run.files["out.bmp"], screen);
}

// ---- tovarin ----

const char* const kTovarinStart = "Konwersja ZX scr do BMP.\n";
const char* const kNoHeader = "*** Warning ***     No header.\n";
const char* const kWrongLength = "*** Warning ***     Wrong length of screen.";
const char* const kNonStandard = "*** Warning ***     Non-standart screen.\n";
const char* const kNoAttributes = "*** Warning ***     No attributes.\n";

ByteVector code_header(Byte length_high) { return {0x03, 0x00, length_high, 0x00, 0x40}; }

TEST(Tovarin, ConvertsEveryKindOfScreenFileWithItsWarnings) {
  ByteVector screen = pattern_screen(13);
  screen[0] = 0x42;  // a plain screen must not start with 3
  ByteVector bitmap_only_attributes(768, 0x38);
  struct Case {
    const char* what;
    ByteVector file;
    std::string warnings;
    ByteVector attributes;  // what the picture must show
    ByteVector bitmap;
  } cases[] = {
      {"plain screen warns of the missing header and keeps its colours", screen, kNoHeader,
       ByteVector(screen.begin() + 6144, screen.end()), ByteVector(screen.begin(), screen.begin() + 6144)},
      {"screen behind a full code header converts silently", concat({code_header(0x1B), screen}), "",
       ByteVector(screen.begin() + 6144, screen.end()), ByteVector(screen.begin(), screen.begin() + 6144)},
      {"bitmap-only code header shows black ink on white paper", concat({code_header(0x18), bitmap_of(screen)}), "",
       bitmap_only_attributes, ByteVector(screen.begin(), screen.begin() + 6144)},
      {"unusual length warns and still reads the attributes", concat({code_header(0x20), screen}), kNonStandard,
       ByteVector(screen.begin() + 6144, screen.end()), ByteVector(screen.begin(), screen.begin() + 6144)},
      {"plain bitmap warns of header and attributes", ByteVector(screen.begin(), screen.begin() + 6144),
       std::string(kNoHeader) + kNoAttributes, bitmap_only_attributes,
       ByteVector(screen.begin(), screen.begin() + 6144)},
      {"short bitmap behind a header keeps zero pixels", concat({code_header(0x1B), ByteSpan(screen).first(100)}),
       std::string(kWrongLength) + kNoAttributes, bitmap_only_attributes,
       concat({ByteSpan(screen).first(100), ByteVector(6044, 0)})},
  };
  for (auto& c : cases) {
    ProgramRun run = run_program("tovarin", {"pic.scr", "pic.bmp"},
                                 {{"pic.scr", c.file}, {"header16.bm", shipped("header16.bm")}});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, kTovarinStart + c.warnings) << c.what;
    EXPECT_EQ(run.files["pic.bmp"], concat({shipped("header16.bm"), reference_colour_rows(c.bitmap, c.attributes)}))
        << c.what;
  }
}

TEST(Tovarin, AskedForANameAddsTheExtensions) {
  ByteVector screen = pattern_screen(14);
  screen[0] = 0;
  ProgramRun run = run_program("tovarin", {}, {{"pic.scr", screen}, {"header16.bm", shipped("header16.bm")}},
                               input("pic\n"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kTovarinStart) + "File Name (scr):\n" + kNoHeader);
  EXPECT_EQ(run.files["pic.bmp"],
            concat({shipped("header16.bm"), reference_colour_rows(bitmap_of(screen), attributes_of(screen))}));
}

TEST(Tovarin, OnlyTheFirstBytesOfALongerTemplateAreCopied) {
  ByteVector long_template = concat({shipped("header16.bm"), ByteVector(50, 0xEE)});
  ByteVector screen = concat({code_header(0x1B), pattern_screen(15)});
  ProgramRun run = run_program("tovarin", {"pic.scr", "pic.bmp"}, {{"pic.scr", screen}, {"header16.bm", long_template}});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.files["pic.bmp"].size(), 118u + 24576u);
  EXPECT_EQ(ByteVector(run.files["pic.bmp"].begin(), run.files["pic.bmp"].begin() + 118), shipped("header16.bm"));
}

// ---- the one name typed at a prompt ----

// The source takes its default extension (as typed when it ends in it, lower case, or
// the upper-case file when only that exists; another extension keeps it), and the
// output is the typed name with the source's extension, when typed, replaced.
TEST(PromptNames, TheSourceTakesItsDefaultExtensionAndTheOutputGoesBesideIt) {
  TempDir dir;
  dir.write("v1.2/UP.SCR", std::string_view("x"));
  const std::string up = dir.file("v1.2/UP");
  struct Case {
    std::string answer, source, output;
  } cases[] = {
      {"pic", "pic.scr", "pic.bmp"},
      {"pic.scr", "pic.scr", "pic.bmp"},
      {"PIC.SCR", "PIC.SCR", "PIC.bmp"},
      {"demo.001.scr", "demo.001.scr", "demo.001.bmp"},
      {"pic.x", "pic.x.scr", "pic.x.bmp"},
      {"pic.bmp", "pic.bmp.scr", "pic.bmp"},
      {up, up + ".SCR", up + ".bmp"},
      {".scr", ".scr", ".scr.bmp"},
      {"", ".scr", ".bmp"},
  };
  for (const Case& c : cases) {
    FileNames names = names_from_answer(c.answer, "scr", "bmp");
    EXPECT_EQ(names.source, c.source) << c.answer;
    EXPECT_EQ(names.output, c.output) << c.answer;
  }
}

// ---- the three template users: missing template, short template, failures, prompts ----

struct TemplateProgram {
  const char* program;
  const char* start_line;
  const char* prompt;
  const char* template_name;
  std::size_t copy_size;
  const char* source_extension;
  std::size_t source_size;  // a source that converts
};

const TemplateProgram kTemplatePrograms[] = {
    {"tovarin", "Konwersja ZX scr do BMP.\n", "File Name (scr):", "header16.bm", 118, ".scr", 6917},
    {"zefford", "Konwersja ZX scr do BMP\n", "File Name (*.scr):", "header.bm", 62, ".scr", 6912},
    {"ulmsted", "Konwersja TMX scr do BMP\n", "File Name (*.tmx):", "headtmx.bm", 62, ".tmx", 14341},
};

ByteVector source_for(const TemplateProgram& p) {
  ByteVector source = pattern_bytes(p.source_size, 16);
  source[0] = 3;
  source[2] = 0x1B;
  return source;
}

TEST(TemplatePrograms, MissingTemplateEndsWithStatusTwoBeforeAnythingIsCreated) {
  TempDir no_templates;
  RunOptions nowhere;
  nowhere.environment = {{"ZXFERRY_TEMPLATES", no_templates.path()}};
  for (const auto& p : kTemplatePrograms) {
    ProgramRun run = run_program(p.program, {"pic", "pic.bmp"}, {{"pic", source_for(p)}}, nowhere);
    EXPECT_EQ(run.status, 2) << p.program;
    EXPECT_EQ(run.out, std::string(p.start_line) + "*** ERROR ***     No BMP header:\"" + p.template_name + "\".")
        << p.program;
    EXPECT_EQ(run.files.count("pic.bmp"), 0u) << p.program << ": no empty picture is left behind";
  }
}

TEST(TemplatePrograms, TemplateComesFromTheCurrentDirectoryThenTheNamedOrInstalledOne) {
  for (const auto& p : kTemplatePrograms) {
    ByteVector header = shipped(p.template_name);
    TempDir elsewhere;
    elsewhere.write(p.template_name, header);
    // Without a template of its own the run takes the named directory's copy, and
    // without ZXFERRY_TEMPLATES the copy installed beside the build's programs.
    RunOptions named;
    named.environment = {{"ZXFERRY_TEMPLATES", elsewhere.path()}};
    for (const RunOptions& options : {named, RunOptions{}}) {
      ProgramRun run = run_program(p.program, {"pic", "pic.bmp"}, {{"pic", source_for(p)}}, options);
      EXPECT_EQ(run.status, 0) << p.program << run.out;
      ASSERT_EQ(run.files.count("pic.bmp"), 1u) << p.program;
      EXPECT_TRUE(std::equal(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(p.copy_size),
                             run.files["pic.bmp"].begin()))
          << p.program;
    }
    // A template in the current directory comes first, even a broken one.
    ProgramRun local = run_program(p.program, {"pic", "pic.bmp"},
                                   {{"pic", source_for(p)}, {p.template_name, ByteVector(p.copy_size - 1, 0)}}, named);
    EXPECT_EQ(local.out, p.start_line + std::string("I/O error 100: Disk read error: ") + p.template_name + "\n")
        << p.program;
  }
}

constexpr std::size_t kNotCreated = static_cast<std::size_t>(-1);

TEST(TemplatePrograms, FailingFileOperationsEndOnTheIoErrorReport) {
  for (const auto& p : kTemplatePrograms) {
    ByteVector header = shipped(p.template_name);
    struct Case {
      const char* what;
      Files files;
      std::string report;
      std::size_t output_size;  // bytes written before the failure; kNotCreated: no output at all
    } cases[] = {
        {"template shorter than its header: read before the output is created",
         {{"pic", source_for(p)}, {p.template_name, ByteVector(header.begin(), header.end() - 1)}},
         std::string("I/O error 100: Disk read error: ") + p.template_name + "\n", kNotCreated},
        {"source missing", {{p.template_name, header}}, "I/O error 2: File not found: pic\n", p.copy_size},
        {"source too short", {{"pic", ByteVector{3, 0, 0x1B, 0}}, {p.template_name, header}},
         "I/O error 100: Disk read error: pic\n", p.copy_size},
    };
    for (auto& c : cases) {
      ProgramRun run = run_program(p.program, {"pic", "pic.bmp"}, c.files);
      EXPECT_EQ(run.status, c.report.find("error 2:") != std::string::npos ? 2 : 100) << p.program << ": " << c.what;
      EXPECT_EQ(run.out, p.start_line + c.report) << p.program << ": " << c.what;
      if (c.output_size == kNotCreated) {
        EXPECT_EQ(run.files.count("pic.bmp"), 0u) << p.program << ": " << c.what;
        continue;
      }
      ASSERT_EQ(run.files.count("pic.bmp"), 1u) << p.program << ": " << c.what;
      EXPECT_EQ(run.files["pic.bmp"], ByteVector(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(c.output_size)))
          << p.program << ": " << c.what;
    }
    ProgramRun no_dir = run_program(p.program, {"pic", "no/pic.bmp"}, {{"pic", source_for(p)}, {p.template_name, header}});
    EXPECT_EQ(no_dir.status, 3) << p.program;
    EXPECT_EQ(no_dir.out, p.start_line + std::string("I/O error 3: Path not found: no/pic.bmp\n")) << p.program;
  }
}

TEST(TemplatePrograms, PromptTakesOneNameForBothFilesAndEndOfInputFails) {
  for (const auto& p : kTemplatePrograms) {
    Files files{{std::string("pic") + p.source_extension, source_for(p)}, {p.template_name, shipped(p.template_name)}};
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"one"},
                                                 std::vector<std::string>{"a", "b", "c"}}) {
      ProgramRun run = run_program(p.program, args, files, input("pic\n"));
      EXPECT_EQ(run.status, 0) << p.program;
      EXPECT_TRUE(run.out.starts_with(std::string(p.start_line) + p.prompt + "\n")) << p.program << ": " << run.out;
      EXPECT_EQ(run.files.count("pic.bmp"), 1u) << p.program;
    }
    ProgramRun ended = run_program(p.program, {}, files, input(""));
    EXPECT_EQ(ended.status, 1) << p.program;
    EXPECT_EQ(ended.out, std::string(p.start_line) + p.prompt) << p.program;
    EXPECT_EQ(ended.files.size(), 2u) << p.program << ": nothing is created";
  }
}

TEST(TemplatePrograms, RefuseAnOutputThatIsOneOfTheirInputs) {
  for (const auto& p : kTemplatePrograms) {
    ByteVector header = shipped(p.template_name);
    ByteVector source = source_for(p);
    for (const std::string& output : {std::string("pic"), std::string(p.template_name)}) {
      ProgramRun run = run_program(p.program, {"pic", output}, {{"pic", source}, {p.template_name, header}});
      EXPECT_EQ(run.status, 1) << p.program << " " << output;
      EXPECT_EQ(run.out, std::string(p.start_line) + "Input and output are the same file: " + output + "\n")
          << p.program;
      EXPECT_EQ(run.files["pic"], source) << p.program;
      EXPECT_EQ(run.files[p.template_name], header) << p.program;
    }
  }
}

// ---- zefford ----

TEST(Zefford, InvertsEveryBitmapByteBehindTheTemplateHeader) {
  ByteVector screen = pattern_screen(17);
  struct Case {
    const char* what;
    ByteVector source;
    ByteVector rows;
  } cases[] = {
      {"all-paper screen gives all bits set", ByteVector(6912, 0), ByteVector(6144, 0xFF)},
      {"patterned screen", screen, reference_mono_rows(bitmap_of(screen), true)},
      {"bare bitmap is enough", ByteVector(screen.begin(), screen.begin() + 6144), reference_mono_rows(bitmap_of(screen), true)},
  };
  for (auto& c : cases) {
    ProgramRun run = run_program("zefford", {"pic.scr", "pic.bmp"}, {{"pic.scr", c.source}, {"header.bm", shipped("header.bm")}});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, "Konwersja ZX scr do BMP\n") << c.what;
    EXPECT_EQ(run.files["pic.bmp"], concat({shipped("header.bm"), c.rows})) << c.what;
  }
}

// ---- ulmsted ----

ByteVector tmx_file(ByteSpan head5, ByteSpan first, ByteSpan second) {
  return concat({head5, first, pattern_bytes(2048, 18), second});
}

TEST(Ulmsted, InterleavesBothBitmapsIntoDoubledRows) {
  ByteVector first = pattern_bytes(6144, 19), second = pattern_bytes(6144, 20);
  ByteVector expected = concat({shipped("headtmx.bm"), reference_tmx_rows(first, second)});
  struct Case {
    const char* what;
    ByteVector file;
  } cases[] = {
      {"exact size", tmx_file(ByteVector{3, 0, 0x1B, 0, 0x40}, first, second)},
      {"the five leading bytes are never looked at", tmx_file(ByteVector{0xFF, 0x12, 0x34, 0x56, 0x78}, first, second)},
      {"bytes after the second bitmap are ignored", concat({tmx_file(ByteVector(5, 0), first, second), ByteVector(99, 7)})},
  };
  for (auto& c : cases) {
    ProgramRun run = run_program("ulmsted", {"pic.tmx", "pic.bmp"}, {{"pic.tmx", c.file}, {"headtmx.bm", shipped("headtmx.bm")}});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, "Konwersja TMX scr do BMP\n") << c.what;
    ASSERT_EQ(run.files["pic.bmp"].size(), 62u + 24576u) << c.what;
    EXPECT_EQ(run.files["pic.bmp"], expected) << c.what;
  }
  // BMP rows 0 and 1 are both screen row 191.
  const ByteVector& bmp = expected;
  EXPECT_TRUE(std::equal(bmp.begin() + 62, bmp.begin() + 126, bmp.begin() + 126));
  EXPECT_EQ(bmp[62], static_cast<Byte>(255 - first[6112]));
  EXPECT_EQ(bmp[63], static_cast<Byte>(255 - second[6112]));
}

TEST(Ulmsted, FileOneByteShortEndsOnTheReadError) {
  ByteVector file = tmx_file(ByteVector(5, 0), pattern_bytes(6144, 21), pattern_bytes(6144, 22));
  file.pop_back();
  ProgramRun run = run_program("ulmsted", {"pic.tmx", "pic.bmp"}, {{"pic.tmx", file}, {"headtmx.bm", shipped("headtmx.bm")}});
  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(run.out, "Konwersja TMX scr do BMP\nI/O error 100: Disk read error: pic.tmx\n");
  EXPECT_EQ(run.files["pic.bmp"], shipped("headtmx.bm"));
}

// ---- rendal ----

const char* const kRendalStart = "Konwersja BMP do ZX scr\nZ naglowkiem? [t/n]  ";
const char* const kRendalName = "---------------------XXXXXXXX\nNazwa rysunku (.bmp):\n";
const char* const kRendalDone = "OK.\n\nJeszcze jeden ? :";

// A 2-colour 256 x 192 picture as another writer makes it: the header fields a reader
// does not use (resolutions, colour counts, palette) differ from ours.
ByteVector mono_bmp(ByteSpan rows) {
  ByteVector header = bmp_header({});
  put_le32(header, 38, 2835);
  put_le32(header, 42, 2835);
  std::fill(header.begin() + 54, header.end(), Byte{0xAA});
  return concat({header, rows});
}

ByteVector screen_from_inverted_rows(ByteSpan rows) {
  ByteVector bitmap(6144);
  for (int row = 0; row < 192; ++row) {
    for (int c = 0; c < 32; ++c) {
      bitmap[screens::bitmap_offset(191 - row, c)] = static_cast<Byte>(255 - rows[static_cast<std::size_t>(32 * row + c)]);
    }
  }
  return bitmap;
}

TEST(Rendal, HeaderQuestionDecidesTheFiveByteCodeHeader) {
  ByteVector rows = pattern_bytes(6144, 23);
  ByteVector bitmap = screen_from_inverted_rows(rows);
  const ByteVector header{0x03, 0x00, 0x18, 0x00, 0x40};
  struct Case {
    const char* what;
    std::string answer;
    bool header;
  } cases[] = {
      {"n refuses", "n\n", false}, {"N refuses", "N\n", false}, {"nie refuses", "nie\n", false},
      {"t accepts", "t\n", true},  {"empty accepts", "\n", true}, {"Nie accepts", "Nie\n", true},
      {"end of input refuses", "", false},
  };
  for (auto& c : cases) {
    std::string stdin_text = c.answer.empty() ? "" : c.answer + "pic\nn\n";
    ProgramRun run = run_program("rendal", {}, {{"pic.bmp", mono_bmp(rows)}}, input(stdin_text));
    EXPECT_EQ(run.status, 0) << c.what;
    if (c.answer.empty()) {
      EXPECT_EQ(run.out, std::string(kRendalStart) + "---------------------XXXXXXXX\nNazwa rysunku (.bmp):") << c.what;
      EXPECT_EQ(run.files.count("pic.scr"), 0u) << c.what;
      continue;
    }
    EXPECT_EQ(run.out, std::string(kRendalStart) + kRendalName + kRendalDone) << c.what;
    EXPECT_EQ(run.files["pic.scr"], c.header ? concat({header, bitmap}) : bitmap) << c.what;
  }
}

TEST(Rendal, PaletteIndexZeroBecomesInk) {
  ByteVector rows(6144, 0xFF);
  rows[0] = 0x00;    // bottom row, leftmost eight pixels
  rows[6143] = 0xFE; // top row, rightmost pixel
  ProgramRun run = run_program("rendal", {}, {{"pic.bmp", mono_bmp(rows)}}, input("n\npic\nn\n"));
  ASSERT_EQ(run.status, 0);
  const ByteVector& scr = run.files["pic.scr"];
  ASSERT_EQ(scr.size(), 6144u);
  EXPECT_EQ(scr[6112], 0xFF);  // row 191, column 0
  EXPECT_EQ(scr[31], 0x01);    // row 0, column 31
  EXPECT_EQ(std::count(scr.begin(), scr.end(), 0), 6142);
}

TEST(Rendal, RepeatQuestionLoopsUntilARefusal) {
  ByteVector rows_a = pattern_bytes(6144, 24), rows_b = pattern_bytes(6144, 25);
  Files files{{"a.bmp", mono_bmp(rows_a)}, {"b.bmp", mono_bmp(rows_b)}};
  const std::string two = std::string(kRendalStart) + kRendalName + kRendalDone + kRendalName + kRendalDone;
  struct Case {
    const char* what;
    std::string stdin_text;
    std::string out;
  } cases[] = {
      {"Nie goes on, nie ends", "n\na\nNie\nb\nnie\n", two},
      {"end of input at the repeat question ends", "n\na\nt\nb\n", two},
      {"end of input at the name prompt ends", "n\na\nt\nb\nyes\n", two + "---------------------XXXXXXXX\nNazwa rysunku (.bmp):"},
  };
  for (auto& c : cases) {
    ProgramRun run = run_program("rendal", {}, files, input(c.stdin_text));
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.files["a.scr"], screen_from_inverted_rows(rows_a)) << c.what;
    EXPECT_EQ(run.files["b.scr"], screen_from_inverted_rows(rows_b)) << c.what;
  }
}

TEST(Rendal, FailingFileOperationsEndTheProgramAtOnceAndLeaveNoOutput) {
  ByteVector picture = mono_bmp(ByteVector(6144, 0));
  struct Case {
    const char* what;
    Files files;
    std::string report;
    int status;
  } cases[] = {
      {"picture missing", {}, "I/O error 2: File not found: pic.bmp\n", 2},
      {"picture one byte short", {{"pic.bmp", ByteVector(picture.begin(), picture.end() - 1)}},
       "I/O error 100: Disk read error: pic.bmp\n", 100},
      {"header cut short", {{"pic.bmp", ByteVector(picture.begin(), picture.begin() + 61)}},
       "I/O error 100: Disk read error: pic.bmp\n", 100},
      {"empty file", {{"pic.bmp", ByteVector{}}}, "I/O error 100: Disk read error: pic.bmp\n", 100},
  };
  for (auto& c : cases) {
    ProgramRun run = run_program("rendal", {}, c.files, input("t\npic\nt\npic\n"));
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, std::string(kRendalStart) + kRendalName + c.report) << c.what;
    EXPECT_EQ(run.files.count("pic.scr"), 0u) << c.what;
  }
}

const char* const kRendalReads = "rendal reads 2-colour 256 x 192 BMP files with a 40-byte information header (pixels at byte 62)\n";

TEST(Rendal, RefusesOtherKindsOfPictureBeforeCreatingTheScreen) {
  struct Case {
    const char* what;
    ByteVector file;
    std::string is;
  } cases[] = {
      {"ImageMagick's default 2-colour BMP", concat({bmp_header(kImageMagickMono), ByteVector(6144, 0)}),
       "a 1-bit 256 x 192 BMP with a 108-byte information header and its pixels at byte 130"},
      {"a 256-colour picture", concat({bmp_header({40, 256, 192, 8, 0, 256, 0}), ByteVector(49152, 1)}), "an 8-bit BMP"},
      {"a 24-bit picture", concat({bmp_header(kPillowRgb), ByteVector(147456, 1)}), "a 24-bit BMP"},
      {"a 2-colour picture of another size", concat({bmp_header({40, 320, 200, 1, 0, 2, 0}), ByteVector(8000, 0)}),
       "a 1-bit BMP of 320 x 200 pixels"},
      {"a file that is no BMP", ByteVector(6206, 0), "not a BMP file"},
  };
  for (auto& c : cases) {
    ProgramRun run = run_program("rendal", {}, {{"pic.bmp", c.file}, {"good.bmp", mono_bmp(ByteVector(6144, 0))}},
                                 input("t\npic\nt\ngood\nn\n"));
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, std::string(kRendalStart) + kRendalName + "pic.bmp: " + c.is + "; " + kRendalReads) << c.what;
    EXPECT_EQ(run.files.count("pic.scr"), 0u) << c.what;
    EXPECT_EQ(run.files.count("good.scr"), 0u) << c.what;  // the program ended there
  }
}

// ---- pelmora ----

const char* const kPelmoraTitle = "Convert PC BMP_File To ZX_Screen\n";
const std::string kBox =
    "Please Wait........\n"
    "\u250C" + [] { std::string s; for (int i = 0; i < 30; ++i) s += "\u252C"; return s; }() + "\u2510\n"
    "\u2502" + std::string(30, ' ') + "\u2502\n"
    "\u2514" + [] { std::string s; for (int i = 0; i < 30; ++i) s += "\u2534"; return s; }() + "\u2518\n";

std::string marks(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "\u2592";
  return s;
}

// A 256-colour 256 x 192 picture whose palette is no concern of the reader's.
ByteVector indexed_bmp(ByteSpan pixels) {
  ByteVector header = bmp_header({40, 256, 192, 8, 0, 256, 0});
  std::fill(header.begin() + 54, header.end(), Byte{0x11});
  return concat({header, pixels});
}

// The screen a 256 x 192 picture of palette indices must give: non-zero is ink.
ByteVector screen_of_indices(ByteSpan pixels) {
  ByteVector screen(6912, 7);
  std::fill(screen.begin(), screen.begin() + 6144, 0);
  for (int row = 0; row < 192; ++row) {
    for (int x = 0; x < 256; ++x) {
      if (pixels[static_cast<std::size_t>(256 * row + x)] != 0) {
        screen[screens::bitmap_offset(191 - row, x / 8)] |= static_cast<Byte>(0x80 >> (x % 8));
      }
    }
  }
  return screen;
}

ByteVector hobeta_header(const char* name8) {
  ByteVector header(name8, name8 + 8);
  append_bytes(header, ByteVector{'C', 0x00, 0x40, 0x00, 0x1B, 0x00, 27});
  append_le16(header, hobeta::hobeta_checksum(header));
  return header;
}

TEST(Pelmora, WritesAHobetaCodeFileNamedAfterTheOutput) {
  ByteVector pixels = pattern_bytes(49152, 26);
  for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 0;  // plenty of paper
  ByteVector expected_screen = screen_of_indices(pixels);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;
    const char* name8;
  } cases[] = {
      {"one argument writes zx.$c", {"PIC.BMP"}, "zx.$c", "zx      "},
      {"the output's name before its dot", {"PIC.BMP", "SCREEN01.$C"}, "SCREEN01.$C", "SCREEN01"},
      {"a longer name is cut to eight", {"PIC.BMP", "LONGSCREENNAME.$C"}, "LONGSCREENNAME.$C", "LONGSCRE"},
      {"the directory does not count", {"PIC.BMP", "out.d/pic.x.$c"}, "out.d/pic.x.$c", "pic     "},
  };
  for (auto& c : cases) {
    ProgramRun run = run_program("pelmora", c.args, {{"PIC.BMP", indexed_bmp(pixels)}, {"out.d/.keep", ByteVector{}}});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, kPelmoraTitle + kBox + marks(30) + "\n") << c.what;
    ASSERT_EQ(run.files.count(c.output), 1u) << c.what;
    const ByteVector& file = run.files[c.output];
    ASSERT_EQ(file.size(), 17u + 6912u) << c.what;
    EXPECT_EQ(ByteVector(file.begin(), file.begin() + 17), hobeta_header(c.name8)) << c.what;
    EXPECT_EQ(ByteVector(file.begin() + 17, file.end()), expected_screen) << c.what;
    EXPECT_EQ(hobeta::check_hobeta(file, file.size()), hobeta::HobetaCheck::valid) << c.what;
  }
}

TEST(Pelmora, LastPixelOfTheBottomRowIsTheLastBitOfRow191) {
  ByteVector pixels(49152, 0);
  pixels[255] = 200;
  ProgramRun run = run_program("pelmora", {"p.bmp"}, {{"p.bmp", concat({indexed_bmp(pixels), ByteVector(77, 9)})}});
  ASSERT_EQ(run.status, 0);
  const ByteVector& file = run.files["zx.$c"];
  ASSERT_EQ(file.size(), 17u + 6912u);
  EXPECT_EQ(file[17 + 6112 + 31], 0x01);
  EXPECT_EQ(std::count(file.begin() + 17, file.begin() + 17 + 6144, 0), 6143);
  EXPECT_EQ(std::count(file.begin() + 17 + 6144, file.end(), 7), 768);
}

TEST(Pelmora, OnATerminalTheMarksGoIntoTheBox) {
  // script(1) gives the program a terminal; the terminal turns each line end into CR LF.
  zx::testing::TempDir dir;
  dir.write("p.bmp", indexed_bmp(ByteVector(49152, 3)));
  ProgramRun run = zx::testing::run_command_in(
      dir, {"script", "-qec", zx::testing::program_path("pelmora") + " p.bmp", "/dev/null"});
  ASSERT_EQ(run.status, 0) << run.out;
  std::string box = kBox;
  std::string expected = std::string(kPelmoraTitle) + box;
  for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) expected.insert(at, "\r");
  // Up two lines and one column right: the first space inside the frame. Afterwards
  // the cursor goes below the box.
  expected += "\x1b[2A\x1b[1C" + marks(30) + "\r\n\r\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(dir.read("zx.$c").size(), 17u + 6912u);
}

TEST(Pelmora, WrongArgumentCountShowsOnlyTheUsage) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"}}) {
    ProgramRun run = run_program("pelmora", args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(kPelmoraTitle) + "Usage:  pelmora <sourcefilename.bmp> [destinationfilename.scr]\n");
    EXPECT_TRUE(run.files.empty());
  }
}

TEST(Pelmora, ShortPicturesEndOnTheReadErrorWithNoOutput) {
  ByteVector picture = indexed_bmp(ByteVector(49152, 1));
  struct Case {
    const char* what;
    std::size_t file_size;
  } cases[] = {
      {"header cut short", 1000},
      {"a thousand groups", 1078 + 8 * 1000},
      {"a partial last group", 1078 + 49152 - 1},
  };
  for (auto& c : cases) {
    ProgramRun run = run_program("pelmora", {"p.bmp"}, {{"p.bmp", ByteVector(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(c.file_size))}});
    EXPECT_EQ(run.status, 100) << c.what;
    EXPECT_EQ(run.out, std::string(kPelmoraTitle) + "Please Wait........\nI/O error 100: Disk read error: p.bmp\n") << c.what;
    EXPECT_EQ(run.files.count("zx.$c"), 0u) << c.what;
  }
  ProgramRun missing = run_program("pelmora", {"p.bmp"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, std::string(kPelmoraTitle) + "Please Wait........\nI/O error 2: File not found: p.bmp\n");
  EXPECT_TRUE(missing.files.empty());
}

TEST(Pelmora, RefusesOtherKindsOfPictureBeforeCreatingTheOutput) {
  const std::string reads =
      "pelmora reads 256-colour 256 x 192 BMP files with a 40-byte information header (pixels at byte 1078)\n";
  struct Case {
    const char* what;
    ByteVector file;
    std::string is;
  } cases[] = {
      {"Pillow's 24-bit colour picture", concat({bmp_header(kPillowRgb), ByteVector(147456, 1)}), "a 24-bit BMP"},
      {"a 2-colour picture", concat({bmp_header({}), ByteVector(6144, 0)}), "a 1-bit BMP"},
      {"a 256-colour picture with a short palette", concat({bmp_header({40, 256, 192, 8, 0, 16, 0}), ByteVector(49152, 1)}),
       "an 8-bit 256 x 192 BMP with its pixels at byte 118"},
      {"a run-length compressed picture", concat({bmp_header({40, 256, 192, 8, 1, 256, 0}), ByteVector(49152, 1)}),
       "a run-length compressed 8-bit BMP"},
      {"a 256-colour picture of another size", concat({bmp_header({40, 128, 128, 8, 0, 256, 0}), ByteVector(16384, 1)}),
       "an 8-bit BMP of 128 x 128 pixels"},
  };
  for (auto& c : cases) {
    ProgramRun run = run_program("pelmora", {"p.bmp", "out.$c"}, {{"p.bmp", c.file}});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, std::string(kPelmoraTitle) + "Please Wait........\np.bmp: " + c.is + "; " + reads) << c.what;
    EXPECT_EQ(run.files.count("out.$c"), 0u) << c.what;
  }
}

TEST(Pelmora, RefusesToWriteOverItsSource) {
  ByteVector picture = indexed_bmp(ByteVector(49152, 1));
  ProgramRun run = run_program("pelmora", {"p.bmp", "p.bmp"}, {{"p.bmp", picture}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(kPelmoraTitle) + "Please Wait........\nInput and output are the same file: p.bmp\n");
  EXPECT_EQ(run.files["p.bmp"], picture);
}

}  // namespace
}  // namespace zx::screens
