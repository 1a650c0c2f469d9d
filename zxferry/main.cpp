// zxferry: one command that recognises, lists and converts the tape, disk, archive and
// picture forms of the suite. This file only parses the command line (CLI11) and hands
// the arguments to the subcommands.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/program.h"
#include "zxferry/commands.h"
#include "zxferry/output.h"
#include "zxferry/version.h"

namespace {

using namespace zx::ferry;

void add_common(CLI::App* app, CommonArgs& common, bool outputs) {
  app->add_option("-j,--jobs", common.jobs, "Files processed at once (default: one per core, fewer for small batches)");
  if (outputs) {
    app->add_flag("--strict", common.strict, "Fail a file when its target cannot hold everything");
    app->add_flag("-f,--force", common.force, "Replace existing output files");
  }
}

bool parse_geometry(const std::string& text, zx::Byte& disk_type) {
  if (text.empty()) return true;
  int cylinders = 0;
  int sides = 0;
  char rest = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &cylinders, &sides, &rest) != 2) return false;
  auto code = zx::trdos::disk_type_for(cylinders, sides);
  if (!code) return false;
  disk_type = *code;
  return true;
}

bool parse_revision(const std::string& text, ConvertOptions& options) {
  if (text.empty() || text == "1.01") return true;
  if (text != "1.20") return false;
  options.tzx_minor = 20;
  return true;
}

// `zxferry view ARGS...` runs the viewer program that lies beside this one (the
// zxferry-view package installs it there): it opens a window, and so needs SDL, which the
// zxferry package does not bring. Its arguments are passed on as they are, without a shell.
int run_view(int argc, char** argv) {
  const char* kMissing = "zxferry: view: the viewer is not installed (package zxferry-view)\n";
  std::vector<char> self(PATH_MAX + 1, '\0');
  ssize_t length = ::readlink("/proc/self/exe", self.data(), PATH_MAX);
  if (length <= 0) {
    std::fputs(kMissing, stderr);
    return 1;
  }
  std::string viewer(self.data(), static_cast<std::size_t>(length));
  viewer = viewer.substr(0, viewer.find_last_of('/') + 1) + "zxferry-view";
  std::vector<char*> args;
  std::string name = "zxferry-view";
  args.push_back(name.data());
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  std::fflush(stdout);
  ::execv(viewer.c_str(), args.data());
  if (errno == ENOENT || errno == ENOTDIR) {
    std::fputs(kMissing, stderr);
  } else {
    std::fprintf(stderr, "zxferry: view: cannot run %s: %s\n", viewer.c_str(), std::strerror(errno));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The shared rules of every program, with the command's own status for a failed
  // standard output: 1, as for any output that failed.
  zx::platform::start_program(1);
  if (argc >= 2 && std::strcmp(argv[1], "view") == 0) return run_view(argc, argv);
  // Before any thread starts: the run's temporary files are removed when a signal ends it.
  zx::platform::prepare_removal_on_signal();
  CLI::App app{"Recognise, list and convert ZX Spectrum tape, disk, archive and picture files", "zxferry"};
  app.set_version_flag("--version", std::string("zxferry ") + ZXFERRY_VERSION);
  app.require_subcommand(1);

  InfoArgs info;
  CLI::App* info_cmd = app.add_subcommand("info", "Say what each file is and what it holds");
  info_cmd->add_option("files", info.files, "Files to describe ('-' for standard input)")->required();
  info_cmd->add_flag("--json", info.json, "Print one JSON document (schema in zxferry(1))");
  add_common(info_cmd, info.common, false);

  ConvertArgs convert;
  std::string convert_geometry;
  std::string revision;
  CLI::App* convert_cmd =
      app.add_subcommand("convert", "Convert between tape, disk and Hobeta forms, pictures to screens and screens to pictures");
  convert_cmd->add_option("inputs", convert.inputs, "Input files ('-' for standard input), Hobeta directories, pictures or screens")
      ->required();
  auto* out_opt = convert_cmd->add_option("-o,--output", convert.output,
                                          "One output for all inputs ('-': standard output, with --to)");
  auto* to_opt = convert_cmd->add_option("--to", convert.to,
                                         "Target format: tap, tzx, trd, scl, fdi, hobeta; for pictures scr, hobeta, tap, png, bmp, gif (with -o: its format)");
  convert_cmd->add_option("-d,--directory", convert.directory, "Directory for the outputs of --to")
      ->needs(to_opt)
      ->excludes(out_opt);
  convert_cmd->add_flag("--expand-loops", convert.options.expand_loops, "Repeat the blocks of TZX loops");
  convert_cmd->add_option("--tzx-revision", revision, "Revision of a written TZX file: 1.01 (default) or 1.20");
  convert_cmd->add_option("--geometry", convert_geometry, "Geometry of a new disk: 80x2 (default), 40x2, 80x1, 40x1");
  convert_cmd->add_flag("--deleted", convert.options.include_deleted, "Put deleted TR-DOS files on tapes too");
  add_common(convert_cmd, convert.common, true);
  const std::size_t before_pictures = convert_cmd->get_options().size();
  zx::cli::add_picture_convert_options(*convert_cmd, convert.pictures, false);

  ExtractArgs extract;
  CLI::App* extract_cmd = app.add_subcommand("extract", "Take files out of a tape, disk or Hobeta file");
  extract_cmd->add_option("container", extract.container, "The tape or disk")->required();
  extract_cmd->add_option("names", extract.names, "TR-DOS names of the files to take (default: all)");
  extract_cmd->add_option("-d,--directory", extract.directory, "Where the files go (default: .)");
  extract_cmd->add_option("--as", extract.as, "hobeta (default), raw or tap")
      ->check(CLI::IsMember({"hobeta", "raw", "tap"}));
  extract_cmd->add_flag("--expand-loops", extract.options.expand_loops, "Repeat the blocks of TZX loops");
  add_common(extract_cmd, extract.common, true);

  AddArgs add;
  std::string add_geometry;
  unsigned start = 0;
  CLI::App* add_cmd = app.add_subcommand("add", "Add Hobeta, tape or raw files to a TRD, SCL, FDI or TAP file");
  add_cmd->add_option("container", add.container, "The disk or tape to change")->required();
  add_cmd->add_option("files", add.files, "Files to add")->required();
  add_cmd->add_flag("--new", add.create, "Create the container");
  add_cmd->add_option("--geometry", add_geometry, "Geometry of a new disk: 80x2 (default), 40x2, 80x1, 40x1");
  add_cmd->add_option("--name", add.name, "TR-DOS name of a raw file");
  auto* start_opt = add_cmd->add_option("--start", start, "Load address of a raw file")->check(CLI::Range(0, 65535));
  add_common(add_cmd, add.common, true);

  RemoveArgs remove;
  CLI::App* remove_cmd = app.add_subcommand("remove", "Mark TR-DOS files deleted");
  remove_cmd->add_option("container", remove.container, "The TRD, SCL or FDI image")->required();
  remove_cmd->add_option("names", remove.names, "TR-DOS names")->required();
  remove_cmd->add_flag("--compact", remove.compact, "Move the files after them down and free their sectors");

  // Listed here for --help; run above, before any parsing, by the viewer program.
  app.add_subcommand("view", "Show the screens of a file in a window (the zxferry-view package)")
      ->prefix_command()
      ->allow_extras();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "zxferry: %s\nRun 'zxferry --help' or 'zxferry SUBCOMMAND --help' for more.\n", e.what());
    return 2;
  }

  auto usage = [](const std::string& message) {
    std::fprintf(stderr, "zxferry: %s\n", message.c_str());
    return 2;
  };
  if (*info_cmd) return run_info(info);
  if (*convert_cmd) {
    if (convert.output.empty() && convert.to.empty()) return usage("convert: give -o OUTPUT or --to FORMAT");
    if (!parse_geometry(convert_geometry, convert.options.disk_type)) return usage("convert: unknown --geometry");
    if (!parse_revision(revision, convert.options)) return usage("convert: --tzx-revision is 1.01 or 1.20");
    // An option of the other kind of run is refused, never dropped silently.
    auto options = convert_cmd->get_options();
    for (std::size_t i = before_pictures; i < options.size(); ++i)
      if (options[i]->count() > 0 && convert.picture_option.empty()) convert.picture_option = options[i]->get_name();
    for (const char* name : {"--expand-loops", "--tzx-revision", "--geometry", "--deleted"})
      if (convert_cmd->get_option(name)->count() > 0 && convert.tape_option.empty()) convert.tape_option = name;
    return run_convert(convert);
  }
  if (*extract_cmd) return run_extract(extract);
  if (*add_cmd) {
    if (!parse_geometry(add_geometry, add.options.disk_type)) return usage("add: unknown --geometry");
    if (start_opt->count() > 0) add.start = start;
    return run_add(add);
  }
  if (*remove_cmd) return run_remove(remove);
  return 2;
}
