// zxferry-view: shows the screens of a file (a screen, a Hobeta screen, the screens in a
// tape or a disk image) in a window, in true colours with flash, scaled to the window.
//
//   zxferry-view FILE
//   zxferry-view --keys "n n c s q" FILE     no window: the keys are pressed in turn, as
//                                          in a window (for tests and scripts)
#include <iostream>

#include "platform/program.h"
#include "zxferry/view/view_window.h"

int main(int argc, char** argv) {
  // The rules of every program; a failed standard output ends with 1, as in zxferry.
  zx::platform::start_program(1);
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
