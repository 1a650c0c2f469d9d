/*
 * Checks key codes, the scripted key source and the line editor built on them. Scripted keys are
 * queued first and then taken by polling or reading, and read_text_line() echoes what it reads on
 * a Display.
 */
#include "platform/display/keys.h"

#include <gtest/gtest.h>

#include "platform/display/display.h"

namespace zx::display {
namespace {

// Extended keys carry a scan code in place of a character, and key_code() puts both in one number
// range: scan code 72 and the letter H, also 72, compare equal.
TEST(KeyCodes, ExtendedKeysCompareByScanCodeLikeTheirLetters) {
  EXPECT_EQ(key_code(scan_key(72)), 'H');
  EXPECT_EQ(key_code(char_key('H')), 72);
  EXPECT_EQ(key_code(char_key('\r')), kEnter);
}

TEST(ScriptedKeys, WaitedForKeysAreNotSeenByPolling) {
  ScriptedKeys keys;
  // The Escape becomes visible to polling after two unsuccessful polls. The keys 1 and 2 are found
  // by reading alone.
  keys.key('1').typed_ahead(char_key(27), 2).key('2');
  EXPECT_FALSE(keys.key_waiting());
  EXPECT_EQ(keys.read_key().ascii, '1');
  EXPECT_FALSE(keys.key_waiting());  // the typed-ahead key comes after two polls
  EXPECT_FALSE(keys.key_waiting());
  EXPECT_TRUE(keys.key_waiting());
  EXPECT_EQ(keys.read_key().ascii, 27);
  EXPECT_EQ(keys.read_key().ascii, '2');
  EXPECT_TRUE(keys.read_key().end_of_input);
  EXPECT_TRUE(keys.read_key().end_of_input);
  // The end of the script is not reported as a waiting key, though each read returns it.
  EXPECT_FALSE(keys.key_waiting());
}

TEST(LineInput, EchoesAndEditsOnTheTextScreen) {
  struct Row {
    const char* name;
    std::vector<Key> keys;
    std::optional<std::string> line;
    std::string shown;
  } rows[] = {
      {"plain", {char_key('a'), char_key('b'), char_key('\r')}, "ab", "ab"},
      {"backspace takes the last character back",
       {char_key('a'), char_key('b'), char_key(8), char_key('c'), char_key('\r')}, "ac", "ac"},
      {"backspace on an empty line does nothing", {char_key(8), char_key('x'), char_key('\r')}, "x", "x"},
      {"escape drops the line", {char_key('a'), char_key('b'), char_key(27), char_key('z'), char_key('\r')}, "z", "z"},
      {"extended keys are not characters", {scan_key(72), char_key('q'), char_key('\r')}, "q", "q"},
      {"empty line", {char_key('\r')}, "", ""},
      {"no more keys", {char_key('a')}, std::nullopt, "a"},
  };
  // A new Display for each row puts the prompt on row 1, so Enter must leave the cursor on row 2.
  for (const Row& r : rows) {
    Display d;
    d.write_text("> ");
    ScriptedKeys keys;
    for (const Key& k : r.keys) keys.key(k);
    // Running out of keys before Enter gives no line at all, which differs from the empty line
    // that Enter alone gives.
    EXPECT_EQ(read_text_line(d, keys), r.line) << r.name;
    std::string shown = "> " + r.shown;
    while (shown.back() == ' ') shown.pop_back();  // row_text drops trailing spaces
    EXPECT_EQ(d.row_text(1), shown) << r.name;
    if (r.line) {
      EXPECT_EQ(d.cursor_row(), 2) << r.name;
    }
  }
}

TEST(LineInput, TakesAtMost127Characters) {
  Display d;
  ScriptedKeys keys;
  keys.type(std::string(200, 'x'));
  // Of the 200 typed characters, 73 do not reach the returned line.
  EXPECT_EQ(read_text_line(d, keys), std::string(127, 'x'));
}

}  // namespace
}  // namespace zx::display
