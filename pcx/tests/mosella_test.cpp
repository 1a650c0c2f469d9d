// The whole program, driven in-process through the display model by a scripted keyboard.
#include "pcx/mosella_app.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "screens/tests/pcx_fixtures.h"
#include "platform/display/font.h"
#include "platform/display/png.h"
#include "testing/program_runner.h"

namespace zx::pcx {
namespace {

using display::char_key;
using display::Display;
using display::scan_key;
using display::ScriptedKeys;
using zx::testing::TempDir;

constexpr int kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81, kDel = 83;

// Keeps a copy of the display as it was when the script ran out, before the program
// ends (and leaves graphics mode, which clears the text screen and the colours), and
// as it was when the program waited for the keys of the given numbers (counted from 1).
class CapturingKeys : public display::KeySource {
 public:
  CapturingKeys(ScriptedKeys& keys, Display& display, std::set<int> look_at)
      : keys_(keys), display_(display), look_at_(std::move(look_at)) {}
  display::Key read_key() override {
    if (keys_.exhausted() && !last_) last_ = std::make_unique<Display>(display_);
    if (look_at_.count(++reads_)) seen_[reads_] = std::make_unique<Display>(display_);
    return keys_.read_key();
  }
  bool key_waiting() override { return keys_.key_waiting(); }
  std::unique_ptr<Display> take_last() { return std::move(last_); }
  std::map<int, std::unique_ptr<Display>> take_seen() { return std::move(seen_); }

 private:
  ScriptedKeys& keys_;
  Display& display_;
  std::set<int> look_at_;
  int reads_ = 0;
  std::unique_ptr<Display> last_;
  std::map<int, std::unique_ptr<Display>> seen_;
};

struct SessionRun {
  std::unique_ptr<Display> display = std::make_unique<Display>();
  std::unique_ptr<Mosella> app;
  Stop stop;
  std::unique_ptr<Display> last;     // the display when the keys ran out
  std::vector<std::uint32_t> shown;  // what it showed then
  std::map<int, std::unique_ptr<Display>> seen;  // the display as each looked-at key was awaited

  const Session& session() const { return app->session(); }
  int page1(int x, int y) const { return display->page_pixel(1, x, y); }
  int page0(int x, int y) const { return display->page_pixel(0, x, y); }
};

SessionRun run_session(ScriptedKeys& keys, const TempDir& dir, std::set<int> look_at = {}) {
  SessionRun r;
  CapturingKeys capturing(keys, *r.display, std::move(look_at));
  r.app = std::make_unique<Mosella>(*r.display, capturing, dir.path());
  r.stop = r.app->run();
  r.last = capturing.take_last();
  r.seen = capturing.take_seen();
  if (r.last) r.shown = r.last->render();
  return r;
}

ScriptedKeys started(const std::string& number = "7") {
  ScriptedKeys keys;
  keys.type(number);
  return keys;
}

ScriptedKeys& repeat(ScriptedKeys& keys, int scan, int times) {
  for (int i = 0; i < times; ++i) keys.scan(scan);
  return keys;
}

// A 16-colour picture of 640 x 350 whose pixel (x, y) has colour (x / 2 + 3 y) mod 16.
int pattern_colour(int x, int y) { return (x / 2 + 3 * y) % 16; }
ByteVector planar_picture() {
  ByteVector raw;
  for (int y = 0; y < 350; ++y) {
    for (int plane = 0; plane < 4; ++plane) {
      for (int b = 0; b < 80; ++b) {
        unsigned bits = 0;
        for (int k = 0; k < 8; ++k) bits = (bits << 1) | (static_cast<unsigned>(pattern_colour(8 * b + k, y) >> plane) & 1u);
        raw.push_back(static_cast<Byte>(bits));
      }
    }
  }
  return testing::pcx_file(testing::PcxSpec{1, 1, 4, 0, 349, 80}, testing::rle_encode(raw));
}

// A small 256-colour picture: 4 x 2 pixels of palette entries 0..7.
ByteVector small_256() {
  ByteVector pixels = {0, 1, 2, 3, 4, 5, 6, 7};
  return testing::pcx_256(4, 2, pixels,
                          testing::palette_of({{0, 0, 0},
                                               {252, 252, 252},
                                               {168, 0, 0},
                                               {0, 168, 0},
                                               {40, 40, 40},
                                               {100, 100, 100},
                                               {160, 160, 160},
                                               {0, 0, 252}}));
}

// Every set pixel of the text's 8 x 8 glyphs at (x, y) of a page has the colour.
bool text_shown(const Display& d, int page, int x, int y, std::string_view text, int colour) {
  int lit = 0;
  for (char32_t ch : display::decode_utf8(text)) {
    auto rows = display::glyph_8x8(ch);
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        if (rows[static_cast<std::size_t>(r)] & (0x80 >> c)) {
          if (d.page_pixel(page, x + c, y + r) != colour) return false;
          ++lit;
        }
      }
    }
    x += 8;
  }
  return lit > 0;
}

// Both graphics pages of two displays hold the same pixels.
bool same_pages(const Display& a, const Display& b) {
  for (int page = 0; page < display::kPages; ++page) {
    for (int y = 0; y < display::kHeight; ++y) {
      for (int x = 0; x < display::kWidth; ++x) {
        if (a.page_pixel(page, x, y) != b.page_pixel(page, x, y)) return false;
      }
    }
  }
  return true;
}

// The number (counted from 1) of the key added next to a script that nothing has read yet.
int next_key(const ScriptedKeys& keys) { return static_cast<int>(keys.remaining()) + 1; }

// ---- start-up ----

TEST(StartNumber, AWholeNumberModulo256) {
  struct Row {
    const char* answer;
    std::optional<int> counter;
  } rows[] = {
      {"7", 7},       {"300", 44},          {" 12 ", 12},  {"-1", 255},          {"+5", 5},
      {"256", 0},     {"0", 0},             {"007", 7},    {"99999999999999999999", 255},
      {"abc", std::nullopt}, {"", std::nullopt}, {"7x", std::nullopt}, {"1 2", std::nullopt}, {"-", std::nullopt},
  };
  for (const Row& r : rows) {
    auto got = parse_start_number(r.answer);
    EXPECT_EQ(got.has_value(), r.counter.has_value()) << r.answer;
    if (got && r.counter) {
      EXPECT_EQ(*got, *r.counter) << r.answer;
    }
  }
}

TEST(StartUp, TheQuestionIsAskedOnTheTextScreen) {
  TempDir dir;
  ScriptedKeys keys;
  keys.type("abc");
  SessionRun r = run_session(keys, dir);
  EXPECT_EQ(r.stop.status, 106);
  ASSERT_TRUE(r.stop.error);
  EXPECT_EQ(r.stop.error->code, 106);
  EXPECT_EQ(r.stop.name, "abc");
  EXPECT_EQ(r.display->row_text(1), "Start num of *.$c files: abc");

  ScriptedKeys none;
  SessionRun closed = run_session(none, dir);
  EXPECT_EQ(closed.stop.status, 0);
  EXPECT_FALSE(closed.stop.error);
}

TEST(StartUp, EnterAloneStartsTheCounterAtZero) {
  for (const char* answer : {"", "   "}) {
    TempDir dir;
    ScriptedKeys keys = started(answer);
    keys.key('3').key('3');
    SessionRun run = run_session(keys, dir);
    EXPECT_EQ(run.stop.status, 0) << '"' << answer << '"';
    EXPECT_FALSE(run.stop.error);
    EXPECT_TRUE(dir.exists("ZX_00.$c"));
    EXPECT_TRUE(dir.exists("ZX_01.$c"));
  }
}

TEST(KeyScript, CharactersLineEndsAndNamedKeys) {
  auto keys = parse_key_script("7\n1<Down><Enter><<<Esc>x");
  ASSERT_TRUE(keys);
  const std::vector<display::Key> expected = {char_key('7'), char_key('\r'), char_key('1'), scan_key(kDown),
                                              char_key('\r'), char_key('<'),  char_key(27),  char_key('x')};
  ASSERT_EQ(keys->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*keys)[i].ascii, expected[i].ascii) << i;
    EXPECT_EQ((*keys)[i].scan, expected[i].scan) << i;
  }
  EXPECT_FALSE(parse_key_script("<Sideways>"));
  EXPECT_FALSE(parse_key_script("1<Enter"));
}

// ---- the working screen ----

TEST(WorkingScreen, PanelsAtTheirPlaces) {
  TempDir dir;
  ScriptedKeys keys = started();
  SessionRun r = run_session(keys, dir);
  ASSERT_EQ(r.stop.status, 0);
  const Display& d = *r.display;
  EXPECT_TRUE(text_shown(d, 1, 0, 0, "Graphics convertor IBM PC to ZX Spectrum", 15));
  struct Area {
    int x, y, w, h;
    const char* label;
  } areas[] = {{320, 20, 256, 192, "ZX Spectrum"}, {2, 20, 256, 192, "IBM PC"}, {2, 226, 160, 80, "Help"},
               {270, 226, 320, 40, "Contrast"},    {270, 280, 150, 40, "Put Color"}};
  for (const Area& a : areas) {
    for (auto [x, y] : {std::pair{a.x - 2, a.y - 2}, {a.x + a.w + 1, a.y - 2}, {a.x - 2, a.y + a.h + 1},
                        {a.x + a.w + 1, a.y + a.h + 1}, {a.x + a.w / 2, a.y - 2}}) {
      EXPECT_EQ(r.page1(x, y), 9) << a.label << " " << x << "," << y;
    }
    EXPECT_EQ(r.page1(a.x - 1, a.y - 1), 0) << a.label;
    EXPECT_TRUE(text_shown(d, 1, a.x + 2, a.y - 10, a.label, 9)) << a.label;
  }
  const char* menu[] = {"1-Load PCX File", "2-New Fragment", "3-Save ZX picture", "4-B/W convert", "5-Color convert",
                        "6-Set colors",    "7-Set contrast", "8-Auto Color",      "9-",            "0-Quit"};
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(text_shown(d, 1, 17, 226 + 8 * i, menu[i], 9)) << menu[i];
  // Contrast swatches: level 0 empty, level 15 full, level 8 a checkerboard.
  EXPECT_EQ(r.page1(270, 230), 0);
  EXPECT_EQ(r.page1(585, 256), 15);
  EXPECT_EQ(r.page1(432, 232), 15);
  EXPECT_EQ(r.page1(433, 232), 0);
  // Put colour swatches: left half the normal, right half the bright form.
  for (int c = 0; c < 8; ++c) {
    for (int y : {284, 291, 294, 301}) {
      EXPECT_EQ(r.page1(274 + 10 * c, y), 2 * c) << c;
      EXPECT_EQ(r.page1(281 + 10 * c, y), 2 * c + 1) << c;
    }
  }
  for (auto [x, y, text] : {std::tuple{354, 284, "t"}, {354, 294, "t"}, {275, 304, "0"}, {285, 304, "1"},
                            {295, 304, "t"}, {364, 284, "INK"}, {364, 294, "PAPER"}, {364, 304, "BRIGHT"}}) {
    EXPECT_TRUE(text_shown(d, 1, x, y, text, 9)) << text;
  }
  // Choice frames: ink 7, paper 0, bright 0.
  EXPECT_EQ(r.page1(343, 283), 9);
  EXPECT_EQ(r.page1(353, 292), 9);
  EXPECT_EQ(r.page1(273, 293), 9);
  EXPECT_EQ(r.page1(283, 312), 9);
  EXPECT_EQ(r.page1(293, 303), 0);
  // Status line.
  EXPECT_TRUE(text_shown(d, 1, 8, 342, "Ready", 9));
  EXPECT_EQ(r.page1(0, 349), 0);
  // Both windows empty, the palette the display palette.
  EXPECT_EQ(r.page1(100, 100), 0);
  EXPECT_EQ(r.page1(400, 100), 0);
  // Frames in index 9, light green through the display palette.
  EXPECT_EQ(r.shown[18 * display::kWidth + 318], 0x55FF55u);
  EXPECT_EQ(r.last->palette(12), 0x14);
}

TEST(MainKeys, NineDoesNothingAndZeroQuits) {
  TempDir dir;
  ScriptedKeys plain = started();
  SessionRun before = run_session(plain, dir);
  ScriptedKeys nine = started();
  nine.key('9').scan(kUp).key('a');
  SessionRun after = run_session(nine, dir);
  EXPECT_EQ(after.stop.status, 0);
  EXPECT_EQ(after.shown, before.shown);

  ScriptedKeys zero = started();
  zero.key('0').key('3');
  SessionRun quit = run_session(zero, dir);
  EXPECT_EQ(quit.stop.status, 0);
  EXPECT_EQ(zero.remaining(), 1u);  // nothing is read after 0
  EXPECT_EQ(quit.display->mode(), display::Mode::text);
  EXPECT_TRUE(dir.files().empty());
}

// ---- saving ----

TEST(Saving, NamesFollowTheCounter) {
  struct Row {
    const char* start;
    int saves;
    std::vector<std::string> names;
  } rows[] = {
      {"7", 2, {"ZX_07.$c", "ZX_08.$c"}},
      {"300", 1, {"ZX_44.$c"}},
      {"9", 2, {"ZX_09.$c", "ZX_10.$c"}},
      {"254", 3, {"ZX_254.$c", "ZX_255.$c", "ZX_00.$c"}},
  };
  for (const Row& r : rows) {
    TempDir dir;
    ScriptedKeys keys = started(r.start);
    for (int i = 0; i < r.saves; ++i) keys.key('3');
    SessionRun run = run_session(keys, dir);
    EXPECT_EQ(run.stop.status, 0);
    zx::testing::Files files = dir.files();
    ASSERT_EQ(files.size(), r.names.size()) << r.start;
    for (const std::string& name : r.names) {
      ASSERT_TRUE(files.count(name)) << name;
      const ByteVector& bytes = files[name];
      ASSERT_EQ(bytes.size(), 6912u);
      EXPECT_EQ(bytes[0], 0);
      EXPECT_EQ(bytes[6144], 7);  // every cell ink 7, paper 0, bright 0
      EXPECT_EQ(bytes[6911], 7);
    }
    EXPECT_TRUE(text_shown(*run.display, 1, 8, 342, "Ready", 9));
  }
}

TEST(Saving, AfterAWrapTheFirstFileIsWrittenAgain) {
  TempDir dir;
  dir.write("ZX_00.$c", std::string("old"));
  ScriptedKeys keys = started("255");
  keys.key('3').key('3');
  SessionRun run = run_session(keys, dir);
  EXPECT_EQ(run.session().counter, 1);
  EXPECT_EQ(dir.read("ZX_00.$c").size(), 6912u);
}

TEST(Saving, ACellsColoursBecomeItsAttribute) {
  TempDir dir;
  ScriptedKeys keys = started("0");
  // Editor: ink 7 -> 8 -> 0 -> 1 -> 2, paper 0 -> 6, bright 0 -> 1, set cell (1, 0).
  keys.key('6').scan(kRight);
  for (int i = 0; i < 4; ++i) keys.key('i');
  for (int i = 0; i < 6; ++i) keys.key('p');
  keys.key('b').key('\r');
  // Ink choice 8 keeps the ink: cell (2, 0) gets paper 6 and bright 1 only.
  keys.scan(kRight);
  for (int i = 0; i < 6; ++i) keys.key('i');
  keys.key('\r').key(27).key('3');
  SessionRun run = run_session(keys, dir);
  ByteVector bytes = dir.read("ZX_00.$c");
  ASSERT_EQ(bytes.size(), 6912u);
  EXPECT_EQ(bytes[6144], 7);
  EXPECT_EQ(bytes[6145], 114);
  EXPECT_EQ(bytes[6146], 7 + 8 * 6 + 64);
}

TEST(Saving, AFileThatCannotBeCreatedEndsWithTheIoErrorReport) {
  TempDir dir;
  dir.make_directory("ZX_07.$c");
  ScriptedKeys keys = started();
  keys.key('3').key('3');
  SessionRun run = run_session(keys, dir);
  ASSERT_TRUE(run.stop.error);
  EXPECT_EQ(run.stop.status, run.stop.error->code);
  EXPECT_NE(run.stop.status, 0);
  EXPECT_EQ(run.stop.name, "ZX_07.$c");
  EXPECT_EQ(keys.remaining(), 1u);
}

TEST(SaveNames, PrefixesAndNumbers) {
  struct Row {
    const char* file;
    const char* prefix;
  } rows[] = {{"MOON.PCX", "MOON"}, {"A.PCX", "A"},       {"CAT.PCX", "CAT"},        {"picture.pcx", "pictu"},
              {"a.b.pcx", "a.b"},   {"LONGNAME.PCX", "LONGN"}, {"pics/MOON.PCX", "MOON"}, {".pcx", ""}};
  for (const Row& r : rows) EXPECT_EQ(save_prefix(r.file), r.prefix) << r.file;
  EXPECT_EQ(save_name("MOON", 3), "MOON_03.$c");
  EXPECT_EQ(save_name("ZX", 100), "ZX_100.$c");
  // Files that exist, for the upper-case form of a name typed without an extension.
  const std::set<std::string> present = {"ONLY.PCX", "both.pcx", "both.PCX"};
  auto exists = [&](const std::string& name) { return present.count(name) > 0; };
  struct Typed {
    const char* typed;
    const char* name;
  } typed[] = {{"picture.gif", "picture.pcx"}, {"moon", "moon.pcx"},     {"a.b.c", "a.pcx"},
               {"dir.x/pic.gif", "dir.x/pic.pcx"}, {"../up", "../up.pcx"}, {"a.b.pcx", "a.b.pcx"},
               {"MOON.PCX", "MOON.PCX"},     {"ONLY", "ONLY.PCX"},     {"both", "both.pcx"}};
  for (const Typed& t : typed) EXPECT_EQ(typed_pcx_name(t.typed, exists), t.name) << t.typed;
}

// ---- loading ----

TEST(Loading, TheSavePrefixComesFromTheLoadedFile) {
  for (std::string name : {"MOON.PCX", "A.PCX"}) {
    TempDir dir;
    dir.write(name, small_256());
    ScriptedKeys keys = started();
    keys.key('1').key('\r').key('c').key('3');
    SessionRun run = run_session(keys, dir);
    EXPECT_EQ(run.stop.status, 0) << name;
    std::string saved = name.substr(0, name.find('.')) + "_07.$c";
    EXPECT_TRUE(dir.exists(saved)) << saved;
  }
}

const char* const kBackToTheMenu = "Press any key to return to the menu.";

TEST(Loading, NoPictureIsSaidOnTheTextScreenAndTheMenuComesBack) {
  TempDir dir;
  dir.write("notes.txt", std::string("x"));
  ScriptedKeys keys = started();
  keys.key('3').key('1');
  const int message = next_key(keys);
  keys.key('x').key('3');
  SessionRun run = run_session(keys, dir, {message});
  EXPECT_EQ(run.stop.status, 0);
  EXPECT_FALSE(run.stop.error);
  const Display& shown = *run.seen.at(message);
  EXPECT_EQ(shown.mode(), display::Mode::text);
  EXPECT_EQ(shown.row_text(1), "Здесь нема файлов *.pcx");
  EXPECT_EQ(shown.row_text(3), kBackToTheMenu);
  // The working screen is back as it was, and the program goes on.
  EXPECT_EQ(run.last->mode(), display::Mode::graphics);
  EXPECT_EQ(run.last->visible_page(), 1);
  EXPECT_TRUE(text_shown(*run.last, 1, 8, 342, "Ready", 9));
  EXPECT_TRUE(dir.exists("ZX_07.$c"));
  EXPECT_TRUE(dir.exists("ZX_08.$c"));
}

TEST(Loading, TheListShowsSixteenOfAtMostAHundredAndScrolls) {
  TempDir dir;
  for (int i = 0; i < 120; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%03d.PCX", i);
    dir.write(name, small_256());
  }
  struct Row {
    const char* name;
    std::vector<int> moves;  // scan codes, or letters
    int first_shown;         // entry on row 3
    int selected;
  } rows[] = {
      {"fresh list", {}, 0, 0},
      {"up at the top stays", {kUp, 'H'}, 0, 0},
      {"down within the page", {kDown, 'P', kDown}, 0, 3},
      {"the list scrolls one line past row 18", std::vector<int>(16, kDown), 1, 16},
      {"up at the top of the page scrolls back", [] {
         std::vector<int> v(17, kDown);
         v.insert(v.end(), 16, kUp);
         return v;
       }(), 1, 1},
      {"one more up scrolls", [] {
         std::vector<int> v(17, kDown);
         v.insert(v.end(), 17, kUp);
         return v;
       }(), 0, 0},
      {"the hundredth entry is the last", std::vector<int>(200, kDown), 84, 99},
  };
  for (const Row& r : rows) {
    ScriptedKeys keys = started();
    keys.key('1');
    for (int m : r.moves) {
      keys.key(m == 'H' || m == 'P' ? char_key(static_cast<char>(m)) : scan_key(m));
    }
    SessionRun run = run_session(keys, dir);
    const Display& d = *run.display;
    for (int i = 0; i < 16; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "P%03d.PCX", r.first_shown + i);
      EXPECT_EQ(d.row_text(3 + i), std::string(10, ' ') + name) << r.name << " row " << 3 + i;
      int attribute = d.cell(10, 2 + i).attribute;
      EXPECT_EQ(attribute, r.first_shown + i == r.selected ? 0x0F : 0x07) << r.name << " row " << 3 + i;
    }
    EXPECT_EQ(d.row_text(19), "") << r.name;
  }
  // Enter takes the selected entry; the 101st name is never offered.
  ScriptedKeys keys = started();
  keys.key('1');
  repeat(keys, kDown, 200).key('\r');
  SessionRun run = run_session(keys, dir);
  EXPECT_EQ(run.display->row_text(1), "Read P099.PCX like Color, Black/white, High contrast ?");
}

TEST(Loading, ATypedNameIsLoadedAsAPcxFile) {
  TempDir dir;
  dir.write("picture.pcx", small_256());
  dir.write("other.pcx", small_256());
  ScriptedKeys keys = started();
  keys.key('1').key('\t').type("picture.gif").key('c').key('3');
  SessionRun run = run_session(keys, dir);
  EXPECT_EQ(run.stop.status, 0);
  EXPECT_TRUE(dir.exists("pictu_07.$c"));
  EXPECT_EQ(run.last->row_text(1), "Read picture.pcx like Color, Black/white, High contrast ?");

  // An empty name goes back to the list.
  ScriptedKeys back = started();
  back.key('1').key('\t').type("").key('\r').key('c').key('3');
  SessionRun listed = run_session(back, dir);
  EXPECT_TRUE(dir.exists("other_07.$c"));

  // A name that does not exist is said below the prompt, and the list goes on: another
  // name can be typed, or an entry chosen.
  ScriptedKeys missing = started();
  missing.key('1').key('\t').type("nothing");
  const int said = next_key(missing);
  missing.key('\t').type("picture").key('c').key('3');
  SessionRun retyped = run_session(missing, dir, {said});
  EXPECT_EQ(retyped.stop.status, 0);
  EXPECT_FALSE(retyped.stop.error);
  const Display& list = *retyped.seen.at(said);
  EXPECT_EQ(list.row_text(23), "File name : nothing");
  EXPECT_EQ(list.row_text(24), "Cannot open nothing.pcx: File not found");
  EXPECT_EQ(list.row_text(3), std::string(10, ' ') + "other.pcx");
  EXPECT_TRUE(dir.exists("pictu_07.$c"));
}

TEST(Loading, TheModeQuestionRepeatsUntilCOrBOrH) {
  TempDir dir;
  dir.write("G.PCX", small_256());
  ScriptedKeys keys = started();
  keys.key('1').key('\r').key('x').key('1').key('b');
  SessionRun run = run_session(keys, dir);
  const std::string question = "Read G.PCX like Color, Black/white, High contrast ?";
  EXPECT_EQ(run.last->row_text(1), question);
  EXPECT_EQ(run.last->row_text(2), question);
  EXPECT_EQ(run.last->row_text(3), question);
  EXPECT_EQ(run.last->row_text(4), "");
  EXPECT_EQ(run.session().prefix, "G");
}

TEST(Loading, TheModeDecidesHowA256ColourPictureIsShown) {
  struct Row {
    char mode;
    std::array<int, 8> pixels;
    bool grey;
  } rows[] = {
      {'c', {0, 15, 4, 8, 0, 1, 14, 2}, false},
      {'b', {0, 15, 3, 6, 2, 6, 10, 1}, true},
      {'h', {0, 15, 3, 6, 2, 6, 10, 2}, true},
  };
  for (const Row& r : rows) {
    TempDir dir;
    dir.write("PIC.PCX", small_256());
    ScriptedKeys keys = started();
    keys.key('1').key('\r').key(r.mode);
    SessionRun run = run_session(keys, dir);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(run.page0(i % 4, i / 4), r.pixels[static_cast<std::size_t>(i)]) << r.mode << i;
    // The display colours are summed to grey for black and white and high contrast.
    display::Rgb red = run.last->colour_register(0x04);
    EXPECT_EQ(red.r == red.g, r.grey) << r.mode;
    EXPECT_EQ(run.display->visible_page(), 1);
  }
}

// A load that does not happen leaves everything as it was: both graphics pages, the
// colours (summed to grey by the last picture), the header, the prefix, what a save writes.
TEST(Loading, AFileThatCannotBeDrawnIsSaidAndEverythingStaysAsItWas) {
  ByteVector palette_cut = testing::pcx_file(testing::PcxSpec{1, 8, 1, 0, 0, 4}, ByteVector{1, 2, 3, 4});
  palette_cut.resize(600, 0);
  struct Case {
    const char* what;
    ByteVector file;
    std::vector<std::string> said;  // rows 1, 2, ... of the text screen
    bool mode_asked = false;        // the question comes before the palette is read
  } cases[] = {
      {"a file shorter than 512 bytes", ByteVector(100, 1), {"", "Error opening file !", "", kBackToTheMenu}},
      {"a 24-bit picture",
       testing::pcx_file(testing::PcxSpec{1, 8, 3, 0, 191, 256}, testing::rle_encode(ByteVector(256 * 3 * 192, 0x80))),
       {"Z.PCX: a 24-bit PCX picture (3 planes of 8 bits); mosella reads 256-colour (1",
        "plane of 8 bits), 16-colour (4 planes of 1 bit) and 2-colour (1 plane of 1 bit)", "PCX pictures", "",
        kBackToTheMenu}},
      {"a picture without run-length encoding", testing::pcx_file(testing::PcxSpec{0, 8, 1, 0, 1, 4}, ByteVector(8, 3)),
       {"Z.PCX: a PCX picture without run-length encoding; mosella reads 256-colour (1",
        "plane of 8 bits), 16-colour (4 planes of 1 bit) and 2-colour (1 plane of 1 bit)", "PCX pictures", "",
        kBackToTheMenu}},
      {"a file that is no PCX picture", ByteVector(2000, 0x47),
       {"Z.PCX: not a PCX picture; mosella reads 256-colour (1 plane of 8 bits),",
        "16-colour (4 planes of 1 bit) and 2-colour (1 plane of 1 bit) PCX pictures", "", kBackToTheMenu}},
      {"a 256-colour file without room for its palette", palette_cut,
       {"Read Z.PCX like Color, Black/white, High contrast ?", "Cannot read the palette of Z.PCX: Disk read error", "",
        kBackToTheMenu},
       true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("A.PCX", small_256());
    dir.write("P.PCX", planar_picture());
    dir.write("Z.PCX", c.file);
    // A fragment of one picture converted, then a 256-colour picture loaded in black and
    // white (grey colours), a save; then the file that cannot be drawn (the third
    // entry), then the same save again.
    ScriptedKeys keys = started();
    keys.key('1').scan(kDown).key('\r').key('c').key('2').key('\r').key('8');
    keys.key('1').key('\r').key('b').key('3');
    const int before = next_key(keys);  // the 1 that starts the load
    keys.key('1').scan(kDown).scan(kDown).key('\r');
    if (c.mode_asked) keys.key('b');
    const int message = next_key(keys);
    keys.key('x');
    const int after = next_key(keys);
    keys.key('1').scan(kDown).scan(kDown).key('\r');
    if (c.mode_asked) keys.key('b');
    keys.key('x').key('3');
    SessionRun run = run_session(keys, dir, {before, message, after});
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run.stop.status, 0);
    EXPECT_FALSE(run.stop.error);
    const Display& said = *run.seen.at(message);
    EXPECT_EQ(said.mode(), display::Mode::text);
    for (std::size_t row = 0; row < c.said.size(); ++row) {
      EXPECT_EQ(said.row_text(static_cast<int>(row) + 1), c.said[row]) << "row " << row + 1;
    }
    const Display& was = *run.seen.at(before);
    const Display& back = *run.seen.at(after);
    EXPECT_EQ(back.mode(), display::Mode::graphics);
    EXPECT_EQ(back.visible_page(), 1);
    EXPECT_TRUE(same_pages(was, back));
    EXPECT_EQ(back.render(), was.render());
    display::Rgb red = was.colour_register(0x04);
    EXPECT_EQ(red.r, red.g);  // summed to grey, and still so
    for (int i = 0; i < 16; ++i) EXPECT_EQ(back.shown_colour(i), was.shown_colour(i)) << i;
    EXPECT_EQ(run.session().prefix, "A");
    EXPECT_EQ(run.session().header.bits_per_pixel, 8);
    ByteVector first = dir.read("A_07.$c");
    EXPECT_EQ(first.size(), 6912u);
    EXPECT_NE(std::count(first.begin(), first.begin() + 6144, 0), 6144);  // the converted fragment
    EXPECT_EQ(dir.read("A_08.$c"), first);
  }
}

TEST(Loading, EscInTheListGoesBackToTheMenu) {
  TempDir dir;
  dir.write("P.PCX", planar_picture());
  ScriptedKeys keys = started();
  keys.key('1').key('\r').key('c').key('2').key('\r').key('8');
  const int before = next_key(keys);
  keys.key('1').scan(kDown).key(27);
  const int after = next_key(keys);
  keys.key('3');
  SessionRun run = run_session(keys, dir, {before, after});
  EXPECT_EQ(run.stop.status, 0);
  EXPECT_TRUE(same_pages(*run.seen.at(before), *run.seen.at(after)));
  EXPECT_EQ(run.seen.at(after)->render(), run.seen.at(before)->render());
  EXPECT_TRUE(dir.exists("P_07.$c"));
}

// ---- the fragment frame ----

TEST(Fragment, KeysMoveTheFrameWithinItsGuards) {
  TempDir dir;
  dir.write("P.PCX", planar_picture());
  struct Row {
    const char* name;
    std::vector<display::Key> keys;
    int x, y;
  } rows[] = {
      {"right stops at 383", std::vector<display::Key>(400, scan_key(kRight)), 383, 0},
      {"steps of 8 from 4 stop at 380",
       [] {
         std::vector<display::Key> v(4, scan_key(kRight));
         v.insert(v.end(), 60, scan_key(kEnd));
         return v;
       }(),
       380, 0},
      {"steps of 8 from 0 stop at 376", std::vector<display::Key>(60, scan_key(kEnd)), 376, 0},
      {"down stops at 157", std::vector<display::Key>(200, scan_key(kDown)), 0, 157},
      {"steps of 8 from 2 stop at 154",
       [] {
         std::vector<display::Key> v(2, scan_key(kDown));
         v.insert(v.end(), 30, scan_key(kPgDn));
         return v;
       }(),
       0, 154},
      {"nothing moves above or left of 0", {scan_key(kUp), scan_key(kLeft), scan_key(kPgUp), scan_key(kDel)}, 0, 0},
      {"del needs more than 7",
       {scan_key(kRight), scan_key(kRight), scan_key(kRight), scan_key(kRight), scan_key(kRight), scan_key(kRight),
        scan_key(kRight), scan_key(kDel)},
       7, 0},
      {"del from 8", {scan_key(kEnd), scan_key(kDel)}, 0, 0},
      {"pgup needs 8", {scan_key(kDown), scan_key(kDown), scan_key(kPgUp), scan_key(kPgDn), scan_key(kPgUp)}, 0, 2},
      {"letters act like their scan codes",
       {char_key('M'), char_key('M'), char_key('M'), char_key('P'), char_key('P'), char_key('K'), char_key('H'),
        char_key('O'), char_key('Q'), char_key('x')},
       10, 9},
  };
  for (const Row& r : rows) {
    ScriptedKeys keys = started();
    keys.key('1').key('\r').key('c').key('2');
    for (const display::Key& k : r.keys) keys.key(k);
    keys.key('\r');
    SessionRun run = run_session(keys, dir);
    EXPECT_EQ(run.session().fragment_x, r.x) << r.name;
    EXPECT_EQ(run.session().fragment_y, r.y) << r.name;
    // The fragment at the frame's place is now the source window ...
    for (auto [i, j] : {std::pair{0, 0}, {255, 191}, {17, 3}, {128, 100}}) {
      EXPECT_EQ(run.page1(kSourceX + i, kSourceY + j), pattern_colour(r.x + i, r.y + j)) << r.name << " " << i;
    }
    // ... and the frame is gone from the picture page.
    for (auto [i, j] : {std::pair{0, 0}, {255, 191}, {100, 0}, {0, 100}}) {
      EXPECT_EQ(run.page0(r.x + i, r.y + j), pattern_colour(r.x + i, r.y + j)) << r.name;
    }
    EXPECT_EQ(run.display->visible_page(), 1) << r.name;
    EXPECT_EQ(run.display->write_mode(), display::WriteMode::copy) << r.name;
  }
}

TEST(Fragment, EscLeavesTheSourceWindowAndThePositionStays) {
  TempDir dir;
  dir.write("P.PCX", planar_picture());
  ScriptedKeys keys = started();
  keys.key('1').key('\r').key('c');
  keys.key('2').scan(kRight).scan(kRight).key(27);  // moved, then left without a copy
  SessionRun escaped = run_session(keys, dir);
  EXPECT_EQ(escaped.session().fragment_x, 2);
  EXPECT_EQ(escaped.page1(kSourceX + 10, kSourceY + 10), 0);
  EXPECT_EQ(escaped.display->visible_page(), 1);
  EXPECT_EQ(escaped.page0(2, 0), pattern_colour(2, 0));

  ScriptedKeys twice = started();
  twice.key('1').key('\r').key('c');
  twice.key('2').scan(kRight).scan(kRight).key(27).key('2').scan(kRight).key('\r');
  SessionRun copied = run_session(twice, dir);
  EXPECT_EQ(copied.session().fragment_x, 3);
  EXPECT_EQ(copied.page1(kSourceX, kSourceY), pattern_colour(3, 0));
}

TEST(Fragment, ALoadEmptiesBothWindows) {
  TempDir dir;
  dir.write("P.PCX", planar_picture());
  ScriptedKeys keys = started();
  keys.key('1').key('\r').key('c').key('2').key('\r').key('8').key('1').key('\r').key('c');
  SessionRun run = run_session(keys, dir);
  for (int x : {10, 100, 200}) {
    EXPECT_EQ(run.page1(kSourceX + x, kSourceY + x / 2), 0);
    EXPECT_EQ(run.page1(kZxX + x, kZxY + x / 2), 0);
  }
  EXPECT_NE(run.session().picture.bitmap, (std::array<Byte, 6144>{}));  // the converted bitmap stays
}

// ---- conversions from the menu ----

TEST(Conversions, EscDuringAConversionStopsItAndShowsReady) {
  TempDir dir;
  dir.write("P.PCX", planar_picture());
  ScriptedKeys keys = started();
  keys.key('1').key('\r').key('c').key('2').key('\r').key('8').typed_ahead(char_key(27), 3);
  SessionRun run = run_session(keys, dir);
  EXPECT_TRUE(text_shown(*run.display, 1, 8, 342, "Ready", 15));  // the frame left the colour at 15
  int done_bits = 0;
  for (int y = 0; y < 192; ++y) {
    for (int c = 0; c < 3; ++c) done_bits += run.session().picture.bitmap[screens::bitmap_offset(y, c)] != 0;
    for (int c = 3; c < 32; ++c) ASSERT_EQ(run.session().picture.bitmap[screens::bitmap_offset(y, c)], 0) << c;
  }
  EXPECT_GT(done_bits, 0);  // columns 0 to 2 were converted
}

// ---- the editors ----

TEST(CellEditor, CursorWrapsAndChoicesCycle) {
  TempDir dir;
  struct Row {
    const char* name;
    std::vector<display::Key> keys;
    int column, row;
    PutColour put;
  } rows[] = {
      {"left from column 0 and up from row 0 wrap", {scan_key(kLeft), scan_key(kUp)}, 31, 23, {7, 0, 0}},
      {"letters move like arrows", {char_key('M'), char_key('M'), char_key('P'), char_key('K')}, 1, 1, {7, 0, 0}},
      {"right and down wrap", {scan_key(kLeft), scan_key(kRight), scan_key(kUp), scan_key(kDown)}, 0, 0, {7, 0, 0}},
      {"ink cycles through keep back to 7", std::vector<display::Key>(9, char_key('i')), 0, 0, {7, 0, 0}},
      {"PgUp acts like I", {scan_key(kPgUp), char_key('I')}, 0, 0, {0, 0, 0}},
      {"paper and bright", {char_key('p'), char_key('b'), char_key('B'), char_key('b')}, 0, 0, {7, 1, 0}},
      {"S resets the put colour", {char_key('i'), char_key('p'), char_key('b'), char_key('S')}, 0, 0, {7, 0, 0}},
      {"Del acts like S", {char_key('p'), scan_key(kDel)}, 0, 0, {7, 0, 0}},
      {"upper-case P moves down", {char_key('P')}, 0, 1, {7, 0, 0}},
  };
  for (const Row& r : rows) {
    ScriptedKeys keys = started();
    keys.key('6');
    for (const display::Key& k : r.keys) keys.key(k);
    keys.key(27);
    SessionRun run = run_session(keys, dir);
    EXPECT_EQ(run.session().cursor_column, r.column) << r.name;
    EXPECT_EQ(run.session().cursor_row, r.row) << r.name;
    EXPECT_EQ(run.session().put.ink, r.put.ink) << r.name;
    EXPECT_EQ(run.session().put.paper, r.put.paper) << r.name;
    EXPECT_EQ(run.session().put.bright, r.put.bright) << r.name;
    EXPECT_TRUE(text_shown(*run.display, 1, 8, 342, "Ready", 9)) << r.name;
    // The cursor is gone from the ZX window.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(run.page1(kZxX + 8 * r.column + k, kZxY + 8 * r.row + k), 0) << r.name;
  }
}

TEST(CellEditor, ChoiceFramesFollowTheChoice) {
  TempDir dir;
  ScriptedKeys keys = started();
  keys.key('6').key('i').key('p').key('p').key('b').key('b').key(27);
  SessionRun run = run_session(keys, dir);
  EXPECT_EQ(run.page1(345, 283), 0);  // ink 7's frame erased ...
  EXPECT_EQ(run.page1(355, 283), 9);  // ... ink 8's drawn
  EXPECT_EQ(run.page1(363, 292), 9);
  EXPECT_EQ(run.page1(273, 293), 0);  // paper 0 -> 2
  EXPECT_EQ(run.page1(293, 293), 9);
  EXPECT_EQ(run.page1(273, 303), 0);  // bright 0 -> 2
  EXPECT_EQ(run.page1(293, 312), 9);
}

TEST(CellEditor, WholeScreenChangesTheGridAndRedrawShowsIt) {
  TempDir dir;
  struct Row {
    const char* name;
    std::vector<display::Key> keys;
    int shown;  // ZX window pixel at (100, 100) afterwards
  } rows[] = {
      {"W alone changes nothing on screen", {char_key('W')}, 0},
      {"W then R recolours the window", {char_key('w'), char_key('R')}, 10},
      {"Ins redraws like R", {char_key('W'), scan_key(82)}, 10},
  };
  for (const Row& r : rows) {
    ScriptedKeys keys = started();
    keys.key('6');
    for (int i = 0; i < 4; ++i) keys.key('i');  // ink 2
    for (int i = 0; i < 5; ++i) keys.key('p');  // paper 5
    for (const display::Key& k : r.keys) keys.key(k);
    keys.key(27);
    SessionRun run = run_session(keys, dir);
    EXPECT_EQ(run.page1(kZxX + 100, kZxY + 100), r.shown) << r.name;
    for (const CellColour& c : run.session().picture.cells) ASSERT_EQ(c, (CellColour{2, 5, 0})) << r.name;
  }
}

TEST(CellEditor, EnterSetsAndRedrawsTheCursorCell) {
  TempDir dir;
  ScriptedKeys keys = started();
  keys.key('6').scan(kRight).scan(kDown);
  for (int i = 0; i < 3; ++i) keys.key('p');  // paper 3
  keys.key('b').key('\r').key(27);
  SessionRun run = run_session(keys, dir);
  EXPECT_EQ(run.session().picture.cell(1, 1), (CellColour{7, 3, 1}));
  EXPECT_EQ(run.session().picture.cell(0, 0), (CellColour{7, 0, 0}));
  EXPECT_EQ(run.page1(kZxX + 8, kZxY + 8), 7);    // paper 3 bright: index 7
  EXPECT_EQ(run.page1(kZxX + 15, kZxY + 15), 7);
  EXPECT_EQ(run.page1(kZxX + 16, kZxY + 8), 0);
}

TEST(ContrastEditor, LevelsAndPatternsWrap) {
  TempDir dir;
  struct Row {
    const char* name;
    std::vector<display::Key> keys;
    std::vector<std::pair<int, int>> entries;  // level, pattern
    int marker_level;
  } rows[] = {
      {"left from level 0 selects 15, up on 16 gives 0", {scan_key(kLeft), scan_key(kUp)}, {{15, 0}}, 15},
      {"down on 0 gives 16", {scan_key(kDown)}, {{0, 16}}, 0},
      {"right wraps to 0", {scan_key(kLeft), scan_key(kRight), scan_key(kUp)}, {{0, 1}, {15, 16}}, 0},
      {"letters act like arrows", {char_key('M'), char_key('H'), char_key('H'), char_key('P')}, {{1, 2}}, 1},
      {"R resets the table", {scan_key(kDown), scan_key(kRight), scan_key(kUp), char_key('r')}, {{0, 0}, {1, 1}}, 1},
  };
  for (const Row& r : rows) {
    ScriptedKeys keys = started();
    keys.key('7');
    for (const display::Key& k : r.keys) keys.key(k);
    keys.key(27);
    SessionRun run = run_session(keys, dir);
    for (auto [level, pattern] : r.entries) {
      EXPECT_EQ(run.session().contrast[static_cast<std::size_t>(level)], pattern) << r.name << " level " << level;
      // The swatch shows the pattern: its dot at the top-left of a 4 x 4 block.
      int x = 272 + 20 * level, y = 232;
      EXPECT_EQ(run.page1(x, y), pattern > 0 ? 15 : 0) << r.name;
    }
    int mx = 277 + 20 * r.marker_level;
    EXPECT_EQ(run.page1(mx - 1, 260), 9) << r.name;
    EXPECT_EQ(run.page1(mx + 1, 260), 9) << r.name;
    if (r.marker_level != 0) {
      EXPECT_EQ(run.page1(276, 260), 0) << r.name;
    }
    EXPECT_TRUE(text_shown(*run.display, 1, 8, 342, "Ready", 9)) << r.name;
  }
}

TEST(ContrastEditor, TheNewTableShapesTheNextConversion) {
  TempDir dir;
  dir.write("P.PCX", planar_picture());
  ScriptedKeys keys = started();
  // One step down on every level: level 0 goes from pattern 0 round to 16.
  keys.key('1').key('\r').key('c').key('2').key('\r').key('7');
  for (int level = 0; level < 16; ++level) keys.scan(kDown).scan(kRight);
  keys.key(27).key('4');
  SessionRun run = run_session(keys, dir);
  EXPECT_EQ(run.session().contrast[0], 16);
  EXPECT_EQ(run.session().contrast[9], 9);
  EXPECT_EQ(run.session().contrast[15], 15);
  // The fragment's pixel (0, 0) has index 0: with pattern 16 it is ink now.
  EXPECT_EQ(run.session().picture.bitmap[0] & 0x80, 0x80);
  EXPECT_EQ(run.page1(kZxX, kZxY), 14);
}

// ---- a session to look at ----

TEST(Session, TheWorkingScreenAfterAnAutomaticConversionIsWrittenAsPng) {
  TempDir dir;
  // A picture of 256 colours in bands: hue across, brightness down.
  ByteVector pixels(640 * 350);
  std::vector<std::array<int, 3>> colours;
  for (int i = 0; i < 256; ++i) {
    int hue = i % 16, level = i / 16;
    int r = (hue & 1 ? 255 : 60) * (level + 1) / 16, g = (hue & 2 ? 255 : 60) * (level + 1) / 16,
        b = (hue & 4 ? 255 : 60) * (level + 1) / 16;
    colours.push_back({r, g, b});
  }
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) pixels[static_cast<std::size_t>(y * 640 + x)] = static_cast<Byte>((y / 22) * 16 + x / 40);
  }
  dir.write("BANDS.PCX", testing::pcx_256(640, 350, pixels, testing::palette_of(colours)));
  ScriptedKeys keys = started();
  keys.key('1').key('\r').key('c').key('2');
  repeat(keys, kRight, 20);
  repeat(keys, kDown, 30);
  keys.key('\r').key('8');
  SessionRun run = run_session(keys, dir);
  ASSERT_EQ(run.shown.size(), static_cast<std::size_t>(display::kWidth * display::kHeight));
  // The ZX window holds more than one colour.
  std::set<std::uint32_t> zx_colours;
  for (int y = 20; y < 212; ++y) {
    for (int x = 320; x < 576; ++x) zx_colours.insert(run.shown[static_cast<std::size_t>(y * 640 + x)]);
  }
  EXPECT_GT(zx_colours.size(), 4u);
  ASSERT_TRUE(display::write_png(ZX_PNG_OUTPUT, display::kWidth, display::kHeight, run.shown).ok());
  auto check = zx::testing::run_command_in(
      dir, {"/usr/bin/python3", "-c",
            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); print(im.size, im.mode)",
            ZX_PNG_OUTPUT});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "(640, 350) RGB\n");
}

}  // namespace
}  // namespace zx::pcx
