// zxferry convert for pictures and screens: each input through the picture side
// (picture_cli.h) into its own output, or the one input into -o.
#include <algorithm>

#include "platform/file.h"
#include "screens/picture_input.h"
#include "zxferry/batch.h"
#include "zxferry/commands.h"
#include "zxferry/names.h"
#include "zxferry/plan.h"
#include "zxferry/sources.h"

namespace zx::ferry {

namespace {

bool is_picture_format_name(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "scr" || lower == "png" || lower == "bmp" || lower == "gif";
}

// The extension of a picture run's output of each kind.
std::string picture_extension(const std::string& format) { return format == "hobeta" ? "$C" : format; }

// The options and the inputs of a picture run that cannot be run: its usage message.
std::optional<std::pair<std::string, std::string>> picture_usage_error(const ConvertArgs& args,
                                                                       const std::string& format) {
  if (!args.tape_option.empty())
    return std::pair{std::string("convert"), args.tape_option + " is for tapes and disks; this run converts pictures or screens"};
  if (!format.empty() && !(is_picture_format_name(format) || format == "hobeta" || format == "tap"))
    return std::pair{format, std::string("pictures and screens are written as scr, hobeta, tap, png, bmp or gif")};
  if (!args.output.empty() && args.inputs.size() > 1)
    return std::pair{args.output, std::string("one picture per output: give --to FORMAT (and -d DIR) for several inputs")};
  if (!args.pictures.preview.empty() && args.inputs.size() > 1)
    return std::pair{args.pictures.preview, std::string("--preview goes with one input")};
  if (!args.pictures.preview.empty() && !args.output.empty() && args.output != "-" &&
      (args.pictures.preview == args.output || platform::same_file(args.pictures.preview, args.output)))
    return std::pair{args.pictures.preview, std::string("--preview names the output; give the preview a name of its own")};
  return std::nullopt;
}

// The first option given that only a picture's conversion uses (fitting, colours,
// the preview of the converted screen): on a screen file it would change nothing.
std::optional<std::string> picture_only_option(const ConvertArgs& args) {
  static const std::vector<std::string> kPictureOnly{"--preview", "--fit", "--fill", "--crop", "--filter",
                                                     "--method", "--dither", "--bright", "--mono"};
  for (const std::string& given : args.picture_options)
    if (std::find(kPictureOnly.begin(), kPictureOnly.end(), given) != kPictureOnly.end()) return given;
  return std::nullopt;
}

// A picture's work is its conversion, tens of milliseconds of computing whatever the size
// of its file: a picture run takes a thread per core (or -j N), not the thread per 8 MiB of
// input that suits the copying of tapes and disks (which would put a batch of a hundred
// photos on one core).
unsigned picture_threads(unsigned jobs) { return jobs != 0 ? jobs : default_threads(); }

}  // namespace

bool is_picture_run(const ConvertArgs& args, FileSystem& files, InputFile* read) {
  if (is_picture_format_name(args.to.empty() ? lower_extension(args.output) : args.to)) return true;
  // One input into an output that no tape or disk form names (game.$C): a picture or a
  // screen file makes it a picture run. Into a tape (-o x.tap, or a batch with --to tap or
  // hobeta) a picture is found when it is read with the tapes, so no input is read twice.
  if (args.output.empty() || args.inputs.size() != 1 || args.inputs[0] == "-") return false;
  auto target = target_format(args.to, args.output);
  if (target && can_write(*target)) return false;
  auto bytes = files.open_input(args.inputs[0]);
  if (!bytes) return false;
  bool picture = is_picture_bytes(bytes->bytes(), args.inputs[0]);
  if (read != nullptr) *read = std::move(*bytes);
  return picture;
}

std::optional<std::string> picture_option_refused(const ConvertArgs& args, ByteSpan input) {
  auto option = picture_only_option(args);
  if (option && !screens::sniff_picture(input)) return *option + " has no effect on a screen input";
  return std::nullopt;
}

int run_picture_convert_all(const ConvertArgs& args, std::string format, FileSystem& files, Report& report,
                            InputFile* first) {
  if (format.empty()) format = args.to == "dir" ? "hobeta" : args.to;
  if (auto error = picture_usage_error(args, format)) return report.usage(error->first, error->second);
  if (!make_output_directory(files, args.directory, report)) return 1;
  std::vector<PlannedOutput> planned(args.inputs.size(), PlannedOutput{args.output, std::nullopt});
  if (args.output.empty()) planned = plan_outputs(args.inputs, args.directory, picture_extension(format));
  std::vector<int> statuses(args.inputs.size(), 0);
  int status = run_outcomes(
      args.inputs.size(), picture_threads(args.common.jobs),
      [&](std::size_t i, Outcome& o) {
        const std::string& input = args.inputs[i];
        if (planned[i].taken_by) return o.fail(input, taken_message(planned[i]));
        InputFile read;
        if (i == 0 && first != nullptr && !first->bytes().empty()) {
          read = std::move(*first);
        } else if (auto bytes = files.open_input(input)) {
          read = std::move(*bytes);
        } else {
          return o.fail(input, bytes.error().rfind("cannot read", 0) == 0 ? bytes.error() : "cannot read: " + bytes.error());
        }
        if (auto refused = picture_option_refused(args, read.bytes())) return o.fail(input, *refused);
        cli::PictureSettings settings = args.pictures;
        settings.input = input;
        settings.output = planned[i].path;
        settings.format = screens::screen_output_names().find(format);
        settings.force = args.common.force;
        settings.strict = args.common.strict;
        statuses[i] = cli::run_picture_convert(settings, read.bytes(), files, o);
      },
      report);
  for (int s : statuses) status = std::max(status, s);
  return status;
}

}  // namespace zx::ferry
