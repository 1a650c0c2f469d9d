// zxferry convert into tape sound. The audio library plays the tape; this file finds
// what each input is, where its output goes, and writes it through the file-system seam
// (so outputs are replaced safely and never over an input, as every other target).
//
// A WAV file is written by libsndfile to a path: it is rendered into a private
// temporary file first and then written to its target like any other output.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "audio/tape_sound.h"
#include "platform/file.h"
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

// A file of our own in the temporary directory, removed when this goes.
class TemporaryFile {
 public:
  TemporaryFile() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "zxferry-sound-XXXXXX").string();
    if (error) pattern = "/tmp/zxferry-sound-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      path_ = pattern;
    }
  }
  ~TemporaryFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Result<audio::PulseFile, std::string> wav_file(ByteSpan tape, audio::TapeKind kind, const ConvertOptions& options) {
  TemporaryFile temporary;
  if (temporary.path().empty()) return fail(std::string("cannot create a temporary file for the sound"));
  const audio::WavOptions wav{options.sample_rate, options.sample_bits, options.level};
  auto summary = audio::write_wav(tape, kind, wav, temporary.path());
  if (!summary) return fail(summary.error());
  auto bytes = platform::read_input(temporary.path());
  if (!bytes) return fail("cannot read back the sound: " + platform::stream_error_text(bytes.error()));
  return audio::PulseFile{std::move(*bytes), std::move(*summary)};
}

Result<audio::PulseFile, std::string> sound_file(ByteSpan tape, audio::TapeKind kind, SoundTarget target,
                                                 const ConvertOptions& options) {
  switch (target) {
    case SoundTarget::wav: return wav_file(tape, kind, options);
    case SoundTarget::csw: {
      audio::CswWriteOptions csw;
      csw.sample_rate = options.sample_rate;
      return audio::write_csw(tape, kind, csw);
    }
    case SoundTarget::pzx: return audio::write_pzx(tape, kind);
  }
  return fail(std::string("unknown sound target"));
}

void convert_to_sound(const ConvertArgs& args, SoundTarget target, FileSystem& files, const OutputOptions& out,
                      Outcome& o, const std::string& input, const std::string& output) {
  auto in = files.open_input(input);
  if (!in) return o.fail(input, in.error());
  auto kind = sound_source_kind(in->bytes(), input);
  if (!kind) return o.fail(input, kind.error());
  auto sound = sound_file(in->bytes(), *kind, target, args.options);
  if (!sound) return o.fail(input, sound.error());
  std::vector<std::string> warnings;
  for (const audio::RenderNotice& notice : sound->summary.warnings)
    warnings.push_back(notice.block == 0 ? notice.text : "block " + std::to_string(notice.block) + ": " + notice.text);
  o.finish_warnings(input, warnings, args.common.strict);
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
