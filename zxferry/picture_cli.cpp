#include "zxferry/picture_cli.h"

#include <algorithm>

#include "screens/attribute_fit.h"
#include "screens/picture_fit.h"
#include "screens/picture_input.h"
#include "screens/screen_files.h"
#include "screens/screen_render.h"
#include "zxferry/names.h"

namespace zx::cli {
namespace {

using namespace zx::screens;

using ferry::Outcome;

std::string format_of(const PictureSettings& s) {
  if (!s.format.empty()) return s.format;
  std::string ext = ferry::lower_extension(s.output);
  if (ext == "$c" || ext == "hobeta") return "hobeta";
  if (ext == "scr" || ext == "tap" || ext == "png" || ext == "bmp" || ext == "gif") return ext;
  return "";
}

// The name a screen takes in a tape or Hobeta file: --name, or the input's stem.
std::string screen_name(const PictureSettings& s) {
  if (!s.name.empty()) return s.name;
  std::string stem = ferry::input_stem(s.input);
  return stem.empty() || stem == "-" ? "screen" : stem;
}

// Through the command's one writer (ferry::FileSystem::write_output): the input itself is
// never replaced.
bool write_output(ferry::FileSystem& files, const PictureSettings& s, const std::string& path, ByteSpan bytes,
                  Outcome& o) {
  const ferry::Identities source = ferry::identities_of(files, {s.input});
  auto written = files.write_output(path, {bytes}, ferry::OutputOptions{s.force, &source});
  if (!written) o.fail(path, written.error());
  return written.ok();
}

int usage(Outcome& o, const std::string& name, const std::string& text) {
  o.say(name, text);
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

namespace {

bool is_picture_kind(const std::string& format) { return format == "png" || format == "bmp" || format == "gif"; }

RenderOptions render_options(const PictureSettings& s) {
  RenderOptions render;
  render.palette = *palette_by_name(s.palette);
  render.scale = s.scale;
  render.flash_phase = s.flash == "1" ? 1 : 0;
  return render;
}

// A screen drawn as a picture of the kind (a flashing GIF in two frames).
bool write_render(ferry::FileSystem& files, const PictureSettings& s, const FoundScreen& found, const std::string& path,
                  const std::string& kind, Outcome& o) {
  const RenderOptions render = render_options(s);
  std::vector<RgbImage> frames{render_found(found, render)};
  if (kind == "gif" && s.flash == "gif" && found.layout == ScreenLayout::spectrum) {
    RenderOptions other = render;
    other.flash_phase = 1 - render.flash_phase;
    frames.push_back(render_found(found, other));
  }
  auto encoded = encode_picture(frames, *picture_format_by_name(kind));
  if (!encoded) {
    o.fail(path, encoded.error() == EncodeError::no_imaging ? imaging_load_error()
                                                            : std::string("the picture could not be encoded"));
    return false;
  }
  return write_output(files, s, path, *encoded, o);
}

// A Spectrum screen as a screen file, a screen tape or a Hobeta file.
bool write_screen_file(ferry::FileSystem& files, const PictureSettings& s, const ByteVector& screen,
                       const std::string& format, Outcome& o) {
  const std::string name = screen_name(s);
  return write_output(files, s, s.output,
                      format == "scr"   ? screen
                      : format == "tap" ? screen_tap_file(screen, name)
                                        : screen_hobeta_file(screen, name),
                      o);
}

// A screen in, a picture or another screen file out.
int convert_screen(ferry::FileSystem& files, const PictureSettings& s, const std::vector<FoundScreen>& screens,
                   const std::string& format, Outcome& o) {
  if (static_cast<std::size_t>(s.screen) > screens.size()) {
    o.fail(s.input, "holds " + std::to_string(screens.size()) + " screen(s), not " + std::to_string(s.screen));
    return 1;
  }
  const FoundScreen& found = screens[static_cast<std::size_t>(s.screen - 1)];
  if (screens.size() > 1 && s.screen == 1)
    o.warn(s.input, "holds " + std::to_string(screens.size()) + " screens; writing the first (--screen N picks another)");
  bool ok;
  if (is_picture_kind(format)) {
    ok = write_render(files, s, found, s.output, format, o);
  } else if (found.layout != ScreenLayout::spectrum) {
    o.fail(s.input, "a hi-res screen has no " + format + " form");
    return 1;
  } else {
    ok = write_screen_file(files, s, found.bytes, format, o);
  }
  return ok ? 0 : 1;
}

// A picture in: fit, convert, and write the screen in the format (and its preview).
int convert_picture_file(ferry::FileSystem& files, const PictureSettings& s, ByteSpan input, const std::string& format,
                         Outcome& o) {
  FitOptions fit;
  if (s.fit) fit.mode = FitMode::fit;
  if (!s.crop.empty()) {
    auto rect = parse_crop(s.crop);
    if (!rect) {
      o.say_line("--crop wants X,Y,W,H with W and H above 0, not " + s.crop);
      return 2;
    }
    fit.mode = FitMode::crop;
    fit.crop = *rect;
  }
  fit.filter = *filter_by_name(s.filter);
  auto picture = load_fitted_picture(input, fit);
  if (!picture) {
    o.fail(s.input, picture_error_text(picture.error()));
    return 1;
  }
  ConversionOptions options;
  options.method = s.method == "classic" ? Method::classic : Method::search;
  options.dither = *dither_by_name(s.dither);
  options.bright = *bright_by_name(s.bright);
  options.mono = s.mono;
  options.palette = render_options(s).palette;
  auto converted = convert_picture(*picture, options);
  if (!converted) {
    o.fail(s.input, conversion_error_text(converted.error()));
    return 1;
  }
  FoundScreen result{"screen", ScreenLayout::spectrum, ByteVector(converted->begin(), converted->end())};
  bool ok = is_picture_kind(format) ? write_render(files, s, result, s.output, format, o)
                                    : write_screen_file(files, s, result.bytes, format, o);
  if (ok && !s.preview.empty()) ok = write_render(files, s, result, s.preview, "png", o);
  return ok ? 0 : 1;
}

}  // namespace

int run_picture_convert(const PictureSettings& s, ByteSpan input, ferry::FileSystem& files, Outcome& o) {
  std::string format = format_of(s);
  if (format.empty()) return usage(o, s.output, "say which kind to write with --to (scr, hobeta, tap, png, bmp, gif)");
  if (sniff_picture(input)) return convert_picture_file(files, s, input, format, o);
  std::vector<FoundScreen> screens = find_screens(input);
  if (screens.empty()) {
    o.fail(s.input, "not a picture of a kind this reads, and holds no screen");
    return 1;
  }
  return convert_screen(files, s, screens, format, o);
}

}  // namespace zx::cli
