// What the screen viewer shows and how it answers keys, without a window: the screens of
// one file, the current one, the palette, the flash phase. The SDL program draws frame()
// and feeds keys; tests feed keys and read frames directly.
//
// Keys: Right, Down, PgDn, Space or n  next screen      Left, Up, PgUp or p  previous
//       c  next palette                                 s  save the shown screen as PNG
//       Esc or q  quit
#pragma once

#include <string>
#include <vector>

#include "common/bytes.h"
#include "screens/screen_files.h"
#include "screens/screen_render.h"

namespace zx::view {

enum class ViewKey { next, previous, palette, save, quit, none };

// A key by its SDL-independent name: a character, or one of "right", "left", "up",
// "down", "pgup", "pgdn", "escape".
ViewKey view_key(const std::string& name);

class Viewer {
 public:
  // The screens of the file; empty when it holds none.
  Viewer(std::vector<screens::FoundScreen> screens, std::string save_prefix);

  bool empty() const { return screens_.empty(); }
  std::size_t count() const { return screens_.size(); }
  std::size_t index() const { return index_; }
  const std::string& palette_name() const;
  // "2/5 block 3 "name" - emulator" for the title bar.
  std::string title() const;

  // Flash phases swap every 320 ms (16 frames at 50 Hz): the caller passes the time.
  void set_time_ms(std::uint64_t ms) { phase_ = static_cast<int>((ms / 320) % 2); }
  int flash_phase() const { return phase_; }

  // Acts on a key; false once it was quit. A save writes PREFIX_N.png (N the screen's
  // number; PREFIX_N-2.png and on when that exists) and records its name or the failure in last_message().
  bool press(ViewKey key);
  const std::string& last_message() const { return message_; }

  screens::RgbImage frame() const;

 private:
  std::vector<screens::FoundScreen> screens_;
  std::string prefix_;
  std::size_t index_ = 0;
  std::size_t palette_ = 0;
  int phase_ = 0;
  std::string message_;
};

}  // namespace zx::view
