// zxferry convert into tape sound. The audio library plays the tape; this file finds
// what each input is, where its output goes, and writes it through the file-system seam
// (so outputs are replaced safely and never over an input, as every other target).
//
// A WAV file is written by libsndfile as the tape plays, straight into the output's
// replacement file (libsndfile seeks back to fill in the header's sizes): a tape that
// plays for hours is never held in memory. CSW and PZX files are a few bytes per pulse
// and are built in memory.
#include <filesystem>

#include "audio/tape_sound.h"
#include "zxferry/plan.h"
#include "zxferry/recognise.h"
#include "zxferry/sound_convert.h"

namespace zx::ferry {

namespace {

const char* extension_of(SoundTarget target) {
  switch (target) {
    case SoundTarget::wav: return "wav";
    case SoundTarget::csw: return "csw";
    case SoundTarget::pzx: return "pzx";
  }
  return "wav";
}

std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// What kind of tape the bytes are; TAP only when the content says so.
Result<audio::TapeKind, std::string> sound_source_kind(ByteSpan bytes, const std::string& path) {
  const audio::TapeKind kind = audio::tape_kind_of(bytes);
  if (kind != audio::TapeKind::tap) return kind;
  const Identification id = identify(bytes, path);
  if (id.recognised && id.best.format == Format::tap) return kind;
  return fail(std::string("is not a tape (TAP, TZX, CSW or PZX); only tapes play as sound"));
}

Result<audio::PulseFile, std::string> sound_file(ByteSpan tape, audio::TapeKind kind, SoundTarget target,
                                                 const ConvertOptions& options) {
  switch (target) {
    case SoundTarget::wav: break;  // streamed: see write_wav
    case SoundTarget::csw: {
      audio::CswWriteOptions csw;
      csw.sample_rate = options.sample_rate;
      return audio::write_csw(tape, kind, csw);
    }
    case SoundTarget::pzx: return audio::write_pzx(tape, kind);
  }
  return fail(std::string("unknown sound target"));
}

// The render's warnings as the outcome's, each with its block.
std::vector<std::string> warnings_of(const audio::RenderSummary& summary) {
  std::vector<std::string> warnings;
  for (const audio::RenderNotice& notice : summary.warnings)
    warnings.push_back(notice.block == 0 ? notice.text : "block " + std::to_string(notice.block) + ": " + notice.text);
  return warnings;
}

// Plays the tape into the output's file as it goes. What fails in the playing (or a
// warning under --strict) fails the input, as for the other targets; what fails in
// placing the output fails the output; either way the output is not made.
void write_wav(const ConvertArgs& args, FileSystem& files, const OutputOptions& out, Outcome& o,
               const std::string& input, const std::string& output, ByteSpan tape, audio::TapeKind kind) {
  const audio::WavOptions wav{args.options.sample_rate, args.options.sample_bits, args.options.level};
  bool input_failed = false;
  auto written = files.write_output_with(
      output,
      [&](int fd) -> Status<std::string> {
        auto summary = audio::write_wav(tape, kind, wav, fd);
        if (summary) o.finish_warnings(input, warnings_of(*summary), args.common.strict);
        else o.fail(input, summary.error());
        input_failed = o.failed();
        if (input_failed) return fail(std::string("not written"));
        return {};
      },
      out);
  if (!written && !input_failed) o.fail(output, written.error());
}

void convert_to_sound(const ConvertArgs& args, SoundTarget target, FileSystem& files, const OutputOptions& out,
                      Outcome& o, const std::string& input, const std::string& output) {
  auto in = files.open_input(input);
  if (!in) return o.fail(input, in.error());
  auto kind = sound_source_kind(in->bytes(), input);
  if (!kind) return o.fail(input, kind.error());
  if (target == SoundTarget::wav) return write_wav(args, files, out, o, input, output, in->bytes(), *kind);
  auto sound = sound_file(in->bytes(), *kind, target, args.options);
  if (!sound) return o.fail(input, sound.error());
  o.finish_warnings(input, warnings_of(sound->summary), args.common.strict);
  if (o.failed()) return;
  auto written = files.write_output(output, {ByteSpan(sound->bytes)}, out);
  if (!written) o.fail(output, written.error());
}

}  // namespace

std::optional<SoundTarget> sound_target_of(const std::string& to, const std::string& output) {
  std::string name = to;
  if (name.empty()) {
    const std::string file = std::filesystem::path(output).filename().string();
    const auto dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    name = file.substr(dot + 1);
  }
  name = lowered(name);
  if (name == "wav") return SoundTarget::wav;
  if (name == "csw") return SoundTarget::csw;
  if (name == "pzx") return SoundTarget::pzx;
  return std::nullopt;
}

int run_sound_convert(const ConvertArgs& args, SoundTarget target, FileSystem& files, Report& report) {
  if (!args.picture_option.empty())
    return report.usage("convert", args.picture_option + " is for pictures and screens; this run makes tape sound");
  if (!args.output.empty() && args.inputs.size() != 1)
    return report.usage(args.output, "a sound output holds one tape: give one input, or --to for one output each");
  if (auto bad = audio::check_wav_options({args.options.sample_rate, args.options.sample_bits, args.options.level});
      !bad)
    return report.usage("convert", bad.error());
  const Identities sources = identities_of(files, args.inputs);
  const OutputOptions out{args.common.force, &sources};
  if (!args.output.empty()) {
    Outcome o;
    convert_to_sound(args, target, files, out, o, args.inputs.front(), args.output);
    int status = 0;
    report.deliver(o, status);
    return status;
  }
  if (!make_output_directory(files, args.directory, report)) return 1;
  const auto planned = plan_outputs(args.inputs, args.directory, extension_of(target));
  return run_outcomes(
      args.inputs.size(), threads_for(args.common.jobs, files, args.inputs),
      [&](std::size_t i, Outcome& o) {
        if (planned[i].taken_by) return o.fail(args.inputs[i], taken_message(planned[i]));
        convert_to_sound(args, target, files, out, o, args.inputs[i], planned[i].path);
      },
      report);
}

}  // namespace zx::ferry
