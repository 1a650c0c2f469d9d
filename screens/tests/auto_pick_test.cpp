// The automatic pick of a dither: the combined measure of a drawing against its picture,
// and the pick among the candidates by it.
#include <gtest/gtest.h>

#include <functional>

#include "screens/attribute_fit.h"
#include "screens/auto_pick.h"
#include "screens/screen_render.h"

namespace zx::screens {
namespace {

LinearImage picture_of(int width, int height, const std::function<Linear(int, int)>& colour) {
  LinearImage p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(colour(x, y));
  return p;
}

const Linear kBlack{0, 0, 0}, kWhite{1, 1, 1}, kGrey{0.5f, 0.5f, 0.5f};

TEST(PictureDistance, ThePatternThatMixesATonesIsNearerThanTheNearestFlatColour) {
  const LinearImage grey = picture_of(32, 32, [](int, int) { return kGrey; });
  const LinearImage checks = picture_of(32, 32, [](int x, int y) { return (x + y) % 2 ? kWhite : kBlack; });
  const LinearImage white = picture_of(32, 32, [](int, int) { return kWhite; });
  EXPECT_EQ(picture_distance(grey, grey), 0.0f);
  EXPECT_LT(picture_distance(grey, checks), picture_distance(grey, white));
  // The unblurred part counts the grain: the checks are not the grey itself.
  EXPECT_GT(picture_distance(grey, checks), 0.1f);
  // The other way round, a flat grey is a poor drawing of the checks' sharp pattern.
  EXPECT_GT(picture_distance(checks, grey), 0.1f);
}

// A smooth picture of every hue and tone, 256 x 192.
Linear gradient(int x, int y) {
  return linear_of(static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y * 4 / 3) << 8 |
                   static_cast<std::uint32_t>(255 - (x + y) / 2));
}

// Text-like art in palette colours: the palette shows every cell of it exactly.
Linear blocks(int x, int y) {
  const Palette& palette = default_palette();
  return linear_of(((x / 3 + y / 5) % 4 == 0) ? palette.colour(kYellow, 1) : palette.colour(kBlue, 1));
}

std::function<std::optional<LinearImage>(Dither)> screen_drawing(const LinearImage& picture) {
  return [&picture](Dither dither) -> std::optional<LinearImage> {
    ConversionOptions options;
    options.dither = dither;
    auto screen = convert_picture(picture, options);
    if (!screen) return std::nullopt;
    return linear_of_render(render_screen(*screen, {}));
  };
}

TEST(PickDither, KeepsTheCandidateWhoseDrawingIsNearest) {
  const LinearImage photo = picture_of(kWidth, kHeight, gradient);
  auto picked = pick_dither(photo, auto_dither_candidates(), screen_drawing(photo));
  ASSERT_TRUE(picked);
  // The pick is the least of the candidates' measures.
  for (Dither dither : auto_dither_candidates()) {
    SCOPED_TRACE(std::string(dither_names().name_of(dither)));
    auto shown = screen_drawing(photo)(dither);
    ASSERT_TRUE(shown);
    EXPECT_LE(picked->distance, picture_distance(photo, *shown));
  }
  // A smooth gradient needs a mix: the nearest colours alone lose its tones.
  EXPECT_NE(picked->dither, Dither::none);

  // Every candidate shows the exact art exactly: the tie keeps the first, the default.
  const LinearImage art = picture_of(kWidth, kHeight, blocks);
  auto tie = pick_dither(art, auto_dither_candidates(), screen_drawing(art));
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->dither, Dither::adaptive);
  EXPECT_EQ(tie->distance, 0.0f);
}

TEST(PickDither, SkipsTheCandidatesThatDoNotApply) {
  const LinearImage photo = picture_of(kWidth, kHeight, gradient);
  auto only_none = [&](Dither dither) { return dither == Dither::none ? screen_drawing(photo)(dither) : std::nullopt; };
  auto picked = pick_dither(photo, auto_dither_candidates(), only_none);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->dither, Dither::none);
  EXPECT_FALSE(pick_dither(photo, auto_dither_candidates(), [](Dither) { return std::optional<LinearImage>(); }));
  // A drawing of another size is no drawing of the picture.
  auto wrong_size = [](Dither) { return std::optional<LinearImage>(LinearImage{8, 8, std::vector<Linear>(64)}); };
  EXPECT_FALSE(pick_dither(photo, auto_dither_candidates(), wrong_size));
}

}  // namespace
}  // namespace zx::screens
