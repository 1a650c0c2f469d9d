// zxferry convert for tapes, disks and Hobeta files: every input into one output (-o),
// or each input into its own output (--to, -d). Pictures and screens are converted by
// picture_command.cpp; a picture found among tapes is handed to it with its bytes.
#include <algorithm>
#include <optional>

#include "zxferry/commands.h"
#include "zxferry/plan.h"
#include "zxferry/sound_convert.h"
#include "zxferry/sound_merge.h"
#include "zxferry/sound_sources.h"
#include "zxferry/sources.h"

namespace zx::ferry {

namespace {

struct ConvertRun {
  const ConvertArgs& args;
  Format target;
  FileSystem& files;
  Identities sources;
  OutputOptions out;
  Report* progress = nullptr;  // shows the decoding of a recording, when one input is read at a time
};

// The options an input is read with: the run's, and where inputs are read one at a time
// on this thread, the progress of decoding a recording.
ConvertOptions options_for(const ConvertRun& run, const std::string& input) {
  ConvertOptions options = run.args.options;
  if (run.progress != nullptr) options.sound_progress = sound_progress_for(*run.progress, input);
  return options;
}

// Hobeta files go into a directory: -o names it, or -d, or the current one. Under
// --strict a warning fails the input before any of its files is written. A name already
// taken is no loss (the file gets a free name), so it is told, not warned of.
void write_hobeta_directory(ConvertRun& run, Outcome& o, const trdos::Disk& disk, const std::string& dir,
                            std::vector<std::string>& warnings, const std::string& input) {
  std::vector<NamedFile> hobetas = hobeta_files(disk, warnings);
  if (run.args.common.strict && !warnings.empty()) return;
  auto written = run.files.write_new_files(dir, hobetas);
  if (!written) return o.fail(dir, written.error());
  for (std::size_t i = 0; i < hobetas.size(); ++i) {
    const auto& name = (*written)[i];
    if (!name) o.fail(dir + "/" + hobetas[i].name, name.error());
    else if (*name != hobetas[i].name) o.say(input, hobetas[i].name + " was taken: written as " + *name);
  }
}

// Every input's contents as one tape or one disk, in input order.
Contents merge_contents(std::vector<Contents>& all, Format target, const ConvertOptions& options,
                        std::vector<std::string>& warnings) {
  if (all.size() == 1) return std::move(all.front());
  Contents merged;
  merged.is_tape = is_tape(target);
  if (merged.is_tape) {
    for (Contents& c : all) {
      auto blocks = tape_of(c, options, warnings);
      merged.tape.blocks.insert(merged.tape.blocks.end(), blocks.begin(), blocks.end());
      if (c.storage) merged.storage = c.storage;  // kept alive by all, which outlives merged
    }
    return merged;
  }
  merged.disk = trdos::new_disk(options.disk_type);
  for (Contents& c : all) {
    for (trdos::DiskFile& f : disk_of(c, warnings).files) {
      auto added = trdos::add_file(merged.disk, f);
      if (!added) warnings.push_back(trdos::shown_name(f) + ": " + added.error().detail + "; left out");
    }
  }
  return merged;
}

// The target's bytes, written to name unless --strict fails the warnings first.
void write_contents(ConvertRun& run, Outcome& o, Contents& contents, const std::string& name,
                    std::vector<std::string>& warnings) {
  auto bytes = write_target(contents, run.target, run.args.options, warnings);
  if (!bytes) return o.fail(name, bytes.error());
  if (run.args.common.strict && !warnings.empty()) return;
  auto written = run.files.write_output(name, bytes->pieces, run.out);
  if (!written) o.fail(name, written.error());
}

// One recording read as a stream into the one output, as convert_into_one would convert
// it (its messages too): the run's status, or nothing when it is no such run.
std::optional<int> convert_into_one_streamed(ConvertRun& run, Report& report) {
  const ConvertArgs& args = run.args;
  if (args.inputs.size() != 1 || (run.target != Format::tzx && run.target != Format::tap) ||
      !args.picture_option.empty())
    return std::nullopt;
  const std::string& input = args.inputs.front();
  const ConvertOptions options = options_for(run, input);
  auto stream = open_sound_stream(run.files, input, options);
  if (!stream) return std::nullopt;
  const bool strict = args.common.strict;
  StreamedTape done = convert_sound_stream(*stream, run.target, run.files, args.output, run.out, options, strict);
  report.clear_progress();
  Outcome o;
  int status = 0;
  if (done.input_error) {
    o.fail(input, *done.input_error);
    o.say(args.output, "not written: " + input + " cannot be read");
  } else {
    for (const std::string& s : done.sound_warnings) o.warn(input, s);
    const bool refused = strict && !done.sound_warnings.empty();
    if (refused) o.mark_failed();
    o.say(input, done.summary);
    if (refused) {
      o.say(args.output, "not written: " + input + " has warnings and --strict is given");
    } else {
      if (done.output_error) o.fail(args.output, *done.output_error);
      o.finish_warnings(args.output, done.target_warnings, strict);
    }
  }
  report.deliver(o, status);
  return status;
}

int convert_into_one(ConvertRun& run, Report& report) {
  const ConvertArgs& args = run.args;
  if (auto streamed = convert_into_one_streamed(run, report)) return *streamed;
  Outcome o;
  std::vector<InputFile> keep(args.inputs.size());
  std::vector<Contents> all;
  std::vector<std::string> why_not;  // each input that keeps the output from being written
  for (std::size_t i = 0; i < args.inputs.size(); ++i) {
    std::vector<std::string> w;
    auto c = open_source(run.files, args.inputs[i], options_for(run, args.inputs[i]), w, keep[i]);
    report.clear_progress();
    if (!c && args.inputs.size() == 1 && (run.target == Format::tap || run.target == Format::hobeta) &&
        is_picture_bytes(keep[i].bytes(), args.inputs[i])) {
      // One picture or screen file into a tape or a Hobeta file: its screen.
      return run_picture_convert_all(args, run.target == Format::tap ? "tap" : "hobeta", run.files, report, &keep[i]);
    }
    for (const std::string& s : w) o.warn(args.inputs[i], s);
    if (!c) {
      o.fail(args.inputs[i], c.error());
      why_not.push_back(args.inputs[i] + " cannot be read");
      continue;
    }
    if (args.common.strict && !w.empty()) {
      o.mark_failed();
      why_not.push_back(args.inputs[i] + " has warnings and --strict is given");
    }
    if (!args.picture_option.empty()) {
      o.fail(args.inputs[i], args.picture_option + " has no effect on a tape or disk input");
      why_not.push_back(args.inputs[i] + " takes no " + args.picture_option);
      continue;
    }
    if (!c->summary.empty()) o.say(args.inputs[i], c->summary);
    all.push_back(std::move(*c));
  }
  int status = 0;
  if (o.failed()) {
    std::string reasons;
    for (const std::string& r : why_not) reasons += (reasons.empty() ? "" : "; ") + r;
    o.say(args.output, "not written: " + reasons);
    report.deliver(o, status);
    return status;
  }
  std::vector<std::string> warnings;
  Contents merged = merge_contents(all, run.target, args.options, warnings);
  if (run.target == Format::hobeta) write_hobeta_directory(run, o, disk_of(merged, warnings), args.output, warnings, args.output);
  else write_contents(run, o, merged, args.output, warnings);
  o.finish_warnings(args.output, warnings, args.common.strict);
  report.deliver(o, status);
  return status;
}

// A picture or a screen file among tapes and disks: its screen as a tape or a Hobeta
// file, from the bytes already read.
void convert_picture_in_batch(ConvertRun& run, Outcome& o, const std::string& input, const std::string& name,
                              ByteSpan bytes) {
  if (auto refused = picture_option_refused(run.args, bytes)) return o.fail(input, *refused);
  cli::PictureSettings settings = run.args.pictures;
  settings.input = input;
  settings.output = name;
  settings.format = run.target == Format::tap ? screens::ScreenOutput::tap : screens::ScreenOutput::hobeta;
  settings.force = run.args.common.force;
  settings.strict = run.args.common.strict;
  if (cli::run_picture_convert(settings, bytes, run.files, o) != 0) o.mark_failed();
}

// A recording read as a stream into a tape written as it is decoded (sound_sources.h),
// with the messages the whole-input way gives; false when the input is no such recording
// or the run needs more than a tape written straight from its items.
bool convert_one_streamed(ConvertRun& run, Outcome& o, const std::string& input, const PlannedOutput& planned) {
  if ((run.target != Format::tzx && run.target != Format::tap) || planned.taken_by || !run.args.picture_option.empty())
    return false;
  const ConvertOptions options = options_for(run, input);
  auto stream = open_sound_stream(run.files, input, options);
  if (!stream) return false;
  StreamedTape done = convert_sound_stream(*stream, run.target, run.files, planned.path, run.out, options,
                                           run.args.common.strict);
  if (done.input_error) {
    o.fail(input, *done.input_error);
    return true;
  }
  o.say(input, done.summary);
  std::vector<std::string> warnings = std::move(done.sound_warnings);
  warnings.insert(warnings.end(), done.target_warnings.begin(), done.target_warnings.end());
  o.finish_warnings(input, warnings, run.args.common.strict);
  if (done.output_error) o.fail(planned.path, *done.output_error);
  return true;
}

void convert_one(ConvertRun& run, Outcome& o, const std::string& input, const PlannedOutput& planned,
                 const std::string& dir) {
  if (convert_one_streamed(run, o, input, planned)) return;
  std::vector<std::string> warnings;
  InputFile keep;
  auto contents = open_source(run.files, input, options_for(run, input), warnings, keep);
  const bool picture = !contents && (run.target == Format::tap || run.target == Format::hobeta) &&
                       is_picture_bytes(keep.bytes(), input);
  if (!contents && !picture) return o.fail(input, contents.error());
  if (!picture && !run.args.picture_option.empty())
    return o.fail(input, run.args.picture_option + " has no effect on a tape or disk input");
  if (contents && !contents->summary.empty()) o.say(input, contents->summary);
  if (run.target == Format::hobeta && !picture) {
    write_hobeta_directory(run, o, disk_of(*contents, warnings), dir, warnings, input);
    return o.finish_warnings(input, warnings, run.args.common.strict);
  }
  if (planned.taken_by) return o.fail(input, taken_message(planned));
  if (picture) return convert_picture_in_batch(run, o, input, planned.path, keep.bytes());
  auto bytes = write_target(*contents, run.target, run.args.options, warnings);
  if (!bytes) return o.fail(input, bytes.error());
  o.finish_warnings(input, warnings, run.args.common.strict);
  if (o.failed()) return;
  auto written = run.files.write_output(planned.path, bytes->pieces, run.out);
  if (!written) o.fail(planned.path, written.error());
}

// One output per input, in the target directory.
int convert_each(ConvertRun& run, Report& report) {
  const ConvertArgs& args = run.args;
  const std::string dir = args.directory.empty() ? "." : args.directory;
  if (!make_output_directory(run.files, dir, report)) return 1;
  const auto planned = plan_outputs(args.inputs, args.directory, format_extension(run.target));
  // One input is converted on this thread: its decoding may show its progress.
  if (args.inputs.size() == 1) run.progress = &report;
  return run_outcomes(
      args.inputs.size(), threads_for(args.common.jobs, run.files, args.inputs),
      [&](std::size_t i, Outcome& o) { convert_one(run, o, args.inputs[i], planned[i], dir); }, report);
}

// The targets the inputs can go to, for the message about a target that cannot be
// written: those of pictures and screens when every input is one, else those of tapes
// and disks. Only this failing run reads the inputs for it.
std::string targets_for(const ConvertArgs& args, FileSystem& files) {
  bool pictures = !args.inputs.empty();
  for (const std::string& input : args.inputs) {
    if (input == "-") return "tap, tzx, trd, scl, fdi, hobeta, wav, csw or pzx";  // a stream is read once, by the run
    auto bytes = files.open_input(input);
    pictures = pictures && bytes && is_picture_bytes(bytes->bytes(), input);
  }
  return pictures ? "scr, hobeta, tap, png, bmp or gif" : "tap, tzx, trd, scl, fdi, hobeta, wav, csw or pzx";
}

}  // namespace

int run_convert(const ConvertArgs& args, FileSystem& files, Report& report) {
  if (args.merge) return run_merge_convert(args, files, report);
  InputFile first;
  if (auto sound = sound_target_of(args.to, args.output)) return run_sound_convert(args, *sound, files, report);
  if (is_picture_run(args, files, &first)) return run_picture_convert_all(args, "", files, report, &first);
  auto target = target_format(args.to, args.output);
  if (target && can_write(*target) && *target != Format::tap && *target != Format::hobeta &&
      !args.picture_option.empty()) {
    // No picture goes to such a target, so the option would be dropped unseen.
    return report.usage("convert", args.picture_option + " is for pictures and screens; this run converts tapes and disks");
  }
  if (!target || !can_write(*target))
    return report.usage(args.output.empty() ? args.to : args.output,
                        "cannot tell or cannot write the target format (give --to " + targets_for(args, files) + ")");
  ConvertRun run{args, *target, files, identities_of(files, args.inputs), {}};
  run.out = OutputOptions{args.common.force, &run.sources};
  if (!args.output.empty()) {
    run.progress = &report;  // the inputs are read in turn, on this thread
    return convert_into_one(run, report);
  }
  return convert_each(run, report);
}

}  // namespace zx::ferry
