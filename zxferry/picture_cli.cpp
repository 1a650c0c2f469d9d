#include "zxferry/picture_cli.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <ostream>

#include "platform/file.h"
#include "platform/replace.h"
#include "screens/attribute_fit.h"
#include "screens/picture_fit.h"
#include "screens/picture_input.h"
#include "screens/screen_files.h"
#include "screens/screen_render.h"

namespace zx::cli {
namespace {

using namespace zx::screens;

std::string lower_extension(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::string base_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name.empty() || name == "-" ? "screen" : name;
}

std::string format_of(const PictureSettings& s) {
  if (!s.format.empty()) return s.format;
  std::string ext = lower_extension(s.output);
  if (ext == "$c" || ext == "hobeta") return "hobeta";
  if (ext == "scr" || ext == "tap" || ext == "png" || ext == "bmp" || ext == "gif") return ext;
  return "";
}

bool read_input(const std::string& path, ByteVector& out) {
  if (path == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  auto read = platform::read_whole_file(path);
  if (!read) return false;
  out = std::move(*read);
  return true;
}

// Writes beside the target and renames only when the whole file is there (the rule of
// every output of the command: platform/replace.h); the input itself is never replaced.
bool write_output(const std::string& path, ByteSpan bytes, bool force, const std::string& input, std::ostream& err) {
  if (path == "-") {
    std::cout.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) err << "zxferry: -: cannot write to standard output\n";
    return static_cast<bool>(std::cout);
  }
  platform::ReplaceOptions options;
  options.replace_existing = force;
  options.tag = "zxferry";
  auto source = input == "-" ? std::nullopt : platform::identity_of(input);
  if (source) options.refuse = [source](const platform::FileIdentity& id) { return id == *source; };
  auto written = platform::replace_file(path, {bytes}, options);
  if (written) return true;
  const platform::ReplaceError& e = written.error();
  if (e.problem == platform::ReplaceProblem::exists)
    err << "zxferry: " << path << ": exists; give --force to replace it\n";
  else if (e.problem == platform::ReplaceProblem::directory || e.problem == platform::ReplaceProblem::not_regular)
    err << "zxferry: " << path << ": exists and is not a regular file; not replaced\n";
  else
    err << "zxferry: " << path << ": " << platform::describe(e) << "\n";
  return false;
}

int usage(std::ostream& err, const std::string& text) {
  err << "zxferry: " << text << "\n";
  return 2;
}

}  // namespace

void add_picture_convert_options(CLI::App& convert, PictureSettings& s, bool with_files) {
  if (with_files) {
    convert.add_option("input", s.input, "Picture or screen to convert (- for standard input)")->required();
    convert.add_option("-o,--output", s.output, "File to write (- for standard output)")->required();
    convert.add_option("--format", s.format, "Output kind: scr, hobeta, tap, png, bmp, gif (default: by extension)")
        ->check(CLI::IsMember({"scr", "hobeta", "tap", "png", "bmp", "gif"}));
    convert.add_flag("--force", s.force, "Replace an existing output");
  }
  convert.add_option("--preview", s.preview, "Also write a PNG of the converted screen");
  auto* fit = convert.add_flag("--fit", s.fit, "Show the whole picture, letterboxed");
  auto* fill = convert.add_flag("--fill", s.fill, "Cover the screen and cut off the rest (default)");
  auto* crop = convert.add_option("--crop", s.crop, "Use the rectangle X,Y,W,H of the picture");
  fit->excludes(fill)->excludes(crop);
  fill->excludes(crop);
  convert.add_option("--filter", s.filter, "Resampling filter: lanczos, area")
      ->check(CLI::IsMember({"lanczos", "area"}));
  convert.add_option("--method", s.method, "Search (per-cell search in Oklab) or classic (the suite's own)")
      ->check(CLI::IsMember({"search", "classic"}));
  convert.add_option("--dither", s.dither, "Adaptive (default), none, ordered, bayer2, bayer4, bayer8, floyd-steinberg, atkinson, cell")
      ->check(CLI::IsMember({"adaptive", "none", "ordered", "bayer2", "bayer4", "bayer8", "floyd-steinberg", "atkinson", "cell"}));
  convert.add_option("--bright", s.bright, "Bright per cell: auto, on, off")->check(CLI::IsMember({"auto", "on", "off"}));
  convert.add_flag("--mono", s.mono, "One ink and paper for the whole screen");
  convert.add_option("--name", s.name, "Name in a tape or Hobeta file (default: the input's name)");
  convert.add_option("--palette", s.palette, "Colours to draw a screen in: emulator, display")
      ->check(CLI::IsMember({"emulator", "display"}));
  convert.add_option("--scale", s.scale, "Draw each screen pixel N x N")->check(CLI::Range(1, kMaxScale));
  convert.add_option("--flash", s.flash, "Flashing cells: 0 as stored, 1 swapped, gif animated")
      ->check(CLI::IsMember({"0", "1", "gif"}));
  convert.add_option("--screen", s.screen, "Which screen of a file that holds several (from 1)")->check(CLI::PositiveNumber);
}

bool is_picture_input(ByteSpan file) { return sniff_picture(file).has_value() || !find_screens(file).empty(); }

int run_picture_convert(const PictureSettings& s, std::ostream& err) {
  std::string format = format_of(s);
  if (format.empty()) return usage(err, s.output + ": say which kind to write with --to (scr, hobeta, tap, png, bmp, gif)");
  ByteVector input;
  if (!read_input(s.input, input)) {
    err << "zxferry: " << s.input << ": cannot read\n";
    return 1;
  }
  RenderOptions render;
  render.palette = *palette_by_name(s.palette);
  render.scale = s.scale;
  render.flash_phase = s.flash == "1" ? 1 : 0;

  auto write_render = [&](const FoundScreen& found, const std::string& path, const std::string& kind) {
    std::vector<RgbImage> frames{render_found(found, render)};
    if (kind == "gif" && s.flash == "gif" && found.layout == ScreenLayout::spectrum) {
      RenderOptions other = render;
      other.flash_phase = 1 - render.flash_phase;
      frames.push_back(render_found(found, other));
    }
    auto encoded = encode_picture(frames, *picture_format_by_name(kind));
    if (!encoded) {
      if (encoded.error() == EncodeError::no_imaging)
        err << "zxferry: " << path << ": " << imaging_load_error() << "\n";
      else
        err << "zxferry: " << path << ": the picture could not be encoded\n";
      return false;
    }
    return write_output(path, *encoded, s.force, s.input, err);
  };

  std::vector<FoundScreen> screens;
  if (!sniff_picture(input)) {
    screens = find_screens(input);
    if (screens.empty()) {
      err << "zxferry: " << s.input << ": not a picture of a kind this reads, and holds no screen\n";
      return 1;
    }
  }
  if (!screens.empty()) {
    // A screen in, a picture or another screen file out.
    if (static_cast<std::size_t>(s.screen) > screens.size()) {
      err << "zxferry: " << s.input << ": holds " << screens.size() << " screen(s), not " << s.screen << "\n";
      return 1;
    }
    const FoundScreen& found = screens[static_cast<std::size_t>(s.screen - 1)];
    if (screens.size() > 1 && s.screen == 1)
      err << "zxferry: " << s.input << ": warning: holds " << screens.size()
          << " screens; writing the first (--screen N picks another)\n";
    bool ok;
    if (format == "png" || format == "bmp" || format == "gif") {
      ok = write_render(found, s.output, format);
    } else if (found.layout != ScreenLayout::spectrum) {
      err << "zxferry: " << s.input << ": a hi-res screen has no " << format << " form\n";
      return 1;
    } else {
      std::string name = s.name.empty() ? base_name(s.input) : s.name;
      ByteVector out = format == "scr" ? found.bytes
                       : format == "tap" ? screen_tap_file(found.bytes, name)
                                         : screen_hobeta_file(found.bytes, name);
      ok = write_output(s.output, out, s.force, s.input, err);
    }
    return ok ? 0 : 1;
  }

  // A picture in: fit, convert.
  FitOptions fit;
  if (s.fit) fit.mode = FitMode::fit;
  if (!s.crop.empty()) {
    auto rect = parse_crop(s.crop);
    if (!rect) return usage(err, "--crop wants X,Y,W,H with W and H above 0, not " + s.crop);
    fit.mode = FitMode::crop;
    fit.crop = *rect;
  }
  fit.filter = *filter_by_name(s.filter);
  auto picture = load_fitted_picture(input, fit);
  if (!picture) {
    err << "zxferry: " << s.input << ": " << picture_error_text(picture.error()) << "\n";
    return 1;
  }
  ConversionOptions options;
  options.method = s.method == "classic" ? Method::classic : Method::search;
  options.dither = *dither_by_name(s.dither);
  options.bright = *bright_by_name(s.bright);
  options.mono = s.mono;
  options.palette = render.palette;
  auto converted = convert_picture(*picture, options);
  if (!converted) {
    err << "zxferry: " << s.input << ": " << conversion_error_text(converted.error()) << "\n";
    return 1;
  }
  FoundScreen result{"screen", ScreenLayout::spectrum, ByteVector(converted->begin(), converted->end())};
  std::string name = s.name.empty() ? base_name(s.input) : s.name;
  bool ok;
  if (format == "png" || format == "bmp" || format == "gif")
    ok = write_render(result, s.output, format);
  else
    ok = write_output(s.output,
                      format == "scr" ? result.bytes
                      : format == "tap" ? screen_tap_file(result.bytes, name)
                                        : screen_hobeta_file(result.bytes, name),
                      s.force, s.input, err);
  if (ok && !s.preview.empty()) ok = write_render(result, s.preview, "png");
  return ok ? 0 : 1;
}

}  // namespace zx::cli
