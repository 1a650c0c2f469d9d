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

std::optional<ScreenOutput> format_of(const PictureSettings& s) {
  if (s.format) return s.format;
  std::string ext = lower_extension(s.output);
  if (ext == "$c") return ScreenOutput::hobeta;
  return screen_output_names().find(ext);
}

std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// An option whose value is a name of the table, stored as the table's value in target
// (a value or an optional one). Its help is the heading, then every name with its line of
// help; the check gives CLI11's own message for any other word, before target is set.
template <typename Value, typename Target>
CLI::Option* add_named(CLI::App& app, const std::string& flags, Target& target, NameTable<Value> table,
                       const std::string& heading) {
  std::size_t width = 0;
  for (const auto& row : table.rows()) width = std::max(width, row.name.size());
  std::string help = heading + ":";
  for (const auto& row : table.rows())
    help += "\n  " + std::string(row.name) + std::string(width + 2 - row.name.size(), ' ') + std::string(row.help);
  auto take = [&target, table, flags](const std::string& name) {
    auto value = table.find(name);
    if (!value) throw CLI::ValidationError(flags, name + " is not one of " + joined_names(table.names()));
    target = *value;
  };
  return app.add_option_function<std::string>(flags, take, help)->check(CLI::IsMember(table.names()));
}

// The same for a value that has a default: the heading names it.
template <typename Value>
CLI::Option* add_choice(CLI::App& app, const std::string& flags, Value& target, NameTable<Value> table,
                        const std::string& what) {
  return add_named(app, flags, target, table, what + " (default " + std::string(table.name_of(target)) + ")");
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
    add_named(convert, "--format", s.format, screen_output_names(), "Output kind (default: by the output's extension)");
    convert.add_flag("--force", s.force, "Replace an existing output");
  }
  convert.add_option("--preview", s.preview, "Also write a PNG of the converted screen");
  auto* fit = convert.add_flag_callback("--fit", [&s] { s.fit.mode = FitMode::fit; }, "Show the whole picture, letterboxed");
  auto* fill = convert.add_flag_callback("--fill", [&s] { s.fit.mode = FitMode::fill; },
                                         "Cover the screen and cut off the rest (default)");
  auto* crop = convert.add_option("--crop", s.crop, "Use the rectangle X,Y,W,H of the picture");
  fit->excludes(fill)->excludes(crop);
  fill->excludes(crop);
  add_choice(convert, "--filter", s.fit.filter, filter_names(), "Resampling filter");
  add_choice(convert, "--method", s.conversion.method, method_names(), "Conversion method");
  add_choice(convert, "--dither", s.conversion.dither, dither_names(), "How each cell's two colours are mixed");
  add_choice(convert, "--bright", s.conversion.bright, bright_names(), "Bright per cell");
  convert.add_flag("--mono", s.conversion.mono, "One ink and paper for the whole screen");
  convert.add_option("--name", s.name, "Name in a tape or Hobeta file (default: the input's name)");
  add_choice(convert, "--palette", s.palette, palette_kinds(), "Colours to draw a screen in");
  convert.add_option("--scale", s.scale, "Draw each screen pixel N x N")->check(CLI::Range(1, kMaxScale));
  add_choice(convert, "--flash", s.flash, flash_names(), "Flashing cells");
  convert.add_option("--screen", s.screen, "Which screen of a file that holds several (from 1)")->check(CLI::PositiveNumber);
}

bool is_picture_input(ByteSpan file) { return sniff_picture(file).has_value() || !find_screens(file).empty(); }

int run_picture_convert(const PictureSettings& s, std::ostream& err) {
  std::optional<ScreenOutput> format = format_of(s);
  if (!format)
    return usage(err, s.output + ": say which kind to write with --to (" +
                          joined_names(screen_output_names().names()) + ")");
  ByteVector input;
  if (!read_input(s.input, input)) {
    err << "zxferry: " << s.input << ": cannot read\n";
    return 1;
  }
  RenderOptions render;
  render.palette = palette_of(s.palette);
  render.scale = s.scale;
  render.flash_phase = s.flash == FlashShow::swapped ? 1 : 0;

  auto write_render = [&](const FoundScreen& found, const std::string& path, PictureFormat kind) {
    std::vector<RgbImage> frames{render_found(found, render)};
    if (kind == PictureFormat::gif && s.flash == FlashShow::animated && found.layout == ScreenLayout::spectrum) {
      RenderOptions other = render;
      other.flash_phase = 1 - render.flash_phase;
      frames.push_back(render_found(found, other));
    }
    auto encoded = encode_picture(frames, kind);
    if (!encoded) {
      if (encoded.error() == EncodeError::no_imaging)
        err << "zxferry: " << path << ": " << imaging_load_error() << "\n";
      else
        err << "zxferry: " << path << ": the picture could not be encoded\n";
      return false;
    }
    return write_output(path, *encoded, s.force, s.input, err);
  };
  // A Spectrum screen as the output kind asks: a picture of it, or its bytes in a file.
  const std::string name = s.name.empty() ? base_name(s.input) : s.name;
  auto write_screen = [&](const FoundScreen& screen) {
    if (auto picture = picture_format_of(*format)) return write_render(screen, s.output, *picture);
    ByteVector out = *format == ScreenOutput::scr   ? screen.bytes
                     : *format == ScreenOutput::tap ? screen_tap_file(screen.bytes, name)
                                                    : screen_hobeta_file(screen.bytes, name);
    return write_output(s.output, out, s.force, s.input, err);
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
    if (!picture_format_of(*format) && found.layout != ScreenLayout::spectrum) {
      err << "zxferry: " << s.input << ": a hi-res screen has no " << screen_output_names().name_of(*format)
          << " form\n";
      return 1;
    }
    return write_screen(found) ? 0 : 1;
  }

  // A picture in: fit, convert.
  FitOptions fit = s.fit;
  if (!s.crop.empty()) {
    auto rect = parse_crop(s.crop);
    if (!rect) return usage(err, "--crop wants X,Y,W,H with W and H above 0, not " + s.crop);
    fit.mode = FitMode::crop;
    fit.crop = *rect;
  }
  auto picture = load_fitted_picture(input, fit);
  if (!picture) {
    err << "zxferry: " << s.input << ": " << picture_error_text(picture.error()) << "\n";
    return 1;
  }
  ConversionOptions options = s.conversion;
  options.palette = render.palette;
  auto converted = convert_picture(*picture, options);
  if (!converted) {
    err << "zxferry: " << s.input << ": " << conversion_error_text(converted.error()) << "\n";
    return 1;
  }
  FoundScreen result{"screen", ScreenLayout::spectrum, ByteVector(converted->begin(), converted->end())};
  bool ok = write_screen(result);
  if (ok && !s.preview.empty()) ok = write_render(result, s.preview, PictureFormat::png);
  return ok ? 0 : 1;
}

}  // namespace zx::cli
