// zxferry-view: shows the screens of a file (a screen, a Hobeta screen, the screens in a
// tape or a disk image) in a window, in true colours with flash, scaled to the window;
// with --play first, plays a tape on the sound device instead.
//
//   zxferry-view FILE
//   zxferry-view --keys "n n c s q" FILE     no window: the keys are pressed in turn, as
//                                          in a window (for tests and scripts)
//   zxferry-view --play FILE                 what `zxferry play FILE` runs
#include <cstring>
#include <iostream>

#include "platform/program.h"
#include "zxferry/view/play_device.h"
#include "zxferry/view/view_window.h"

namespace {

// zxferry play's own command line, so that its --help is the subcommand's.
int play_main(int argc, char** argv) {
  CLI::App app{"Play a tape (TAP, TZX, CSW, PZX, or a recording) on the sound device", "zxferry play"};
  std::string file;
  app.add_option("file", file, "The tape or recording ('-' for standard input)")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  return zx::view::run_play(file, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  // The rules of every program; a failed standard output ends with 1, as in zxferry.
  zx::platform::start_program(1);
  if (argc >= 2 && std::strcmp(argv[1], "--play") == 0) return play_main(argc - 1, argv + 1);
  CLI::App app{"zxferry-view: show the screens of a file"};
  zx::view::ViewSettings settings;
  zx::view::add_view_options(app, settings);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  return zx::view::run_view(settings.file, settings.keys, std::cout, std::cerr);
}
