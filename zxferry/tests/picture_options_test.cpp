// The picture options' names as the shell completions and the manual page give them: the
// words each completion offers for an option are exactly the names of its table, and the
// manual page's entry for the option names every one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "screens/attribute_fit.h"
#include "screens/multicolour.h"
#include "screens/palette.h"
#include "screens/picture_fit.h"
#include "screens/screen_render.h"

namespace zx {
namespace {

std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(ZX_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  return std::set<std::string>(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
}

// The bash table's words for an option: the line `  [--dither]="a b c"`.
std::set<std::string> bash_words(const std::string& script, const std::string& option) {
  std::string key = "[" + option + "]=\"";
  auto at = script.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  return words_of(script.substr(at, script.find('"', at) - at));
}

// The zsh completion's words for an option of convert: `--dither[...]:dither:(a b c)`.
std::set<std::string> zsh_words(const std::string& script, const std::string& option) {
  auto at = script.find("\n" + option + "[");
  if (at == std::string::npos) return {};
  std::string line = script.substr(at + 1, script.find('\n', at + 1) - at - 1);
  auto open = line.rfind(":(");
  if (open == std::string::npos) return {};
  return words_of(line.substr(open + 2, line.find(')', open) - open - 2));
}

// The manual page's entry for an option: from the line after .TP that names it to the
// next paragraph, with the roff escapes for a hyphen, fonts and quotes taken out, as
// words.
std::set<std::string> man_words(const std::string& page, const std::string& option) {
  std::string escaped;
  for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  auto at = page.find(".TP\n.BI " + escaped + " ");
  if (at == std::string::npos) at = page.find(".TP\n.BR " + escaped + " ");
  if (at == std::string::npos) return {};
  std::string entry;
  std::istringstream lines(page.substr(at + 4));
  for (std::string line; std::getline(lines, line);) {
    if (!entry.empty() && (line.starts_with(".TP") || line.starts_with(".SS") || line.starts_with(".SH"))) break;
    entry += line + "\n";
  }
  std::string plain;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] == '\\' && i + 1 < entry.size()) {
      if (entry[i + 1] == '-') plain += '-';
      else if (entry[i + 1] == 'f') ++i, plain += ' ';  // \fB, \fR, \fP: a font change
      else plain += ' ';
      ++i;
      continue;
    }
    bool word = std::isalnum(static_cast<unsigned char>(entry[i])) || entry[i] == '-';
    plain += word ? entry[i] : ' ';
  }
  return words_of(plain);
}

struct OptionNames {
  const char* option;
  std::vector<std::string> names;
};

// The names of the dithers, and auto: the pick among them.
std::vector<std::string> dither_option_names() {
  std::vector<std::string> names = screens::dither_names().names();
  names.emplace_back("auto");
  return names;
}

std::vector<OptionNames> picture_options() {
  return {
      {"--filter", screens::filter_names().names()},   {"--method", screens::method_names().names()},
      {"--dither", dither_option_names()},   {"--bright", screens::bright_names().names()},
      {"--palette", screens::palette_kinds().names()}, {"--flash", screens::flash_names().names()},
      {"--cell", screens::cell_height_names().names()},
  };
}

TEST(PictureOptionNames, EveryCompletionOffersExactlyTheNamesOfTheOptionsTable) {
  const std::string bash = read_source("completion/zxferry.bash");
  const std::string zsh = read_source("completion/_zxferry");
  for (const OptionNames& o : picture_options()) {
    SCOPED_TRACE(o.option);
    std::set<std::string> names(o.names.begin(), o.names.end());
    EXPECT_EQ(bash_words(bash, o.option), names);
    EXPECT_EQ(zsh_words(zsh, o.option), names);
  }
  // --to offers tape and disk forms too, and every kind a screen is written as.
  for (const std::string& name : screens::screen_output_names().names()) {
    EXPECT_TRUE(bash_words(bash, "--to").count(name)) << name;
    EXPECT_TRUE(zsh_words(zsh, "--to").count(name)) << name;
  }
}

TEST(PictureOptionNames, TheManualPageNamesEveryNameOfTheOptionsTable) {
  const std::string page = read_source("man/zxferry.1");
  for (const OptionNames& o : picture_options()) {
    SCOPED_TRACE(o.option);
    std::set<std::string> words = man_words(page, o.option);
    ASSERT_FALSE(words.empty()) << "no entry for the option";
    for (const std::string& name : o.names) EXPECT_TRUE(words.count(name)) << name;
  }
}

TEST(PictureOptionNames, TheReadersFindAMissingName) {
  // The readers above on small texts: a name left out is seen as missing.
  EXPECT_EQ(bash_words("  [--dither]=\"none cell\"\n", "--dither"), (std::set<std::string>{"none", "cell"}));
  EXPECT_EQ(zsh_words("x\n--dither[dithering]:dither:(none cell)\n", "--dither"),
            (std::set<std::string>{"none", "cell"}));
  std::set<std::string> words =
      man_words(".TP\n.BI \\-\\-dither \" kind\"\n.B adaptive\nor\n.BR floyd\\-steinberg .\n.TP\n.B cell\n", "--dither");
  EXPECT_TRUE(words.count("adaptive"));
  EXPECT_TRUE(words.count("floyd-steinberg"));
  EXPECT_FALSE(words.count("cell"));  // the next entry's
}

}  // namespace
}  // namespace zx
