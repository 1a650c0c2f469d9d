// Where the graphics program's keys come from: the window's keyboard, or a script in
// tests. Keys are DOS keys (console.h): a character, or an extended key by its scan code.
// A source that can give no more keys (the window was closed, the script has run out)
// answers every read with end_of_input.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace zx::display {

using console::Key;

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for the next key.
  virtual Key read_key() = 0;
  // True when a key can be read at once; long operations poll this to let Esc stop them.
  virtual bool key_waiting() = 0;
};

// The code a DOS program compared a key by: its character, or the scan code of an
// extended key. So the letter H (72) and the Up key (scan code 72) give the same code.
inline int key_code(const Key& key) { return key.ascii != 0 ? key.ascii : key.scan; }
inline Key char_key(char c) { return Key{static_cast<unsigned char>(c), 0, false}; }
inline Key scan_key(int scan) { return Key{0, scan, false}; }

constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kTab = 9;
constexpr int kBackspace = 8;

// A scripted keyboard. Each key is either typed when the program waits for it (read by
// read_key), or typed ahead while the program is busy: such a key makes key_waiting()
// true once the program has polled a given number of times without seeing it.
class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;

  // A key read by the next read_key().
  ScriptedKeys& key(Key k);
  ScriptedKeys& key(char c) { return key(char_key(c)); }
  ScriptedKeys& scan(int code) { return key(scan_key(code)); }
  // Every character of the text as a key, then Enter when enter is true.
  ScriptedKeys& type(std::string_view text, bool enter = true);
  // A key that arrives while the program is busy, after it has polled `polls` times.
  ScriptedKeys& typed_ahead(Key k, int polls = 0);
  ScriptedKeys& typed_ahead(char c, int polls = 0) { return typed_ahead(char_key(c), polls); }

  Key read_key() override;
  bool key_waiting() override;

  bool exhausted() const { return script_.empty(); }
  std::size_t remaining() const { return script_.size(); }
  int polls() const { return polls_; }

 private:
  struct Entry {
    Key key;
    bool ahead = false;
    int polls_before = 0;
  };
  std::deque<Entry> script_;
  int polls_ = 0;
};

// Reads a line on the text screen the way DOS did: characters echo at the cursor,
// Backspace takes the last one back, Esc drops the whole line, Enter ends it (the cursor
// moves to the next line). At most 127 characters are taken, as DOS's line buffer held.
// Nothing when no key can come any more.
std::optional<std::string> read_text_line(class Display& display, KeySource& keys);

}  // namespace zx::display
