#include "pcx/mosella_app.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/dirsearch.h"
#include "platform/io_error.h"
#include "platform/names.h"
#include "screens/screen.h"

namespace zx::pcx {

namespace {

using display::Key;
using display::key_code;
using display::kEnter;
using display::kEscape;
using display::kTab;

// The extended keys mosella moves by. key_code gives a letter the code of the extended
// key with that scan code (Up is also the letter H, Del the letter S), as DOS compared them.
constexpr int kHome = console::kScanHome;
constexpr int kUp = console::kScanUp;
constexpr int kPgUp = console::kScanPgUp;
constexpr int kLeft = console::kScanLeft;
constexpr int kRight = console::kScanRight;
constexpr int kEnd = console::kScanEnd;
constexpr int kDown = console::kScanDown;
constexpr int kPgDn = console::kScanPgDn;
constexpr int kIns = console::kScanIns;
constexpr int kDel = console::kScanDel;

constexpr std::size_t kMaxListed = 100;
constexpr int kListColumn = 11;
constexpr int kListRow = 3;
constexpr int kListLines = 16;
constexpr int kPromptRow = 23;

constexpr int kLightGrey = 7;
constexpr int kWhite = 15;

// The program ends like its quit key when no key can come any more (the window closed).
Stop quit() { return Stop{}; }

Stop io_stop(const platform::IoError& error, const std::string& name) {
  Stop stop;
  stop.status = error.code;
  stop.error = error;
  stop.name = name;
  return stop;
}

}  // namespace

std::optional<std::uint8_t> parse_start_number(const std::string& answer) {
  std::size_t i = 0;
  auto blank = [&](std::size_t k) { return answer[k] == ' ' || answer[k] == '\t'; };
  while (i < answer.size() && blank(i)) ++i;
  bool negative = false;
  if (i < answer.size() && (answer[i] == '+' || answer[i] == '-')) negative = answer[i++] == '-';
  unsigned value = 0;
  std::size_t digits = 0;
  for (; i < answer.size() && std::isdigit(static_cast<unsigned char>(answer[i])); ++i, ++digits) {
    value = (value * 10 + static_cast<unsigned>(answer[i] - '0')) % 256;
  }
  while (i < answer.size() && blank(i)) ++i;
  if (digits == 0 || i != answer.size()) return std::nullopt;
  if (negative) value = (256 - value) % 256;
  return static_cast<std::uint8_t>(value);
}

std::string save_prefix(const std::string& name) {
  std::string base = platform::last_component(name);
  std::size_t p = 5;
  for (std::size_t pos = 1; pos <= 5 && pos <= base.size(); ++pos) {
    if (base[pos - 1] == '.') p = pos - 1;
  }
  return base.substr(0, std::min(p, base.size()));
}

std::string typed_pcx_name(const std::string& typed, const std::function<bool(const std::string&)>& exists) {
  if (auto named = platform::with_default_extension(typed, "pcx", platform::NameUse::read, exists)) return *named;
  std::size_t slash = typed.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = typed.find('.', base);
  return typed.substr(0, dot) + ".pcx";
}

std::string save_name(const std::string& prefix, std::uint8_t counter) {
  std::string number = std::to_string(counter);
  if (counter < 10) number = "0" + number;
  return prefix + "_" + number + ".$c";
}

std::optional<std::vector<display::Key>> parse_key_script(std::string_view script) {
  struct Named {
    std::string_view name;
    Key key;
  };
  static const Named kNamed[] = {
      {"Enter", display::char_key('\r')}, {"Esc", display::char_key('\x1b')}, {"Tab", display::char_key('\t')},
      {"Backspace", display::char_key('\b')}, {"Up", display::scan_key(kUp)},   {"Down", display::scan_key(kDown)},
      {"Left", display::scan_key(kLeft)},  {"Right", display::scan_key(kRight)}, {"PgUp", display::scan_key(kPgUp)},
      {"PgDn", display::scan_key(kPgDn)},  {"Home", display::scan_key(kHome)},   {"End", display::scan_key(kEnd)},
      {"Ins", display::scan_key(kIns)},    {"Del", display::scan_key(kDel)},
  };
  std::vector<Key> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '\n') {
      keys.push_back(display::char_key('\r'));
    } else if (c == '<' && i + 1 < script.size() && script[i + 1] == '<') {
      keys.push_back(display::char_key('<'));
      ++i;
    } else if (c == '<') {
      const std::size_t close = script.find('>', i);
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view name = script.substr(i + 1, close - i - 1);
      const Named* found = nullptr;
      for (const Named& n : kNamed) {
        if (n.name == name) found = &n;
      }
      if (!found) return std::nullopt;
      keys.push_back(found->key);
      i = close;
    } else {
      keys.push_back(display::char_key(c));
    }
  }
  return keys;
}

Mosella::Mosella(display::Display& display, display::KeySource& keys, std::string directory)
    : display_(display), keys_(keys), directory_(std::move(directory)) {}

std::string Mosella::path_of(const std::string& name) const {
  if (directory_.empty() || (!name.empty() && name[0] == '/')) return name;
  return platform::join_directory(directory_.back() == '/' ? directory_ : directory_ + "/", name);
}

Stop Mosella::run() {
  if (auto stop = start_up()) return *stop;
  display_.set_graphics_mode();
  for (CellColour& c : session_.picture.cells) {
    c = CellColour{};
    apply_put_colour(session_.put, c);
  }
  redraw_working_screen();
  if (auto stop = main_loop()) return *stop;
  return quit();
}

std::optional<Stop> Mosella::start_up() {
  display_.set_text_mode();
  display_.clear_text();
  display_.write_text("Start num of *.$c files: ");
  std::optional<std::string> answer = display::read_text_line(display_, keys_);
  if (!answer) return quit();
  // Enter alone takes the first number, 0.
  if (answer->find_first_not_of(" \t") == std::string::npos) {
    session_.counter = 0;
    return std::nullopt;
  }
  std::optional<std::uint8_t> number = parse_start_number(*answer);
  if (!number) return io_stop(platform::IoError{platform::kInvalidNumber, 0}, *answer);
  session_.counter = *number;
  return std::nullopt;
}

void Mosella::redraw_working_screen() { draw_working_screen(display_, session_.contrast, session_.put); }

std::optional<Stop> Mosella::main_loop() {
  for (;;) {
    Key k = keys_.read_key();
    if (k.end_of_input) break;
    std::optional<Stop> stop;
    switch (k.ascii) {
      case '1': stop = load(); break;
      case '2': stop = new_fragment(); break;
      case '3': stop = save(); break;
      case '4': stop = run_conversion(Conversion::black_white); break;
      case '5': stop = run_conversion(Conversion::colour); break;
      case '6': stop = cell_editor(); break;
      case '7': stop = contrast_editor(); break;
      case '8': stop = run_conversion(Conversion::automatic); break;
      case '0': display_.set_text_mode(); return quit();
      default: break;  // every other key, 9 included, does nothing
    }
    if (stop) return stop;
  }
  display_.set_text_mode();
  return quit();
}

// ---- loading ----

namespace {

// A line of the text screen emptied, up to the last column (writing the last column
// would move the cursor on and might scroll the screen).
void clear_row(display::Display& display, int row) {
  display.move_cursor(1, row);
  display.write_text(std::string(display::kTextColumns - 1, ' '));
  display.move_cursor(1, row);
}

std::string cannot_open(const std::string& name, const platform::IoError& error) {
  return "Cannot open " + name + ": " + std::string(platform::io_error_text(error.code));
}

// Text broken into lines at spaces, none longer than the last column but one: each line
// of the message starts on a row of its own.
std::string word_wrapped(const std::string& text) {
  constexpr std::size_t kWidth = display::kTextColumns - 1;
  std::string out;
  std::size_t line_start = 0;
  std::size_t last_space = std::string::npos;
  for (char c : text) {
    out += c;
    if (c == '\n') {
      line_start = out.size();
      last_space = std::string::npos;
      continue;
    }
    if (c == ' ') last_space = out.size() - 1;
    if (out.size() - line_start > kWidth && last_space != std::string::npos) {
      out[last_space] = '\n';
      line_start = last_space + 1;
      last_space = std::string::npos;
    }
  }
  return out;
}

}  // namespace

KeptScreen Mosella::keep_screen() {
  KeptScreen kept;
  const int active = display_.active_page();
  for (int page = 0; page < display::kPages; ++page) {
    display_.set_active_page(page);
    kept.pages[page] = display_.get_image(0, 0, display::kWidth - 1, display::kHeight - 1);
  }
  display_.set_active_page(active);
  for (int i = 0; i < 16; ++i) kept.palette[static_cast<std::size_t>(i)] = display_.palette(i);
  kept.grey = session_.grey;
  kept.colour = display_.color();
  return kept;
}

void Mosella::restore_screen(const KeptScreen& kept) {
  display_.set_graphics_mode();
  display_.set_all_palette(kept.palette);
  if (kept.grey) display_.sum_to_grey(0, 64);
  for (int page = 0; page < display::kPages; ++page) {
    display_.set_active_page(page);
    display_.put_image(0, 0, kept.pages[page]);
  }
  display_.set_active_page(1);
  display_.set_visible_page(1);
  display_.set_color(kept.colour);
}

std::optional<Stop> Mosella::tell(const std::string& message) {
  display_.write_text(word_wrapped(message) + "\n\nPress any key to return to the menu.");
  if (keys_.read_key().end_of_input) return quit();
  return std::nullopt;
}

std::optional<Stop> Mosella::choose_file(std::string& chosen) {
  chosen.clear();
  display_.set_text_mode();
  display_.set_text_color(kLightGrey);
  display_.set_text_background(0);
  display_.clear_text();
  auto found = platform::find_files(path_of("*.pcx"), platform::EntryKinds::regular_files);
  if (!found.ok()) return tell(cannot_open(directory_.empty() ? "." : directory_, found.error()));
  if (found->empty()) return tell("Здесь нема файлов *.pcx");
  std::vector<std::string> names;
  for (const platform::DirEntry& e : *found) {
    if (names.size() == kMaxListed) break;
    names.push_back(e.name);
  }
  const int last = static_cast<int>(names.size()) - 1;  // index of the last name
  int top = 0;                                          // the name on the first line shown
  int selected = 0;                                     // the highlighted name
  for (;;) {
    for (int i = 0; i <= std::min(last, kListLines - 1); ++i) {
      display_.move_cursor(kListColumn, kListRow + i);
      display_.set_text_color(top + i == selected ? kWhite : kLightGrey);
      display_.write_text(names[static_cast<std::size_t>(top + i)] + "       ");
    }
    display_.set_text_color(kLightGrey);
    Key k = keys_.read_key();
    if (k.end_of_input) return quit();
    int code = key_code(k);
    if (code == kUp) {
      if (selected > top) {
        --selected;
      } else if (top > 0) {
        --top;
        selected = top;
      }
    } else if (code == kDown) {
      if (selected < top + kListLines - 1 && selected < last) {
        ++selected;
      } else if (top < last - (kListLines - 1)) {
        ++top;
        ++selected;
      }
    } else if (code == kTab) {
      clear_row(display_, kPromptRow);
      clear_row(display_, kPromptRow + 1);
      display_.move_cursor(1, kPromptRow);
      display_.write_text("File name : ");
      std::optional<std::string> typed = display::read_text_line(display_, keys_);
      if (!typed) return quit();
      if (typed->empty()) continue;
      const std::string name =
          typed_pcx_name(*typed, [this](const std::string& candidate) { return platform::exists(path_of(candidate)); });
      // A mistyped name is said below the prompt, and the list goes on.
      if (auto opened = platform::File::open_read(path_of(name)); !opened.ok()) {
        clear_row(display_, kPromptRow + 1);
        display_.write_text(cannot_open(name, opened.error()));
        continue;
      }
      chosen = name;
      return std::nullopt;
    } else if (code == kEnter) {
      chosen = names[static_cast<std::size_t>(selected)];
      return std::nullopt;
    } else if (code == kEscape) {
      return std::nullopt;  // back to the menu
    }
  }
}

std::optional<Stop> Mosella::ask_mode(const std::string& name, ColourMode& mode) {
  display_.clear_text();
  for (;;) {
    display_.write_text("Read " + name + " like Color, Black/white, High contrast ?\n");
    Key k = keys_.read_key();
    if (k.end_of_input) return quit();
    switch (std::toupper(k.ascii)) {
      case 'C': mode = ColourMode::colour; return std::nullopt;
      case 'B': mode = ColourMode::black_white; return std::nullopt;
      case 'H': mode = ColourMode::high_contrast; return std::nullopt;
      default: break;
    }
  }
}

// A load that does not happen (the user went back, the file cannot be read or is of a
// kind that is not drawn) says why on the text screen, then puts the working screen back
// as it was: the picture, the fragment, the ZX window, the save prefix all stay.
std::optional<Stop> Mosella::load() {
  const KeptScreen kept = keep_screen();
  auto back = [&](std::optional<Stop> stop) -> std::optional<Stop> {
    if (stop) return stop;
    restore_screen(kept);
    return std::nullopt;
  };
  std::string name;
  if (auto stop = choose_file(name)) return stop;
  if (name.empty()) return back(std::nullopt);
  const std::string path = path_of(name);
  // The picture is read twice over: its pixel data in 512-byte blocks, and the palette
  // at its end.
  auto stream = platform::File::open_read(path);
  if (!stream.ok()) return back(tell(cannot_open(name, stream.error())));
  auto palette_file = platform::File::open_read(path);
  if (!palette_file.ok()) return back(tell(cannot_open(name, palette_file.error())));
  const platform::ReadSome blocks = platform::read_some_from(*stream);
  Header header;
  if (!session_.decoder.start(blocks, header)) {
    // Too short for a first block: nothing of it can be drawn.
    display_.clear_text();
    return back(tell("\nError opening file !"));
  }
  const PictureType type = picture_type(header);
  if (type == PictureType::none) {
    display_.clear_text();
    return back(tell(name + ": " + describe_unreadable(header) + "; mosella reads " + kReadablePictures));
  }

  ColourMode mode = ColourMode::colour;
  if (auto stop = ask_mode(name, mode)) return stop;
  std::optional<Mapping> mapping;
  if (type == PictureType::colours256) {
    ByteVector palette(kPaletteSize);
    auto size = palette_file->size();
    std::optional<platform::IoError> failed;
    if (!size.ok()) {
      failed = size.error();
    } else if (*size < kPaletteSize) {
      failed = platform::IoError{platform::kReadPastEnd, 0};  // no room for a palette
    } else if (auto at = palette_file->seek(static_cast<std::int64_t>(*size - kPaletteSize)); !at.ok()) {
      failed = at.error();
    } else if (auto read = palette_file->read_exact(palette); !read.ok()) {
      failed = read.error();
    }
    if (failed) {
      return back(tell("Cannot read the palette of " + name + ": " + std::string(platform::io_error_text(failed->code))));
    }
    mapping = build_mapping(palette, mode);
  }

  session_.header = header;
  session_.prefix = save_prefix(name);
  display_.set_graphics_mode();
  display_.set_all_palette(screens::kDisplayEga);
  display_.set_active_page(0);
  display_.set_visible_page(0);
  session_.grey = mapping && mode != ColourMode::colour;
  if (session_.grey) display_.sum_to_grey(0, 64);
  draw_picture(display_, session_.header, session_.decoder, blocks, mapping ? &*mapping : nullptr, &keys_);
  stream->close();
  palette_file->close();
  redraw_working_screen();
  return std::nullopt;
}

// ---- fragment ----

std::optional<Stop> Mosella::new_fragment() {
  display_.set_active_page(0);
  display_.set_visible_page(0);
  display_.set_write_mode(display::WriteMode::exclusive_or);
  display_.set_color(15);
  int& x = session_.fragment_x;
  int& y = session_.fragment_y;
  for (;;) {
    display_.rectangle(x, y, x + 255, y + 191);
    Key k = keys_.read_key();
    display_.rectangle(x, y, x + 255, y + 191);
    if (k.end_of_input) {
      display_.set_write_mode(display::WriteMode::copy);
      return quit();
    }
    switch (key_code(k)) {
      case kUp: if (y > 0) y -= 1; break;
      case kPgUp: if (y >= 8) y -= 8; break;
      case kDown: if (y < 157) y += 1; break;
      case kPgDn: if (y < 147) y += 8; break;
      case kLeft: if (x > 0) x -= 1; break;
      case kDel: if (x > 7) x -= 8; break;
      case kRight: if (x < 383) x += 1; break;
      case kEnd: if (x < 373) x += 8; break;
      case kEnter: {
        display_.set_write_mode(display::WriteMode::copy);
        display::Image fragment = display_.get_image(x, y, x + 255, y + 191);
        display_.set_active_page(1);
        display_.set_visible_page(1);
        display_.put_image(kSourceX, kSourceY, fragment);
        return std::nullopt;
      }
      case kEscape:
        display_.set_write_mode(display::WriteMode::copy);
        display_.set_active_page(1);
        display_.set_visible_page(1);
        return std::nullopt;
      default: break;
    }
  }
}

// ---- saving ----

std::optional<Stop> Mosella::save() {
  const std::string name = save_name(session_.prefix, session_.counter);
  show_status(display_, "Saving " + name);
  ByteVector image = session_.picture.screen_image();
  auto written = platform::write_whole_file(path_of(name), image);
  if (!written.ok()) return io_stop(written.error(), name);
  ++session_.counter;  // 255 is followed by 0
  show_status(display_, "Ready");
  return std::nullopt;
}

// ---- conversions and the editors ----

std::optional<Stop> Mosella::run_conversion(Conversion conversion) {
  show_status(display_, conversion_status(conversion));
  convert(display_, keys_, session_.picture, session_.contrast, conversion, session_.put.bright);
  show_status(display_, "Ready");
  return std::nullopt;
}

std::optional<Stop> Mosella::contrast_editor() {
  show_status(display_, "Set Contrast    ←→choose pattern  ↕change contrast  ESC-exit");
  ContrastTable& contrast = session_.contrast;
  int level = 0;
  auto mark = [&] {
    display_.bar(270, 259, 590, 261);
    display_.circle(277 + 20 * level, 260, 1);
  };
  mark();
  for (;;) {
    Key k = keys_.read_key();
    if (k.end_of_input) return quit();
    auto& pattern = contrast[static_cast<std::size_t>(level)];
    switch (key_code(k)) {
      case kUp:
        pattern = (pattern + 1) % 17;
        draw_contrast_swatch(display_, contrast, level);
        break;
      case kDown:
        pattern = (pattern + 16) % 17;
        draw_contrast_swatch(display_, contrast, level);
        break;
      case kLeft:
        level = (level + 15) % 16;
        mark();
        break;
      case kRight:
        level = (level + 1) % 16;
        mark();
        break;
      case 'R':
      case 'r':
        contrast = reset_contrast();
        for (int a = 0; a < 16; ++a) draw_contrast_swatch(display_, contrast, a);
        break;
      case kEscape:
        show_status(display_, "Ready");
        return std::nullopt;
      default: break;
    }
  }
}

std::optional<Stop> Mosella::cell_editor() {
  show_status(display_, "Set Attributes    ↑↓→←Move  ◄┘set colors  Whole screen  Standardt");
  Session& s = session_;
  for (;;) {
    const int x = kZxX + 8 * s.cursor_column;
    const int y = kZxY + 8 * s.cursor_row;
    display::Image under = display_.get_image(x, y, x + 7, y + 7);
    const CellColour& here = s.picture.cell(s.cursor_column, s.cursor_row);
    display_.set_color(paper_index(here));
    display_.rectangle(x, y, x + 7, y + 7);
    display_.rectangle(x + 1, y + 1, x + 6, y + 6);
    display_.set_color(ink_index(here));
    display_.rectangle(x + 2, y + 2, x + 5, y + 5);
    display_.rectangle(x + 3, y + 3, x + 4, y + 4);
    display_.set_color(kFrameColour);

    Key k = keys_.read_key();
    display_.put_image(x, y, under);
    if (k.end_of_input) return quit();
    switch (key_code(k)) {
      case kUp: s.cursor_row = (s.cursor_row + 23) % 24; break;
      case kDown: s.cursor_row = (s.cursor_row + 1) % 24; break;
      case kLeft: s.cursor_column = (s.cursor_column + 31) % 32; break;
      case kRight: s.cursor_column = (s.cursor_column + 1) % 32; break;
      case 'i':
      case 'I':  // PgUp has the same code
        draw_ink_frame(display_, s.put.ink, 0);
        s.put.ink = (s.put.ink + 1) % 9;
        draw_ink_frame(display_, s.put.ink, kFrameColour);
        break;
      case 'p':  // upper-case P is Down
        draw_paper_frame(display_, s.put.paper, 0);
        s.put.paper = (s.put.paper + 1) % 9;
        draw_paper_frame(display_, s.put.paper, kFrameColour);
        break;
      case 'b':
      case 'B':
        draw_bright_frame(display_, s.put.bright, 0);
        s.put.bright = (s.put.bright + 1) % 3;
        draw_bright_frame(display_, s.put.bright, kFrameColour);
        break;
      case 's':
      case 'S':  // Del has the same code
        draw_choice_frames(display_, s.put, 0);
        s.put = PutColour{};
        draw_choice_frames(display_, s.put, kFrameColour);
        break;
      case 'w':
      case 'W':
        for (CellColour& c : s.picture.cells) apply_put_colour(s.put, c);
        break;
      case 'r':
      case 'R':  // Ins (scan code 82) has the same code
        redraw_zx_window(display_, keys_, s.picture);
        break;
      case kEnter:
        apply_put_colour(s.put, s.picture.cell(s.cursor_column, s.cursor_row));
        redraw_cell(display_, s.picture, s.cursor_column, s.cursor_row);
        break;
      case kEscape:
        show_status(display_, "Ready");
        return std::nullopt;
      default: break;
    }
  }
}

}  // namespace zx::pcx
