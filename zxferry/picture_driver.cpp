// A small driver of the picture commands for tests and benchmarks: `convert` only, with
// the same options the zxferry command gives it.
#include <iostream>

#include "zxferry/picture_cli.h"

int main(int argc, char** argv) {
  CLI::App app{"zxferry picture conversion"};
  app.require_subcommand(1);
  zx::cli::PictureSettings settings;
  auto* convert = app.add_subcommand("convert", "convert a picture to a screen, or a screen to a picture");
  zx::cli::add_picture_convert_options(*convert, settings);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  return zx::cli::run_picture_convert(settings, std::cerr);
}
