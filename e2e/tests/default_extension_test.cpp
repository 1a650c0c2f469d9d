// The default extension of every program that adds one to a name: a name already ending
// in it (any case) is used as typed, a name without one gets it in lower case, and a
// name the program reads gets it in upper case when only that file exists. A name with
// another extension keeps the program's own rule.
//
// Each case runs the program in a directory of inputs made here and compares the files
// it created with the ones the rule names.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "testing/bytes.h"
#include "testing/program_runner.h"

namespace zx::e2e {
namespace {

using zx::testing::ProgramRun;
using zx::testing::RunOptions;
using zx::testing::TempDir;
using zx::testing::run_program_in;


void must_run(const TempDir& dir, const std::string& program, const std::vector<std::string>& args) {
  ProgramRun run = run_program_in(dir, program, args, {});
  if (run.status != 0) throw std::runtime_error(program + " could not make a fixture: " + run.out);
}

// The inputs, each under the name a case gives it: a disk image, an archive, a screen, a
// TMX screen and a 2-colour picture.
struct Inputs {
  ByteVector trd, archive, screen, tmx, mono_bmp;
};

Inputs make_inputs() {
  TempDir dir;
  dir.write("game.bin", testing::scrambled(3000, 1));
  must_run(dir, "vessik", {"game.bin", "game.tap", "game", "32768"});
  must_run(dir, "wandrel", {"game.trd", "game.tap"});
  dir.write("pic.scr", testing::scrambled(6912, 2));
  must_run(dir, "balsen", {"pic.scr"});
  Inputs inputs;
  inputs.trd = dir.read("game.trd");
  inputs.archive = TempDir::read_outside(std::string(ZX_DATA_DIR) + "/samples/journey.$Z");
  inputs.screen = dir.read("pic.scr");
  inputs.tmx = testing::scrambled(5 + 6144 + 2048 + 6144 + 2048, 3);
  inputs.mono_bmp = dir.read("out.bmp");
  return inputs;
}

TEST(DefaultExtension, NamesAsTypedLowerCaseOrTheExistingUpperCaseFile) {
  const Inputs inputs = make_inputs();
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::string input;  // standard input
    std::vector<std::pair<std::string, const ByteVector*>> files;
    std::set<std::string> created;  // files that the run adds
  };
  const Case cases[] = {
      {"quorra: an image name with dots before its extension", "quorra", {"demo.001.trd", "all"}, "",
       {{"demo.001.trd", &inputs.trd}, {"demo.trd", &inputs.trd}}, {"all.tap"}},
      {"quorra: the upper-case image when only it exists", "quorra", {"GAME", "all"}, "",
       {{"GAME.TRD", &inputs.trd}}, {"all.tap"}},
      {"quorra: another extension is replaced from the first dot", "quorra", {"game.dsk", "all.x.y"}, "",
       {{"game.trd", &inputs.trd}}, {"all.tap"}},
      {"quorra: an output typed with its extension in upper case", "quorra", {"game", "ALL.TAP"}, "",
       {{"game.trd", &inputs.trd}}, {"ALL.TAP"}},
      {"kelvar: the upper-case archive when only it exists", "kelvar", {"journey"}, "",
       {{"journey.$Z", &inputs.archive}}, {}},
      {"kelvar: the lower-case archive first", "kelvar", {"journey"}, "",
       {{"journey.$z", &inputs.archive}, {"journey.$Z", &inputs.mono_bmp}}, {}},
      {"tovarin: a screen typed with its extension", "tovarin", {}, "pic.scr\n", {{"pic.scr", &inputs.screen}},
       {"pic.bmp"}},
      {"tovarin: the upper-case screen when only it exists", "tovarin", {}, "PIC\n", {{"PIC.SCR", &inputs.screen}},
       {"PIC.bmp"}},
      {"zefford: a screen typed with its extension in upper case", "zefford", {}, "demo.001.SCR\n",
       {{"demo.001.SCR", &inputs.screen}}, {"demo.001.bmp"}},
      {"zefford: another extension keeps it", "zefford", {}, "pic.x\n", {{"pic.x.scr", &inputs.screen}},
       {"pic.x.bmp"}},
      {"ulmsted: a TMX screen typed with its extension", "ulmsted", {}, "pic.tmx\n", {{"pic.tmx", &inputs.tmx}},
       {"pic.bmp"}},
      {"ulmsted: the upper-case TMX screen when only it exists", "ulmsted", {}, "pic\n", {{"pic.TMX", &inputs.tmx}},
       {"pic.bmp"}},
      {"rendal: a picture typed with its extension", "rendal", {}, "n\nmono.bmp\nn\n", {{"mono.bmp", &inputs.mono_bmp}},
       {"mono.scr"}},
      {"rendal: the upper-case picture when only it exists", "rendal", {}, "n\nMONO\nn\n",
       {{"MONO.BMP", &inputs.mono_bmp}}, {"MONO.scr"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, *bytes);
    testing::Files before = dir.files();
    RunOptions options;
    options.stdin_text = c.input;
    ProgramRun run = run_program_in(dir, c.program, c.args, options);
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.out;
    std::set<std::string> created;
    for (const auto& [name, bytes] : run.files) {
      if (!before.count(name)) created.insert(name);
    }
    // kelvar extracts the archive's members: what matters there is that it opened one.
    if (std::string(c.program) == "kelvar") {
      EXPECT_FALSE(created.empty()) << c.what << "\n" << run.out;
      continue;
    }
    EXPECT_EQ(created, c.created) << c.what << "\n" << run.out;
    for (const auto& [name, bytes] : before) EXPECT_EQ(run.files[name], bytes) << c.what << ": " << name;
  }
}

}  // namespace
}  // namespace zx::e2e
