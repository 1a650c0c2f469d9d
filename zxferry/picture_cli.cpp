#include "zxferry/picture_cli.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "screens/attribute_fit.h"
#include "screens/auto_pick.h"
#include "screens/flicker.h"
#include "screens/picture_fit.h"
#include "screens/picture_input.h"
#include "screens/screen_files.h"
#include "screens/screen_render.h"
#include "zxferry/names.h"

namespace zx::cli {
namespace {

using namespace zx::screens;

using ferry::Outcome;

std::optional<ScreenOutput> format_of(const PictureSettings& s) {
  if (s.format) return s.format;
  std::string ext = ferry::lower_extension(s.output);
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
// The help of such an option: the heading, then each name with its line of help (the
// table's rows and any more the option takes), in aligned columns.
template <typename Value>
std::string named_help(NameTable<Value> table, const std::string& heading,
                       const std::vector<std::pair<std::string, std::string>>& more = {}) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& row : table.rows()) rows.emplace_back(row.name, row.help);
  rows.insert(rows.end(), more.begin(), more.end());
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string help = heading + ":";
  for (const auto& [name, line] : rows) help += "\n  " + name + std::string(width + 2 - name.size(), ' ') + line;
  return help;
}

template <typename Value, typename Target>
CLI::Option* add_named(CLI::App& app, const std::string& flags, Target& target, NameTable<Value> table,
                       const std::string& heading) {
  const std::string help = named_help(table, heading);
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

// --dither: a name of the dithers' table, or auto (the pick of auto_pick.h).
void add_dither_option(CLI::App& app, PictureSettings& s) {
  const NameTable<Dither> table = dither_names();
  std::vector<std::string> names = table.names();
  names.emplace_back("auto");
  auto take = [&s, table](const std::string& name) {
    s.auto_dither = name == "auto";
    if (!s.auto_dither) s.conversion.dither = *table.find(name);
  };
  app.add_option_function<std::string>(
         "--dither", take,
         named_help(table, "How each cell's two colours are mixed (default " +
                               std::string(table.name_of(s.conversion.dither)) + ")",
                    {{"auto", "adaptive, floyd-steinberg, bayer8 and none tried, the nearest to the picture kept"}}))
      ->check(CLI::IsMember(names));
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
  convert.add_option("--contrast", s.adjust.contrast, "Contrast of the picture's lightness, 0 to 4 (default 1)")
      ->check(CLI::Range(0.0f, kMaxContrast));
  convert.add_option("--brightness", s.adjust.brightness, "Added to the picture's lightness, -1 to 1 (default 0)")
      ->check(CLI::Range(-1.0f, 1.0f));
  convert.add_option("--saturation", s.adjust.saturation, "Colour saturation, 0 (grey) to 4 (default 1)")
      ->check(CLI::Range(0.0f, kMaxSaturation));
  convert.add_option("--gamma", s.adjust.gamma, "Gamma in linear light, 0.1 to 10; above 1 lifts the mid-tones (default 1)")
      ->check(CLI::Range(kMinGamma, kMaxGamma));
  add_choice(convert, "--method", s.conversion.method, method_names(), "Conversion method");
  add_dither_option(convert, s);
  add_choice(convert, "--bright", s.conversion.bright, bright_names(), "Bright per cell");
  add_named(convert, "--cell", s.cell, cell_height_names(),
            "Attribute cells of the converted screen (default 8x8; 8x1 for mlt); taller than 1 row, an mlt repeats "
            "each cell's attribute on its rows");
  convert.add_option("--paper", s.conversion.paper,
                     "Paper colour of every cell, 0 to 7 (0 black, 1 blue, 2 red, 3 magenta, 4 green, 5 cyan, 6 yellow, "
                     "7 white); each cell chooses its ink")
      ->check(CLI::Range(0, 7));
  convert.add_option("--dither-strength", s.conversion.dither_strength,
                     "Share of each pixel's error that error diffusion passes on, 0 to 1 (default 1)")
      ->check(CLI::Range(0.0f, 1.0f));
  convert.add_flag("--serpentine", s.conversion.serpentine, "Error diffusion runs odd rows right to left");
  auto* mono = convert.add_flag("--mono", s.conversion.mono,
                                "One ink and paper for the whole screen (chosen, or given by --ink and --paper)");
  convert.add_option("--ink", s.conversion.ink, "With --mono: the ink colour, 0 to 7")->check(CLI::Range(0, 7))->needs(mono);
  convert.add_option("--name", s.name, "Name in a tape or Hobeta file (default: the input's name)");
  convert.add_flag_callback("--no-loader", [&s] { s.loader = TapeLoader::none; },
                            "Write a screen tape without the BASIC loader that shows it after LOAD \"\"");
  add_choice(convert, "--palette", s.palette, palette_kinds(), "Colours to draw a screen in");
  convert.add_option("--scale", s.scale, "Draw each screen pixel N x N")->check(CLI::Range(1, kMaxScale));
  add_choice(convert, "--flash", s.flash, flash_names(), "Flashing cells");
  convert.add_option("--screen", s.screen, "Which screen of a file that holds several (from 1)")->check(CLI::PositiveNumber);
}

bool is_picture_input(ByteSpan file) { return sniff_picture(file).has_value() || !find_screens(file).empty(); }

namespace {

RenderOptions render_options(const PictureSettings& s) {
  RenderOptions render;
  render.palette = palette_of(s.palette);
  render.scale = s.scale;
  render.flash_phase = s.flash == FlashShow::swapped ? 1 : 0;
  return render;
}

// A screen drawn as a picture of the kind (a flashing GIF in two frames).
bool write_render(ferry::FileSystem& files, const PictureSettings& s, const FoundScreen& found, const std::string& path,
                  PictureFormat kind, Outcome& o) {
  const RenderOptions render = render_options(s);
  std::vector<RgbImage> frames{render_found(found, render)};
  if (kind == PictureFormat::gif && s.flash == FlashShow::animated && found.layout != ScreenLayout::timex_hires) {
    RenderOptions other = render;
    other.flash_phase = 1 - render.flash_phase;
    frames.push_back(render_found(found, other));
  }
  auto encoded = encode_picture(frames, kind);
  if (!encoded) {
    o.fail(path, encoded.error() == EncodeError::no_imaging ? imaging_load_error()
                                                            : std::string("the picture could not be encoded"));
    return false;
  }
  return write_output(files, s, path, *encoded, o);
}

// A Spectrum screen as a screen file, a screen tape or a Hobeta file.
bool write_screen_file(ferry::FileSystem& files, const PictureSettings& s, ByteSpan screen, ScreenOutput format,
                       Outcome& o) {
  const std::string name = screen_name(s);
  return write_output(files, s, s.output,
                      format == ScreenOutput::scr   ? ByteVector(screen.begin(), screen.end())
                      : format == ScreenOutput::tap ? screen_tap_file(screen, name, s.loader)
                                                    : screen_hobeta_file(screen, name),
                      o);
}

// The plain screen a found screen is, for a target built from one; none, with the
// outcome failed, when it is not one: a multicolour screen whose attributes change inside
// an 8 x 8 cell, or two screens shown in turn that show different pictures.
std::optional<ByteVector> plain_screen(const PictureSettings& s, const FoundScreen& screen, ScreenOutput format,
                                       Outcome& o) {
  const std::string target(screen_output_names().name_of(format));
  switch (screen.layout) {
    case ScreenLayout::spectrum: return screen.bytes;
    case ScreenLayout::multicolour:
      if (auto plain = screen_of_multicolour(screen.bytes)) return ByteVector(plain->begin(), plain->end());
      o.fail(s.input, "its attributes change inside 8 x 8 cells (cells of 8x" +
                          std::to_string(rows_of(multicolour_cell_height(screen.bytes))) + "), which the " + target +
                          " form cannot hold; write mlt or a picture");
      return std::nullopt;
    case ScreenLayout::flicker:
      if (auto plain = screen_of_flicker(screen.bytes)) return ByteVector(plain->begin(), plain->end());
      o.fail(s.input, "its two screens show different pictures, which the " + target +
                          " form cannot hold; write img or a picture");
      return std::nullopt;
    case ScreenLayout::timex_hires: break;
  }
  o.fail(s.input, "a hi-res screen has no " + target + " form");
  return std::nullopt;
}

// A screen as the output kind asks: a picture of it, or its bytes in a file. A plain
// screen becomes a multicolour one with each cell's attribute on its 8 rows, or both of
// two screens shown in turn; the other way only a screen that is a plain one goes.
bool write_screen(ferry::FileSystem& files, const PictureSettings& s, const FoundScreen& screen, ScreenOutput format,
                  Outcome& o) {
  if (auto picture = picture_format_of(format)) return write_render(files, s, screen, s.output, *picture, o);
  if ((format == ScreenOutput::mlt && screen.layout == ScreenLayout::multicolour) ||
      (format == ScreenOutput::img && screen.layout == ScreenLayout::flicker))
    return write_output(files, s, s.output, screen.bytes, o);
  auto plain = plain_screen(s, screen, format, o);
  if (!plain) return false;
  if (format == ScreenOutput::mlt) {
    const MulticolourBytes mlt = multicolour_of_screen(*plain);
    return write_output(files, s, s.output, mlt, o);
  }
  if (format == ScreenOutput::img) {
    const FlickerBytes img = flicker_of_screen(*plain);
    return write_output(files, s, s.output, img, o);
  }
  return write_screen_file(files, s, *plain, format, o);
}

// A screen in, a picture or another screen file out.
int convert_screen(ferry::FileSystem& files, const PictureSettings& s, const std::vector<FoundScreen>& screens,
                   ScreenOutput format, Outcome& o) {
  if (static_cast<std::size_t>(s.screen) > screens.size()) {
    o.fail(s.input, "holds " + std::to_string(screens.size()) + " screen(s), not " + std::to_string(s.screen));
    return 1;
  }
  const FoundScreen& found = screens[static_cast<std::size_t>(s.screen - 1)];
  if (screens.size() > 1 && s.screen == 1)
    o.warn(s.input, "holds " + std::to_string(screens.size()) + " screens; writing the first (--screen N picks another)");
  if (!picture_format_of(format) && found.layout == ScreenLayout::timex_hires) {
    o.fail(s.input, "a hi-res screen has no " + std::string(screen_output_names().name_of(format)) + " form");
    return 1;
  }
  return write_screen(files, s, found, format, o) ? 0 : 1;
}

// Why the options cannot make the target: its message and the name it is about.
struct UsageError {
  std::string name, text;
};
std::optional<UsageError> target_usage_error(const PictureSettings& s, ScreenOutput format, CellHeight cell) {
  // The suite's own conversion keeps its choice of colours; a fixed paper is the search's.
  if (s.conversion.method == Method::classic && s.conversion.paper && !s.conversion.mono)
    return UsageError{s.input, "--paper is an option of --method search, not classic"};
  // Cells of fewer than 8 rows: an mlt, or a picture of the screen.
  if (cell != CellHeight::eight) {
    const std::string name(cell_height_names().name_of(cell));
    if (!picture_format_of(format) && format != ScreenOutput::mlt)
      return UsageError{s.output, "cells of " + name + " are written as mlt (or as a picture: png, bmp, gif)"};
    if (s.conversion.mono) return UsageError{s.input, "--mono is one pair for the whole screen, not cells of " + name};
    if (s.conversion.method == Method::classic)
      return UsageError{s.input, "--method classic makes cells of 8x8 only, not " + name};
  }
  // Two screens shown in turn: each cell mixes four colours.
  if (format == ScreenOutput::img) {
    if (s.conversion.mono) return UsageError{s.input, "--mono is one pair for the whole screen; img mixes two screens"};
    if (s.conversion.method == Method::classic)
      return UsageError{s.input, "--method classic makes single screens; img mixes two screens"};
    if (!s.auto_dither && bayer_size(s.conversion.dither) > 0)
      return UsageError{s.input, "--dither " + std::string(dither_names().name_of(s.conversion.dither)) +
                                     " mixes two colours; img mixes four in a cell (use none or a diffusion)"};
  }
  return std::nullopt;
}

// The fitted picture converted as the target and the cells ask: two screens shown in
// turn, a multicolour screen or a plain one; the reason when it cannot be.
Result<FoundScreen, std::string> convert_fitted(const LinearImage& picture, const ConversionOptions& options,
                                                ScreenOutput format, CellHeight cell) {
  if (format == ScreenOutput::img) {
    auto converted = convert_picture_flicker(picture, options);
    if (!converted) return fail(std::string(flicker_error_text(converted.error())));
    return FoundScreen{"two screens shown in turn", ScreenLayout::flicker, ByteVector(converted->begin(), converted->end())};
  }
  if (cell != CellHeight::eight) {
    auto converted = convert_picture_multicolour(picture, options, cell);
    if (!converted) return fail(std::string(multicolour_error_text(converted.error())));
    return FoundScreen{"multicolour screen", ScreenLayout::multicolour, ByteVector(converted->begin(), converted->end())};
  }
  auto converted = convert_picture(picture, options);
  if (!converted) return fail(std::string(conversion_error_text(converted.error())));
  return FoundScreen{"screen", ScreenLayout::spectrum, ByteVector(converted->begin(), converted->end())};
}

// --dither auto: each candidate that the target takes (img has no ordered dither) is
// converted and drawn, and the screen nearest the picture is kept.
Result<FoundScreen, std::string> convert_picked(const LinearImage& picture, const ConversionOptions& options,
                                                ScreenOutput format, CellHeight cell, Outcome& o,
                                                const std::string& input) {
  std::vector<std::pair<Dither, FoundScreen>> tried;
  auto draw = [&](Dither dither) -> std::optional<LinearImage> {
    if (format == ScreenOutput::img && bayer_size(dither) > 0) return std::nullopt;
    ConversionOptions with = options;
    with.dither = dither;
    auto screen = convert_fitted(picture, with, format, cell);
    if (!screen) return std::nullopt;
    RenderOptions render;
    render.palette = options.palette;
    LinearImage shown = linear_of_render(render_found(*screen, render));
    tried.emplace_back(dither, std::move(*screen));
    return shown;
  };
  auto picked = pick_dither(picture, auto_dither_candidates(), draw);
  if (!picked) return convert_fitted(picture, options, format, cell);
  o.say(input, "--dither auto chose " + std::string(dither_names().name_of(picked->dither)));
  for (auto& [dither, screen] : tried)
    if (dither == picked->dither) return std::move(screen);
  return convert_fitted(picture, options, format, cell);
}

// A picture in: fit, convert, and write the screen in the format (and its preview).
int convert_picture_file(ferry::FileSystem& files, const PictureSettings& s, ByteSpan input, ScreenOutput format,
                         Outcome& o) {
  const CellHeight cell = s.cell.value_or(format == ScreenOutput::mlt ? CellHeight::one : CellHeight::eight);
  if (auto error = target_usage_error(s, format, cell)) return usage(o, error->name, error->text);
  FitOptions fit = s.fit;
  if (!s.crop.empty()) {
    auto rect = parse_crop(s.crop);
    if (!rect) {
      o.say_line("--crop wants X,Y,W,H with W and H above 0, not " + s.crop);
      return 2;
    }
    fit.mode = FitMode::crop;
    fit.crop = *rect;
  }
  if (const std::size_t missing = bmp_missing_bytes(input); missing > 0) {
    o.warn(s.input, bmp_missing_text(missing));
    if (s.strict) {
      o.mark_failed();
      return 1;
    }
  }
  auto picture = load_fitted_picture(input, fit);
  if (!picture) {
    o.fail(s.input, picture_error_text(picture.error()));
    return 1;
  }
  adjust_picture(*picture, s.adjust);
  ConversionOptions options = s.conversion;
  options.palette = render_options(s).palette;
  auto result = s.auto_dither ? convert_picked(*picture, options, format, cell, o, s.input)
                              : convert_fitted(*picture, options, format, cell);
  if (!result) {
    o.fail(s.input, result.error());
    return 1;
  }
  bool ok = write_screen(files, s, *result, format, o);
  if (ok && !s.preview.empty()) ok = write_render(files, s, *result, s.preview, PictureFormat::png, o);
  return ok ? 0 : 1;
}

}  // namespace

int run_picture_convert(const PictureSettings& s, ByteSpan input, ferry::FileSystem& files, Outcome& o) {
  std::optional<ScreenOutput> format = format_of(s);
  if (!format)
    return usage(o, s.output, "say which kind to write with --to (" + joined_names(screen_output_names().names()) + ")");
  if (sniff_picture(input)) return convert_picture_file(files, s, input, *format, o);
  std::vector<FoundScreen> screens = find_screens(input);
  if (screens.empty()) {
    o.fail(s.input, "not a picture of a kind this reads, and holds no screen");
    return 1;
  }
  return convert_screen(files, s, screens, *format, o);
}

}  // namespace zx::cli
