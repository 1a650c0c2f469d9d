#include "platform/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zx::console {

namespace {

// The first 128 glyphs of both code pages: the glyphs DOS showed for the control bytes,
// ASCII, and the house at 0x7F.
const char32_t kGlyphsLow[128] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
};
// Bytes 0xB0-0xDF: shades, box drawing and blocks, the same in both code pages.
const char32_t kBoxDrawing[48] = {
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
};

// What a code page has of its own: bytes 0x80-0xAF and 0xE0-0xFF.
struct CodePage {
  char32_t letters[48];  // 0x80-0xAF
  char32_t tail[32];     // 0xE0-0xFF
};

// Western European letters; Greek letters and mathematics.
const CodePage kCp437 = {
    {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
        0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
        0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
        0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
        0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
        0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    },
    {
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
        0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    },
};

// Cyrillic letters.
const CodePage kCp866 = {
    {
        0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
        0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
        0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
        0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
        0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
        0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    },
    {
        0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
        0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
        0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
    },
};

char32_t glyph(std::uint8_t byte, const CodePage& page) {
  if (byte < 0x80) return kGlyphsLow[byte];
  if (byte < 0xB0) return page.letters[byte - 0x80];
  if (byte < 0xE0) return kBoxDrawing[byte - 0xB0];
  return page.tail[byte - 0xE0];
}

termios saved_terminal;
bool terminal_saved = false;

void restore_terminal() {
  if (terminal_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string convert(std::string_view bytes, const CodePage& page) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) text += c;
    else text += utf8_encode(glyph(byte, page));
  }
  return text;
}

// The ANSI colour number of each DOS colour (DOS orders blue and red the other way).
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int read_byte_with_timeout(int milliseconds) {
  pollfd waiting{STDIN_FILENO, POLLIN, 0};
  if (::poll(&waiting, 1, milliseconds) <= 0) return -1;
  unsigned char byte = 0;
  if (::read(STDIN_FILENO, &byte, 1) != 1) return -1;
  return byte;
}

}  // namespace

namespace {
int stdout_errno = 0;
}  // namespace

void write(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && stdout_errno == 0) {
    stdout_errno = errno != 0 ? errno : EIO;
  }
}

int first_write_error() { return stdout_errno; }

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  write(text);
}

std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

void write_error(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void flush() {
  if (std::fflush(stdout) != 0 && stdout_errno == 0) stdout_errno = errno != 0 ? errno : EIO;
}

std::optional<std::string> read_line() {
  flush();
  std::string line;
  int c = 0;
  bool any = false;
  while ((c = std::getchar()) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

void set_text_color(int dos_color) {
  if (!output_is_terminal()) return;
  int base = kAnsiOfDos[dos_color & 7];
  print("\x1b[%dm", (dos_color & 8) ? 90 + base : 30 + base);
}

void set_background(int dos_color) {
  if (!output_is_terminal()) return;
  int base = kAnsiOfDos[dos_color & 7];
  print("\x1b[%dm", (dos_color & 8) ? 100 + base : 40 + base);
}

void reset_colors() {
  if (output_is_terminal()) write("\x1b[0m");
}

void move_cursor(int column, int row) {
  if (output_is_terminal()) print("\x1b[%d;%dH", row, column);
}

void clear_screen() {
  if (output_is_terminal()) write("\x1b[2J\x1b[H");
}

std::string cp437_to_utf8(std::string_view bytes) { return convert(bytes, kCp437); }
std::string cp866_to_utf8(std::string_view bytes) { return convert(bytes, kCp866); }

std::string cp437_glyphs_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) text += utf8_encode(cp437_glyph(static_cast<unsigned char>(c)));
  return text;
}
char32_t cp437_glyph(std::uint8_t byte) { return glyph(byte, kCp437); }
char32_t cp866_glyph(std::uint8_t byte) { return glyph(byte, kCp866); }

std::string utf8_encode(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

RawKeyboard::RawKeyboard() {
  flush();
  if (!input_is_terminal()) return;
  if (!terminal_saved) {
    if (::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    terminal_saved = true;
    std::atexit(restore_terminal);
  }
  termios raw = saved_terminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

RawKeyboard::~RawKeyboard() {
  if (raw_) restore_terminal();
}

Key RawKeyboard::read_key(bool echo) {
  flush();
  unsigned char byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(STDIN_FILENO, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return Key{0, 0, true};
  if (byte == 0x1B && raw_) {
    // A terminal sends extended keys as ESC [ ... sequences; a lone ESC is the Esc key.
    int next = read_byte_with_timeout(30);
    if (next == '[' || next == 'O') {
      std::vector<int> body;
      int c = 0;
      while ((c = read_byte_with_timeout(30)) >= 0) {
        body.push_back(c);
        if ((c >= 'A' && c <= 'Z') || c == '~') break;
      }
      if (!body.empty()) {
        int last = body.back();
        int number = 0;
        for (int d : body)
          if (d >= '0' && d <= '9') number = number * 10 + (d - '0'); else if (d == ';') break;
        switch (last) {
          case 'A': return Key{0, kScanUp};
          case 'B': return Key{0, kScanDown};
          case 'C': return Key{0, kScanRight};
          case 'D': return Key{0, kScanLeft};
          case 'H': return Key{0, kScanHome};
          case 'F': return Key{0, kScanEnd};
          case '~':
            switch (number) {
              case 1: case 7: return Key{0, kScanHome};
              case 2: return Key{0, kScanIns};
              case 3: return Key{0, kScanDel};
              case 4: case 8: return Key{0, kScanEnd};
              case 5: return Key{0, kScanPgUp};
              case 6: return Key{0, kScanPgDn};
              default: break;
            }
            break;
          default: break;
        }
      }
      return Key{0, 0};
    }
    return Key{0x1B, 0};
  }
  if (byte == 0x7F && raw_) byte = 8;  // a terminal's Backspace is DEL
  if (byte == '\n' && raw_) byte = '\r';
  if (echo) {
    std::fputc(byte, stdout);
    flush();
  }
  return Key{byte, 0};
}

bool RawKeyboard::key_waiting() {
  pollfd waiting{STDIN_FILENO, POLLIN, 0};
  return ::poll(&waiting, 1, 0) > 0;
}

}  // namespace zx::console
