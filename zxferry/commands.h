// The subcommands of zxferry: each takes its parsed arguments, does its work through the
// zxferry library, prints data on standard output and diagnostics on standard error as
// "zxferry: NAME: message", and returns the exit status (0 all done, 1 some file failed).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zxferry/convert.h"
#include "zxferry/picture_cli.h"
#include "zxferry/output.h"

namespace zx::ferry {

struct CommonArgs {
  unsigned jobs = 0;   // 0: one per core
  bool strict = false; // a warning fails its file
  bool force = false;  // replace existing outputs
};

struct InfoArgs {
  CommonArgs common;
  std::vector<std::string> files;
  bool json = false;
};
int run_info(const InfoArgs& args);

struct ConvertArgs {
  CommonArgs common;
  std::vector<std::string> inputs;
  std::string output;     // -o
  std::string to;         // --to
  std::string directory;  // -d
  ConvertOptions options;
  cli::PictureSettings pictures;  // the picture options; input, output and format are set per file
  std::string tape_option;     // a tape or disk option given (--geometry, ...), for the message
  std::string picture_option;  // a picture option given (--dither, ...), for the message
};
// Tape, disk and Hobeta forms are converted as files; pictures become screens and screens
// become pictures (see is_picture_run).
int run_convert(const ConvertArgs& args);

// Whether a convert run is a picture run: its target is a screen or a picture (scr, png,
// bmp, gif), or its one input is a picture or a screen file of its own (SCR, TMX) and
// goes to one output. In a batch to tap or hobeta each picture or screen file among the
// inputs becomes a screen tape or Hobeta file. A screen inside a tape, disk or Hobeta file
// is rendered when the target is a picture; with a tape or disk target that file is
// converted as a tape or disk.
bool is_picture_run(const ConvertArgs& args);

struct ExtractArgs {
  CommonArgs common;
  std::string container;
  std::vector<std::string> names;
  std::string directory = ".";
  std::string as = "hobeta";
  ConvertOptions options;
};
int run_extract(const ExtractArgs& args);

struct AddArgs {
  CommonArgs common;
  std::string container;
  std::vector<std::string> files;
  bool create = false;           // --new
  std::string name;              // --name, for raw files
  std::optional<unsigned> start; // --start, for raw files
  ConvertOptions options;
};
int run_add(const AddArgs& args);

struct RemoveArgs {
  CommonArgs common;
  std::string container;
  std::vector<std::string> names;
  bool compact = false;
};
int run_remove(const RemoveArgs& args);

// Reads a whole file or standard input ("-"); the error is a sentence.
Result<InputFile, std::string> read_input(const std::string& path);

}  // namespace zx::ferry
