// The subcommands of zxferry as library code. Each takes its parsed arguments, the file
// system it works on and the report its output goes to, and returns the exit status:
// 0 every file done, 1 some file failed (the others are still done), 2 a usage error.
// Data go to the report's standard output, diagnostics to its standard error as
// "NAME: message" (report.h). One file a subcommand: info_command.cpp,
// convert_command.cpp (with picture_command.cpp for the runs of pictures and screens),
// extract_command.cpp, add_command.cpp, remove_command.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zxferry/convert.h"
#include "zxferry/file_system.h"
#include "zxferry/picture_cli.h"
#include "zxferry/report.h"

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
  bool repair = true;  // sound: try checksum-guided repair of bad blocks, as convert does
};
int run_info(const InfoArgs& args, FileSystem& files, Report& report);

struct ConvertArgs {
  CommonArgs common;
  std::vector<std::string> inputs;
  std::string output;     // -o
  std::string to;         // --to
  std::string directory;  // -d
  bool merge = false;     // --merge: the inputs are takes of one tape
  ConvertOptions options;
  cli::PictureSettings pictures;  // the picture options; input, output and format are set per file
  std::string tape_option;     // a tape or disk option given (--geometry, ...), for the message
  std::string picture_option;  // a picture option given (--dither, ...), for the message
  std::vector<std::string> picture_options;  // every picture option given, in the order of the table
};
// Tape, disk and Hobeta forms are converted as files; pictures become screens and screens
// become pictures (see is_picture_run).
int run_convert(const ConvertArgs& args, FileSystem& files, Report& report);

// Whether a convert run is a picture run: its target is a screen or a picture (scr, png,
// bmp, gif), or its one input is a picture or a screen file of its own (SCR, TMX) and
// goes to one output. In a batch to tap or hobeta each picture or screen file among the
// inputs becomes a screen tape or Hobeta file. A screen inside a tape, disk or Hobeta file
// is rendered when the target is a picture; with a tape or disk target that file is
// converted as a tape or disk.
// When the one input has to be read to tell, its bytes are left in *read (when given),
// so that the run does not read it again.
bool is_picture_run(const ConvertArgs& args, FileSystem& files, InputFile* read = nullptr);
// Why a picture option given cannot be used on this input (a fitting or colour option on a
// screen file, which is not converted), or nothing.
std::optional<std::string> picture_option_refused(const ConvertArgs& args, ByteSpan input);
// Converts every input of a picture run; format is the target's kind ("" takes --to's).
// first, when it holds bytes, is the first input, read already.
int run_picture_convert_all(const ConvertArgs& args, std::string format, FileSystem& files, Report& report,
                            InputFile* first = nullptr);

struct ExtractArgs {
  CommonArgs common;
  std::string container;
  std::vector<std::string> names;
  std::string directory = ".";
  std::string as = "hobeta";
  ConvertOptions options;
};
int run_extract(const ExtractArgs& args, FileSystem& files, Report& report);

struct AddArgs {
  CommonArgs common;
  std::string container;
  std::vector<std::string> files;
  bool create = false;           // --new
  std::string name;              // --name, for raw files
  std::optional<unsigned> start; // --start, for raw files
  ConvertOptions options;
};
int run_add(const AddArgs& args, FileSystem& files, Report& report);

struct RemoveArgs {
  CommonArgs common;
  std::string container;
  std::vector<std::string> names;
  bool compact = false;
};
int run_remove(const RemoveArgs& args, FileSystem& files, Report& report);

}  // namespace zx::ferry
