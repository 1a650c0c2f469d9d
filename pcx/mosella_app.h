// The picture converter as a whole: the start-up question, the working screen, the main
// key loop and everything its keys start (loading a picture, choosing a fragment, the
// three conversions, the cell colour and contrast editors, saving).
//
// It runs on a display model and reads its keys from a key source, so the same code runs
// in the window and, with a scripted keyboard, in tests. It never prints or exits: when
// the program is to end, run() returns how.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcx/workscreen.h"
#include "platform/display/display.h"
#include "platform/display/keys.h"
#include "platform/file.h"
#include "screens/pcx.h"
#include "screens/pcx_convert.h"

namespace zx::pcx {

// How the program ends: a status, and for the I/O error report its number and the name
// it concerns.
struct Stop {
  int status = 0;
  std::optional<platform::IoError> error;
  std::string name;
};

// Everything that lives from start to quit.
struct Session {
  ZxPicture picture;
  ContrastTable contrast = kInitialContrast;
  PutColour put;
  int cursor_column = 0;
  int cursor_row = 0;
  int fragment_x = 0;
  int fragment_y = 0;
  std::string prefix = "ZX";
  std::uint8_t counter = 0;
  Header header;  // of the last picture loaded; a file that is not loaded leaves it
  Decoder decoder;
  bool grey = false;  // the colour registers were summed to grey for the last picture
};

// What is on the graphics pages while a load shows its text screens: put back when the
// load does not happen, so the working screen and the picture page stay as they were.
struct KeptScreen {
  display::Image pages[display::kPages];
  std::array<std::uint8_t, 16> palette{};
  bool grey = false;
  int colour = 0;
};

// The start-up answer as a save counter: a whole number, optionally signed, with blanks
// around it, taken modulo 256. Nothing when the answer is not a number.
std::optional<std::uint8_t> parse_start_number(const std::string& answer);
// The save prefix from a chosen file name: its first five characters, cut before the last
// dot among them (MOON.PCX gives MOON, A.PCX gives A, picture.pcx gives pictu).
std::string save_prefix(const std::string& name);
// A typed name as the file to load. One ending in ".pcx", in any case, is used as typed;
// one without an extension gets ".pcx", or ".PCX" when only that file exists (exists
// answers for a name); in any other, everything from the first dot of its last path
// component on is replaced by ".pcx".
std::string typed_pcx_name(const std::string& typed, const std::function<bool(const std::string&)>& exists);
// The name of the next save: prefix, "_", the counter with at least two digits, ".$c".
std::string save_name(const std::string& prefix, std::uint8_t counter);

// A key script, the keyboard of a run without a window: every character is the key of
// that character, a line end is Enter, and <Enter>, <Esc>, <Tab>, <Backspace>, <Up>,
// <Down>, <Left>, <Right>, <PgUp>, <PgDn>, <Home>, <End>, <Ins>, <Del> name the other
// keys ("<<" is the character <). Nothing when the script names a key that does not exist.
std::optional<std::vector<display::Key>> parse_key_script(std::string_view script);

class Mosella {
 public:
  // directory is where pictures are looked for and screens saved ("" for the current one).
  Mosella(display::Display& display, display::KeySource& keys, std::string directory = "");

  // The whole program, from the start-up question to its end.
  Stop run();

  Session& session() { return session_; }
  const Session& session() const { return session_; }

 private:
  std::optional<Stop> start_up();
  std::optional<Stop> main_loop();
  std::optional<Stop> load();
  // chosen stays empty when the user went back to the menu.
  std::optional<Stop> choose_file(std::string& chosen);
  // Shows a message on the text screen until a key is pressed (the load goes back to the
  // menu afterwards).
  std::optional<Stop> tell(const std::string& message);
  KeptScreen keep_screen();
  void restore_screen(const KeptScreen& kept);
  std::optional<Stop> ask_mode(const std::string& name, ColourMode& mode);
  std::optional<Stop> draw_file(const std::string& path, ColourMode mode);
  std::optional<Stop> new_fragment();
  std::optional<Stop> save();
  std::optional<Stop> run_conversion(Conversion conversion);
  std::optional<Stop> contrast_editor();
  std::optional<Stop> cell_editor();
  void redraw_working_screen();
  std::string path_of(const std::string& name) const;

  display::Display& display_;
  display::KeySource& keys_;
  std::string directory_;
  Session session_;
};

}  // namespace zx::pcx
