// zxferry: one command that recognises, lists and converts the tape, disk, archive and
// picture forms of the suite. This file only defines the command line (CLI11) and hands
// the parsed arguments to the subcommands of the zx_ferry library (commands.h).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/program.h"
#include "zxferry/commands.h"
#include "zxferry/version.h"
#include "zxferry/view_launcher.h"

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

// Every subcommand's arguments, and what main needs to finish parsing them.
struct CommandLine {
  CLI::App app{"Recognise, list and convert ZX Spectrum tape, disk, archive and picture files", "zxferry"};
  InfoArgs info;
  ConvertArgs convert;
  ExtractArgs extract;
  AddArgs add;
  RemoveArgs remove;
  CLI::App* info_cmd = nullptr;
  CLI::App* convert_cmd = nullptr;
  CLI::App* extract_cmd = nullptr;
  CLI::App* add_cmd = nullptr;
  CLI::App* remove_cmd = nullptr;
  CLI::Option* start_opt = nullptr;
  std::string convert_geometry;
  std::string add_geometry;
  std::string revision;
  std::string convert_from;  // --from of convert and of extract
  std::string extract_from;
  unsigned start = 0;
  std::size_t before_pictures = 0;  // the convert options before the picture ones
};

void define_info(CommandLine& c) {
  c.info_cmd = c.app.add_subcommand("info", "Say what each file is and what it holds");
  c.info_cmd->add_option("files", c.info.files, "Files to describe ('-' for standard input)")->required();
  c.info_cmd->add_flag("--json", c.info.json, "Print one JSON document (schema in zxferry(1))");
  c.info_cmd->add_flag_callback("--no-repair", [&c] { c.info.repair = false; },
                                "List the blocks of sound as read, without checksum-guided repair");
  add_common(c.info_cmd, c.info.common, false);
}

// --from FORMAT: read the inputs as that tape, disk or Hobeta format, even when they are
// recognised only weakly as it (or as another).
void add_from_option(CLI::App* cmd, std::string& from) {
  cmd->add_option("--from", from, "Read the inputs as this format: tap, tzx, trd, scl, fdi or hobeta")
      ->check(CLI::IsMember({"tap", "tzx", "trd", "scl", "fdi", "hobeta"}));
}

void define_convert(CommandLine& c) {
  ConvertArgs& convert = c.convert;
  CLI::App* cmd = c.convert_cmd =
      c.app.add_subcommand("convert", "Convert between tape, disk and Hobeta forms, pictures to screens and screens to pictures");
  cmd->add_option("inputs", convert.inputs, "Input files ('-' for standard input), Hobeta directories, pictures or screens")
      ->required();
  auto* out_opt = cmd->add_option("-o,--output", convert.output, "One output for all inputs ('-': standard output, with --to)");
  auto* to_opt = cmd->add_option("--to", convert.to,
                                 "Target format: tap, tzx, trd, scl, fdi, hobeta; tape sound wav, csw, pzx; for pictures scr, mlt, img, hobeta, tap, png, bmp, gif (with -o: its format)");
  cmd->add_option("-d,--directory", convert.directory, "Directory for the outputs of --to")->needs(to_opt)->excludes(out_opt);
  cmd->add_flag("--expand-loops", convert.options.expand_loops, "Repeat the blocks of TZX loops");
  cmd->add_option("--tzx-revision", c.revision, "Revision of a written TZX file: 1.01 (default) or 1.20");
  cmd->add_option("--geometry", c.convert_geometry, "Geometry of a new disk: 80x2 (default), 40x2, 80x1, 40x1");
  cmd->add_flag("--deleted", convert.options.include_deleted, "Put deleted TR-DOS files on tapes too");
  add_from_option(cmd, c.convert_from);
  cmd->add_option("--rate", convert.options.sample_rate, "Sample rate of written sound (WAV, CSW): 8000 to 192000, default 44100");
  cmd->add_option("--bits", convert.options.sample_bits, "Bits per sample of a written WAV file: 8 or 16 (default)");
  cmd->add_option("--level", convert.options.level, "Level of a written WAV file, of full scale: above 0, at most 1 (default 0.5)");
  cmd->add_flag_callback("--no-repair", [&convert] { convert.options.repair = false; },
                         "Keep the bytes of decoded sound as read, without checksum-guided repair");
  cmd->add_flag("--merge", convert.merge,
                "The inputs are takes (recordings, CSW or PZX files) of one tape: each block from a take that read it well");
  add_common(cmd, convert.common, true);
  c.before_pictures = cmd->get_options().size();
  zx::cli::add_picture_convert_options(*cmd, convert.pictures, false);
}

void define_extract(CommandLine& c) {
  c.extract_cmd = c.app.add_subcommand("extract", "Take files out of a tape, disk or Hobeta file");
  c.extract_cmd->add_option("container", c.extract.container, "The tape or disk")->required();
  c.extract_cmd->add_option("names", c.extract.names, "TR-DOS names of the files to take (default: all)");
  c.extract_cmd->add_option("-d,--directory", c.extract.directory, "Where the files go (default: .)");
  c.extract_cmd->add_option("--as", c.extract.as, "hobeta (default), raw or tap")->check(CLI::IsMember({"hobeta", "raw", "tap"}));
  c.extract_cmd->add_flag("--expand-loops", c.extract.options.expand_loops, "Repeat the blocks of TZX loops");
  add_from_option(c.extract_cmd, c.extract_from);
  add_common(c.extract_cmd, c.extract.common, true);
}

void define_add_and_remove(CommandLine& c) {
  CLI::App* add = c.add_cmd = c.app.add_subcommand("add", "Add Hobeta, tape or raw files to a TRD, SCL, FDI, TAP or TZX file");
  add->add_option("container", c.add.container, "The disk or tape to change")->required();
  add->add_option("files", c.add.files, "Files to add")->required();
  add->add_flag("--new", c.add.create, "Create the container");
  add->add_option("--geometry", c.add_geometry, "Geometry of a new disk: 80x2 (default), 40x2, 80x1, 40x1");
  add->add_option("--name", c.add.name, "TR-DOS name of a raw file");
  c.start_opt = add->add_option("--start", c.start, "Load address of a raw file")->check(CLI::Range(0, 65535));
  add_common(add, c.add.common, true);

  CLI::App* remove = c.remove_cmd = c.app.add_subcommand("remove", "Mark TR-DOS files deleted");
  remove->add_option("container", c.remove.container, "The TRD, SCL or FDI image")->required();
  remove->add_option("names", c.remove.names, "TR-DOS names")->required();
  remove->add_flag("--compact", c.remove.compact, "Move the files after them down and free their sectors");

  // Listed here for --help; run before any parsing, by the viewer program.
  c.app.add_subcommand("view", "Show the screens of a file in a window (the zxferry-view package)")
      ->prefix_command()
      ->allow_extras();
  c.app.add_subcommand("play", "Play a tape or a recording on the sound device (the zxferry-view package)")
      ->prefix_command()
      ->allow_extras();
}

// A first argument that is no option and no subcommand: named, with the real ones.
bool is_unknown_subcommand(CLI::App& app, const char* word, std::string& known) {
  bool found = false;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    known += (known.empty() ? "" : ", ") + sub->get_name();
    found = found || sub->get_name() == word;
  }
  return word[0] != '-' && !found;
}

// Parses the command line; a status to end with when it cannot be run (or asked for help).
std::optional<int> parse(CommandLine& c, int argc, char** argv) {
  std::string known;
  if (argc >= 2 && is_unknown_subcommand(c.app, argv[1], known)) {
    std::fprintf(stderr, "zxferry: %s: no such subcommand (the subcommands are %s)\n", argv[1], known.c_str());
    return 2;
  }
  try {
    c.app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return c.app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return c.app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return c.app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (c.info_cmd->parsed() && c.info.files.empty()) {
      std::fputs("zxferry: info: needs a file to describe ('-' for standard input)\n", stderr);
      return 2;
    }
    std::fprintf(stderr, "zxferry: %s\nRun 'zxferry --help' or 'zxferry SUBCOMMAND --help' for more.\n", e.what());
    return 2;
  }
  return std::nullopt;
}

// The options that only the parsed values can check, and the options given that the
// run would otherwise drop unseen.
std::optional<int> finish_convert(CommandLine& c, Report& report) {
  ConvertArgs& convert = c.convert;
  if (convert.output.empty() && convert.to.empty()) return report.usage("convert", "give -o OUTPUT or --to FORMAT");
  if (!parse_geometry(c.convert_geometry, convert.options.disk_type)) return report.usage("convert", "unknown --geometry");
  if (!parse_revision(c.revision, convert.options)) return report.usage("convert", "--tzx-revision is 1.01 or 1.20");
  auto options = c.convert_cmd->get_options();
  for (std::size_t i = c.before_pictures; i < options.size(); ++i)
    if (options[i]->count() > 0) {
      if (convert.picture_option.empty()) convert.picture_option = options[i]->get_name();
      convert.picture_options.push_back(options[i]->get_name());
    }
  if (!c.convert_from.empty()) convert.options.from = format_from_name(c.convert_from);
  for (const char* name : {"--expand-loops", "--tzx-revision", "--geometry", "--deleted", "--from"})
    if (c.convert_cmd->get_option(name)->count() > 0 && convert.tape_option.empty()) convert.tape_option = name;
  return std::nullopt;
}

int run(CommandLine& c) {
  FileSystem& files = system_files();
  ConsoleReport report;
  if (*c.info_cmd) return run_info(c.info, files, report);
  if (*c.convert_cmd) {
    if (auto status = finish_convert(c, report)) return *status;
    return run_convert(c.convert, files, report);
  }
  if (*c.extract_cmd) {
    if (!c.extract_from.empty()) c.extract.options.from = format_from_name(c.extract_from);
    return run_extract(c.extract, files, report);
  }
  if (*c.add_cmd) {
    if (!parse_geometry(c.add_geometry, c.add.options.disk_type)) return report.usage("add", "unknown --geometry");
    if (c.start_opt->count() > 0) c.add.start = c.start;
    return run_add(c.add, files, report);
  }
  if (*c.remove_cmd) return run_remove(c.remove, files, report);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The shared rules of every program, with the command's own status for a failed
  // standard output: 1, as for any output that failed.
  zx::platform::start_program(1);
  if (argc >= 2 && std::strcmp(argv[1], "view") == 0) return run_view(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "play") == 0) return run_play(argc, argv);
  // Before any thread starts: the run's temporary files are removed when a signal ends it.
  zx::platform::prepare_removal_on_signal();
  CommandLine c;
  c.app.set_version_flag("--version", std::string("zxferry ") + ZXFERRY_VERSION);
  c.app.require_subcommand(1);
  define_info(c);
  define_convert(c);
  define_extract(c);
  define_add_and_remove(c);
  if (auto status = parse(c, argc, argv)) return *status;
  // Standard output is an output too (the shared check of every program, with the
  // command's status 1 for it).
  return zx::platform::console_checked_status(run(c));
}
