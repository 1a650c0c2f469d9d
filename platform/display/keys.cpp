#include "platform/display/keys.h"

#include "platform/display/display.h"

namespace zx::display {

ScriptedKeys& ScriptedKeys::key(Key k) {
  script_.push_back(Entry{k, false, 0});
  return *this;
}

ScriptedKeys& ScriptedKeys::type(std::string_view text, bool enter) {
  for (char c : text) key(c);
  if (enter) key(char_key('\r'));
  return *this;
}

ScriptedKeys& ScriptedKeys::typed_ahead(Key k, int polls) {
  script_.push_back(Entry{k, true, polls});
  return *this;
}

Key ScriptedKeys::read_key() {
  if (script_.empty()) return Key{0, 0, true};
  Key k = script_.front().key;
  script_.pop_front();
  return k;
}

bool ScriptedKeys::key_waiting() {
  ++polls_;
  if (script_.empty() || !script_.front().ahead) return false;
  Entry& next = script_.front();
  if (next.polls_before > 0) {
    --next.polls_before;
    return false;
  }
  return true;
}

std::optional<std::string> read_text_line(Display& display, KeySource& keys) {
  constexpr std::size_t kLineMax = 127;
  std::string line;
  for (;;) {
    Key k = keys.read_key();
    if (k.end_of_input) return std::nullopt;
    if (k.ascii == kEnter) {
      display.write_text("\n");
      return line;
    }
    if (k.ascii == kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        display.write_text("\b \b");
      }
      continue;
    }
    if (k.ascii == kEscape) {
      while (!line.empty()) {
        line.pop_back();
        display.write_text("\b \b");
      }
      continue;
    }
    if (k.ascii >= 0x20 && k.ascii < 0x7F && line.size() < kLineMax) {
      line.push_back(static_cast<char>(k.ascii));
      display.write_text(std::string(1, static_cast<char>(k.ascii)));
    }
  }
}

}  // namespace zx::display
