// The text console: output, line input, single keys, colour and cursor.
//
// Texts of the programs were written in code pages 437 and 866; here they are the same
// characters in UTF-8. Colour, cursor and clear-screen sequences are written only when
// standard output is a terminal, so redirected output holds just the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zx::console {

void write(std::string_view text);                        // standard output
[[gnu::format(printf, 1, 2)]] void print(const char* format, ...);
[[gnu::format(printf, 1, 2)]] std::string format(const char* format, ...);
void write_error(std::string_view text);                  // standard error
void flush();
// The errno of the first write to standard output that failed, 0 while none has.
int first_write_error();

// One line from standard input without its line end (LF or CR LF). Standard output is
// flushed first, so a prompt is on screen before the program waits. Nothing at the end
// of input: the caller gives the safe answer.
std::optional<std::string> read_line();

bool output_is_terminal();
bool input_is_terminal();

// DOS colour numbers 0 to 15 (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, 8 to 15 their bright forms).
void set_text_color(int dos_color);
void set_background(int dos_color);
void reset_colors();
// Cursor to column and row, both counted from 1 as DOS did.
void move_cursor(int column, int row);
void clear_screen();

// Code page texts as UTF-8. Bytes below 0x80 stay as they are (line ends included);
// the glyph functions give the character the PC showed for any byte, controls included.
std::string cp437_to_utf8(std::string_view bytes);
// Every byte as the glyph the PC showed for it, control bytes included: for names and
// labels read from files, so that no byte in them can act as a terminal control.
std::string cp437_glyphs_to_utf8(std::string_view bytes);
std::string cp866_to_utf8(std::string_view bytes);
char32_t cp437_glyph(std::uint8_t byte);
char32_t cp866_glyph(std::uint8_t byte);
std::string utf8_encode(char32_t code_point);

// DOS scan codes of the extended keys.
enum Scan : int {
  kScanHome = 71, kScanUp = 72, kScanPgUp = 73, kScanLeft = 75, kScanRight = 77,
  kScanEnd = 79, kScanDown = 80, kScanPgDn = 81, kScanIns = 82, kScanDel = 83,
};

// A key as DOS read it: an ordinary key has its character in ascii and scan 0; an
// extended key has ascii 0 and its scan code. end_of_input is set when no key can come.
struct Key {
  int ascii = 0;
  int scan = 0;
  bool end_of_input = false;
};

// While this object lives, a terminal on standard input is in raw mode (no echo, no
// line editing). The terminal's settings come back when it goes, and at every exit.
class RawKeyboard {
 public:
  RawKeyboard();
  ~RawKeyboard();
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;

  // Waits for one key. Escape sequences of a terminal become scan codes; when standard
  // input is not a terminal, its bytes come as they are.
  Key read_key(bool echo = false);
  // True when a key can be read without waiting.
  bool key_waiting();

 private:
  bool raw_ = false;
};

}  // namespace zx::console
