// --dither auto as a user runs it: the message names the dither it chose, and the screen
// is the one that dither makes, for every kind of screen.
#include <gtest/gtest.h>

#include "testing/program_runner.h"
#include "zxferry/tests/screen_pictures.h"

namespace zx {
namespace {

using testing::Files;
using testing::run_program;

TEST(AutoDitherCommand, TheChosenDitherMakesTheSameScreen) {
  Files in{{"p.png", testing::gradient_png(true)}};
  const std::string kChose = "--dither auto chose ";
  for (const char* output : {"p.scr", "p.mlt", "p.img"}) {
    SCOPED_TRACE(output);
    auto picked = run_program("zxferry", {"convert", "p.png", "-o", output, "--dither", "auto"}, in);
    ASSERT_EQ(picked.status, 0) << picked.err;
    const auto at = picked.err.find(kChose);
    ASSERT_NE(at, std::string::npos) << picked.err;
    const std::string chosen = picked.err.substr(at + kChose.size(), picked.err.find('\n', at) - at - kChose.size());
    // The flicker mix has no ordered dither to choose.
    if (std::string(output) == "p.img") {
      EXPECT_NE(chosen, "bayer8");
    }
    auto named = run_program("zxferry", {"convert", "p.png", "-o", output, "--dither", chosen}, in);
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(picked.files[output], named.files[output]) << chosen;
  }
}

}  // namespace
}  // namespace zx
