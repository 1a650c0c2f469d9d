#include "screens/coherent_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "screens/colour_measure.h"

namespace zx::screens {
namespace {

using namespace measure;

// Ordered in Bayer 2 x 2 or 8 x 8 thresholds, diffused, or plain. (The 2 x 2 matrix
// draws the quarters in the finest even patterns, which the blur sees as flat; the 8 x 8
// one follows the tone in 64 steps. A 4 x 4 matrix, between them, would win on the blur
// alone where its sixteenths are too coarse for the tone.)
enum class Texture { ordered2, ordered8, diffused, plain };
constexpr std::array<Texture, 4> kTextures = {Texture::ordered2, Texture::ordered8, Texture::diffused, Texture::plain};

constexpr int kCells = kColumns * kCellRows;

// The weights, per pixel against the Oklab distance. Chosen on the benchmark pictures and
// on constructed ones (flat fields, dark gradients, text in tinted boxes).
//
// Grain: dots of two colours a distance d apart in share t leave about
// 0.3 d sqrt(t (1 - t)) after the blur (Floyd-Steinberg's blue noise, sigma 1).
constexpr float kGrainWeight = 0.1f;
// Darker and lighter halves of the unblurred cell: half the weight of the blurred tone.
constexpr float kTwoToneWeight = 0.5f;
// Changing pair across a smooth border costs as much as a distance of 0.03 in every pixel
// of a cell; changing texture, 0.01.
constexpr float kPairCoherence = 0.03f;
constexpr float kTextureCoherence = 0.03f;
// A border is smooth as far as the mean colours of the two cells lie less than this apart,
// and the cells' own darker and lighter halves less than kBusySpread.
constexpr float kSmoothStep = 0.08f;
constexpr float kBusySpread = 0.25f;
constexpr int kSweeps = 4;
// Across a smooth border, the two cells' colours as shown (the mean of each, the mixture
// its dots show from a distance) stepping further apart than the picture's own do costs
// kStepWeight times the excess beyond kStepSlack in every pixel: a seam where the picture
// has none, whatever pairs and textures make it. (Different pairs that show one colour
// cost only the coherence above.)
constexpr float kStepWeight = 1.0f;
constexpr float kStepSlack = 0.01f;
// The pairs the textures choose among: the one chosen and one more whose cost is
// within a tenth of it (and a distance of 0.02 in every pixel).
constexpr std::size_t kNearPairs = 2;
constexpr float kNearCost = 1.1f;
constexpr float kNearSlack = 0.02f;
// The texture score: a luma miss of 0.1 costs as much as a distance of 0.03; a cell whose
// structure is lost entirely (cs 0) as much as a distance of 0.2 in every pixel; near an
// edge where luma steps by 1, each pixel's unblurred distance as much as kEdgeWeight times
// it (a distance, not a miss in luma: a colour of the right lightness and the wrong hue
// is no better on an edge than elsewhere).
constexpr float kLumaWeight = 0.3f;
constexpr float kStructureWeight = 0.2f;
constexpr float kEdgeWeight = 1.0f;
// A blurred distance below this is not seen (about the least difference of colour the eye
// tells apart): a cell near a colour of the screen is drawn plain, not dotted to match.
constexpr float kUnseen = 0.03f;
// In a calm cell (its darker and lighter halves close), the cell's mean colour missed by
// more than kToneSlack costs twice the excess in every pixel: the blur alone lets a dark
// cell go black rather than show the few dots its tone asks for. Within the slack a cell
// stays plain: pixel art in another emulator's colours is not dotted to match them.
constexpr float kToneWeight = 2.0f;
constexpr float kToneSlack = 0.06f;
// Diffusion wins over an ordered texture or plain only by a distance of this much in every
// pixel, and by kCalmDiffusionMargin more in a calm cell: the others are regular, and
// alike from cell to cell.
constexpr float kDiffusionMargin = 0.02f;
constexpr float kCalmDiffusionMargin = 0.1f;
// Each pixel drawn in a colour on a grey of the picture costs the tint it adds (see
// tint_on_grey), unblurred: coloured dots on a grey show as such however sparse they are.
constexpr float kDotTintWeight = 1.0f;
// SSIM's constant for the contrast term with luma in 0..1, (0.03)^2.
constexpr float kC2 = 0.0009f;

// The colours a dither of a pair shows, by the share of ink: the two mixed in linear
// light, in Oklab and in luma, at 65 steps (between them, interpolated).
class MixLine {
 public:
  static constexpr int kSteps = 64;
  MixLine(Linear paper, Linear ink) {
    const LumaTable& luma = luma_table();
    for (int i = 0; i <= kSteps; ++i) {
      const Linear mix = add(paper, scale(sub(ink, paper), static_cast<float>(i) / kSteps));
      const Oklab lab = oklab_of(mix);
      oklab_[static_cast<std::size_t>(i)] = lab;
      chroma_[static_cast<std::size_t>(i)] = std::sqrt(lab.a * lab.a + lab.b * lab.b);
      luma_[static_cast<std::size_t>(i)] = luma(mix);
    }
  }
  Oklab oklab(float share) const {
    const auto [i, f] = step_of(share);
    const Oklab &a = oklab_[i], &b = oklab_[i + 1];
    return {a.l + (b.l - a.l) * f, a.a + (b.a - a.a) * f, a.b + (b.b - a.b) * f};
  }
  float luma(float share) const {
    const auto [i, f] = step_of(share);
    return luma_[i] + (luma_[i + 1] - luma_[i]) * f;
  }
  float chroma(float share) const {
    const auto [i, f] = step_of(share);
    return chroma_[i] + (chroma_[i + 1] - chroma_[i]) * f;
  }

 private:
  static std::pair<std::size_t, float> step_of(float share) {
    const float at = std::clamp(share, 0.0f, 1.0f) * kSteps;
    const int i = std::min(static_cast<int>(at), kSteps - 1);
    return {static_cast<std::size_t>(i), at - static_cast<float>(i)};
  }
  std::array<Oklab, kSteps + 1> oklab_{};
  std::array<float, kSteps + 1> luma_{};
  std::array<float, kSteps + 1> chroma_{};
};

// A colour of the picture with what the distances below need of it, found once.
// A hue is clear from a chroma of kClearHue, fully from twice that.
constexpr float kClearHue = 0.03f;
struct PictureColour {
  Oklab lab;
  float chroma = 0;
  float clear = 0;  // how clear its hue is, 0 (a grey) to 1
  float ua = 0, ub = 0;  // the direction of its hue, where it is clear
};
PictureColour picture_colour(Oklab lab) {
  const float chroma = std::sqrt(lab.a * lab.a + lab.b * lab.b);
  PictureColour p{lab, chroma, std::clamp(chroma / kClearHue - 1, 0.0f, 1.0f)};
  if (p.clear > 0) p.ua = lab.a / chroma, p.ub = lab.b / chroma;
  return p;
}

// The distance of a shown colour from the picture's, for the pair a region is drawn in:
// Oklab with the two components of colour counted twice, since a wrong hue (a grey drawn
// in red and white) is worse than the grain of the right one. Where the picture has a
// clear hue, losing it (a shown colour nearer grey) counts three times: a dusky blue lies
// about as far from white and black dots as from blue and black ones, which keep its hue
// a little too strong, and the eye takes them for the colour sooner.
constexpr float kHueWeight = 2.0f;
constexpr float kLostHueWeight = 3.0f;
// The square of the distance.
inline float hue_weighted_distance2(Oklab shown, const PictureColour& picture) {
  const Oklab& p = picture.lab;
  const float dl = shown.l - p.l, da = shown.a - p.a, db = shown.b - p.b;
  const float colour2 = kHueWeight * kHueWeight * (da * da + db * db);
  // Losing a clear hue: the miss along it toward grey counts the more.
  const float radial = da * picture.ua + db * picture.ub;
  if (radial >= 0) return dl * dl + colour2;
  const float lost = kHueWeight + (kLostHueWeight - kHueWeight) * picture.clear;
  return dl * dl + colour2 + (lost * lost - kHueWeight * kHueWeight) * radial * radial;
}
inline float hue_weighted_distance(Oklab shown, const PictureColour& picture) {
  return std::sqrt(hue_weighted_distance2(shown, picture));
}

// The same distance from the picture's colour q to the nearest mixture of a and b (the
// nearest found with every component of colour counted twice).
float hue_weighted_segment_distance(const PictureColour& q, Oklab a, Oklab b) {
  auto weighted = [](Oklab c) { return Oklab{c.l, kHueWeight * c.a, kHueWeight * c.b}; };
  const float t = oklab_segment_place(weighted(q.lab), weighted(a), weighted(b)).t;
  const Oklab p{a.l + t * (b.l - a.l), a.a + t * (b.a - a.a), a.b + t * (b.b - a.b)};
  return hue_weighted_distance(p, q);
}

// The tint a mixture adds to a grey, beyond what the eye does not see: a grey drawn in a
// light colour's dots and white (pale red on white for a warm grey) reads as rows of
// coloured dots, however near its blur comes. Nothing for a picture colour with a clear
// hue of its own.
constexpr float kUnseenTint = 0.01f;
inline float tint_on_grey(float shown_chroma, const PictureColour& picture) {
  if (picture.clear >= 1) return 0;
  return (1 - picture.clear) * kHueWeight * std::max(0.0f, shown_chroma - picture.chroma - kUnseenTint);
}

// A distance less what the eye does not see, never below 0. (x + |x|) / 2 is exactly
// max(0, x) for every finite x, and has no branch for the compiler to lay down: in the
// innermost loops the sign is a coin toss, and a branch on it is mispredicted half the time.
float unseen_less(float distance) {
  const float x = distance - kUnseen;
  return (x + std::abs(x)) * 0.5f;
}
// The same from the distance's square.
inline float unseen_less2(float distance2) {
  return distance2 <= kUnseen * kUnseen ? 0.0f : std::sqrt(distance2) - kUnseen;
}

struct CellFacts {
  std::array<Linear, 16> coarse{};       // 2 x 2 means of the blurred picture
  std::array<PictureColour, 16> coarse_colour{};  // the same in Oklab
  PictureColour darker, lighter;  // means of the darker and the lighter pixels, unblurred
  Linear darker_linear, lighter_linear;
  Oklab mean;
  float spread = 0;  // the distance from darker to lighter
};

class CoherentConverter {
 public:
  CoherentConverter(const LinearImage& picture, const ConversionOptions& options,
                    const std::vector<std::optional<ExactCell>>& exact)
      : picture_(picture), options_(options), exact_(exact), choices_(allowed_choices(options)) {
    for (std::size_t i = 0; i < 16; ++i) {
      colours_[i] = linear_of(options.palette.rgb[i]);
      oklab_[i] = oklab_of(colours_[i]);
    }
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bayer2_[static_cast<std::size_t>(y * 8 + x)] = bayer_threshold(2, x, y);
        bayer8_[static_cast<std::size_t>(y * 8 + x)] = bayer_threshold(8, x, y);
      }
    lines_.reserve(choices_.size());
    for (const CellChoice& c : choices_) lines_.emplace_back(paper_of_choice(c), ink_of_choice(c));
    const std::size_t n = picture.pixels.size();
    const LumaTable& luma = luma_table();
    luma_.resize(n);
    source_oklab_.resize(n);
    source_colour_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      luma_[i] = luma(picture.pixels[i]);
      source_oklab_[i] = oklab_of(picture.pixels[i]);
      source_colour_[i] = picture_colour(source_oklab_[i]);
    }
    // How sharply the picture's luma steps at each pixel: the largest step to a neighbour.
    edge_.assign(n, 0.0f);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        float here = luma_[index(x, y)], step = 0;
        if (x > 0) step = std::max(step, std::abs(here - luma_[index(x - 1, y)]));
        if (x + 1 < kWidth) step = std::max(step, std::abs(here - luma_[index(x + 1, y)]));
        if (y > 0) step = std::max(step, std::abs(here - luma_[index(x, y - 1)]));
        if (y + 1 < kHeight) step = std::max(step, std::abs(here - luma_[index(x, y + 1)]));
        edge_[index(x, y)] = step;
      }
    // Near an edge: the largest step within a pixel, so that dots beside a letter or an
    // outline count as much as dots on it.
    std::vector<float> near(n, 0.0f);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        float most = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (xx >= 0 && xx < kWidth && yy >= 0 && yy < kHeight) most = std::max(most, edge_[index(xx, yy)]);
          }
        near[index(x, y)] = most;
      }
    edge_ = std::move(near);
    std::vector<Linear> blurred;
    binomial_blur(kWidth, kHeight, picture.pixels, blurred);
    facts_.resize(kCells);
    for (int cell = 0; cell < kCells; ++cell) facts_[static_cast<std::size_t>(cell)] = cell_facts(cell, blurred);
  }

  ScreenBytes run() {
    choose_pairs();
    choose_textures();
    ScreenBytes screen{};
    errors_.assign(picture_.pixels.size(), Linear{});
    for (int cell = 0; cell < kCells; ++cell) {
      const int column = cell % kColumns, row = cell / kColumns;
      if (const auto& taken = exact_[static_cast<std::size_t>(cell)]) {
        put_exact_cell(screen, column, row, *taken);
        continue;
      }
      const CellChoice& choice = choices_[pair_[static_cast<std::size_t>(cell)]];
      const Window window{column * 8, row * 8, 8, 8};
      const WindowBits bits = draw(window, cell, choice, texture_[static_cast<std::size_t>(cell)]);
      for (int i = 0; i < 64; ++i)
        if (bits[static_cast<std::size_t>(i)]) set_pixel(screen, column * 8 + i % 8, row * 8 + i / 8, true);
      screen[cell_attribute_offset(row, column)] = make_attribute(choice.ink, choice.paper, choice.bright);
    }
    return screen;
  }

 private:
  static std::size_t index(int x, int y) { return static_cast<std::size_t>(y * kWidth + x); }
  // The index of the picture's pixel nearest to (x, y), which may lie off the screen: the
  // picture goes on beyond its edges as its edge pixels.
  static std::size_t clamped(int x, int y) { return index(std::clamp(x, 0, kWidth - 1), std::clamp(y, 0, kHeight - 1)); }
  static int cell_x(int cell) { return cell % kColumns * 8; }
  static int cell_y(int cell) { return cell / kColumns * 8; }
  std::size_t colour_index(int colour, int bright) const { return static_cast<std::size_t>(colour + 8 * bright); }
  Linear paper_of_choice(const CellChoice& c) const { return colours_[colour_index(c.paper, c.bright)]; }
  Linear ink_of_choice(const CellChoice& c) const { return colours_[colour_index(c.ink, c.bright)]; }
  bool is_exact(int cell) const { return exact_[static_cast<std::size_t>(cell)].has_value(); }

  CellFacts cell_facts(int cell, const std::vector<Linear>& blurred) const {
    CellFacts f;
    const int x0 = cell_x(cell), y0 = cell_y(cell);
    std::array<Oklab, 64> sharp{};
    std::array<std::pair<float, int>, 64> by_luma{};  // each pixel's luma and place
    for (int i = 0; i < 64; ++i) {
      std::size_t g = index(x0 + i % 8, y0 + i / 8);
      sharp[static_cast<std::size_t>(i)] = source_oklab_[g];
      by_luma[static_cast<std::size_t>(i)] = {luma_[g], i};
    }
    for (int k = 0; k < 16; ++k) {
      const int cx = x0 + k % 4 * 2, cy = y0 + k / 4 * 2;
      Linear sum{};
      for (int d = 0; d < 4; ++d) sum = add(sum, blurred[index(cx + d % 2, cy + d / 2)]);
      f.coarse[static_cast<std::size_t>(k)] = scale(sum, 0.25f);
      f.coarse_colour[static_cast<std::size_t>(k)] = picture_colour(oklab_of(f.coarse[static_cast<std::size_t>(k)]));
    }
    // The halves split at the middle of the cell's range of luma, so that a few pixels of
    // a line or a letter make a half of their own.
    float lowest = 1, highest = 0;
    for (const auto& [l, at] : by_luma) lowest = std::min(lowest, l), highest = std::max(highest, l);
    const float middle = (lowest + highest) / 2;
    Oklab dark{}, light{}, all{};
    Linear dark_linear{}, light_linear{};
    int dark_count = 0;
    for (const auto& [l, at] : by_luma) dark_count += l < middle;
    for (const auto& [l, at] : by_luma) {
      const Linear& p = picture_.pixels[index(x0 + at % 8, y0 + at / 8)];
      const Oklab& q = sharp[static_cast<std::size_t>(at)];
      const bool is_dark = dark_count > 0 && l < middle;
      const float weight = 1.0f / static_cast<float>(is_dark ? dark_count : 64 - dark_count);
      Linear& linear_half = is_dark ? dark_linear : light_linear;
      Oklab& half = is_dark ? dark : light;
      linear_half = add(linear_half, scale(p, weight));
      half.l += q.l * weight, half.a += q.a * weight, half.b += q.b * weight;
      all.l += q.l / 64, all.a += q.a / 64, all.b += q.b / 64;
    }
    if (dark_count == 0) dark = light, dark_linear = light_linear;
    f.darker = picture_colour(dark), f.lighter = picture_colour(light), f.mean = all;
    f.darker_linear = dark_linear, f.lighter_linear = light_linear;
    f.spread = std::sqrt(oklab_distance2(dark, light));
    return f;
  }

  // ---- Pairs ----

  float pair_cost(const CellFacts& f, std::size_t choice) const {
    const CellChoice& c = choices_[choice];
    const MixLine& line = lines_[choice];
    const Oklab a = oklab_[colour_index(c.paper, c.bright)], b = oklab_[colour_index(c.ink, c.bright)];
    const Linear paper = paper_of_choice(c), ink = ink_of_choice(c);
    const float span = std::sqrt(oklab_distance2(a, b));
    // The colour a dither of the pair shows for each sample is their mixture in linear
    // light, in the share the dither takes.
    float tone = 0;
    for (std::size_t k = 0; k < f.coarse.size(); ++k) {
      const float share = place_on_segment(f.coarse[k], paper, ink);
      const Oklab shown = line.oklab(share);
      tone += unseen_less2(hue_weighted_distance2(shown, f.coarse_colour[k])) +
              tint_on_grey(line.chroma(share), f.coarse_colour[k]);
    }
    // The grain is judged on the unblurred halves: where they are the two colours
    // themselves (an edge, a sprite on its ground) the pair adds none.
    const float dark_share = place_on_segment(f.darker_linear, paper, ink);
    const float light_share = place_on_segment(f.lighter_linear, paper, ink);
    const float grain =
        span * (std::sqrt(dark_share * (1 - dark_share)) + std::sqrt(light_share * (1 - light_share))) / 2;
    float halves =
        unseen_less(hue_weighted_segment_distance(f.darker, a, b)) + unseen_less(hue_weighted_segment_distance(f.lighter, a, b));
    return 4 * tone + 64 * kGrainWeight * grain + kTwoToneWeight * 32 * halves +
           64 * bright_preference(c, options_.bright);
  }

  // How much a change of pair or texture across the border of two cells costs, per
  // pixel: 1 where the picture runs on flat, 0 where it steps or either cell is busy.
  float smoothness(int a, int b) const {
    const CellFacts &fa = facts_[static_cast<std::size_t>(a)], &fb = facts_[static_cast<std::size_t>(b)];
    float step = std::sqrt(oklab_distance2(fa.mean, fb.mean));
    float flat = std::clamp(1 - step / kSmoothStep, 0.0f, 1.0f);
    float calm = std::clamp(1 - (fa.spread + fb.spread) / (2 * kBusySpread), 0.0f, 1.0f);
    return flat * calm;
  }

  // What the colours two neighbours are shown in cost, per pixel, for stepping further
  // apart than own, the distance between the picture's own colours of the two.
  static float visible_step(Oklab shown_a, Oklab shown_b, float own) {
    const float slack = own + kStepSlack;
    const float apart2 = oklab_distance2(shown_a, shown_b);
    if (apart2 <= slack * slack) return 0;
    return kStepWeight * (std::sqrt(apart2) - slack);
  }

  // The neighbours of a cell that take part (exact cells are fixed and apart).
  template <typename Visit>
  void for_each_neighbour(int cell, Visit visit) const {
    const int column = cell % kColumns, row = cell / kColumns;
    const int around[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& d : around) {
      const int c = column + d[0], r = row + d[1];
      if (c < 0 || c >= kColumns || r < 0 || r >= kCellRows) continue;
      const int other = r * kColumns + c;
      if (!is_exact(other)) visit(other);
    }
  }

  // Iterated conditional modes: each cell in turn takes the one of its candidate labels
  // that costs least with its neighbours' labels as they stand, until nothing changes or
  // the sweeps run out. cost(cell, label) is the cell's own cost; each neighbour adds
  // 64 * smoothness * difference(cell, label, neighbour, its label, the distance between
  // the two cells' mean colours) (a weight per pixel).
  template <typename Candidates, typename Cost, typename Difference>
  void settle(std::vector<std::size_t>& label, Candidates candidates, Cost cost, Difference difference) const {
    std::vector<float> smooth(static_cast<std::size_t>(kCells) * 4, 0.0f), own(smooth.size(), 0.0f);
    std::vector<std::array<int, 4>> others(kCells);
    std::vector<int> count(kCells, 0);
    for (int cell = 0; cell < kCells; ++cell)
      for_each_neighbour(cell, [&](int other) {
        const std::size_t k = static_cast<std::size_t>(count[static_cast<std::size_t>(cell)]++);
        others[static_cast<std::size_t>(cell)][k] = other;
        smooth[static_cast<std::size_t>(cell) * 4 + k] = 64 * smoothness(cell, other);
        own[static_cast<std::size_t>(cell) * 4 + k] = std::sqrt(
            oklab_distance2(facts_[static_cast<std::size_t>(cell)].mean, facts_[static_cast<std::size_t>(other)].mean));
      });
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
      bool changed = false;
      for (int cell = 0; cell < kCells; ++cell) {
        if (is_exact(cell)) continue;
        const std::size_t c = static_cast<std::size_t>(cell);
        auto total_of = [&](std::size_t l) {
          float total = cost(cell, l);
          for (std::size_t k = 0; k < static_cast<std::size_t>(count[c]); ++k)
            if (smooth[c * 4 + k] > 0)
              total += smooth[c * 4 + k] * difference(cell, l, others[c][k],
                                                      label[static_cast<std::size_t>(others[c][k])], own[c * 4 + k]);
          return total;
        };
        // The neighbours only add, so a label whose own cost is above what the present
        // one costs in all cannot win.
        const float present = total_of(label[c]);
        std::size_t best = label[c];
        float best_cost = std::numeric_limits<float>::max();
        for (std::size_t l : candidates(cell)) {
          if (cost(cell, l) > std::min(best_cost, present)) continue;
          const float total = l == label[c] ? present : total_of(l);
          if (total < best_cost) best_cost = total, best = l;
        }
        if (best != label[c]) changed = true;
        label[c] = best;
      }
      if (!changed) break;
    }
  }

  // Each cell's pair, with its neighbours'; and the few pairs that come near it, which
  // the textures then choose among (the score of a texture sees what the pair cost
  // cannot: the steps an ordered texture takes, the grain a diffusion leaves).
  void choose_pairs() {
    const std::size_t n = choices_.size();
    std::vector<float> costs(static_cast<std::size_t>(kCells) * n, 0.0f);
    // The colour each pair shows a cell in, from a distance: the mixture of the cell's
    // mean colour.
    std::vector<Oklab> shown(static_cast<std::size_t>(kCells) * n);
    pair_.assign(kCells, 0);
    for (int cell = 0; cell < kCells; ++cell) {
      if (is_exact(cell)) continue;
      const CellFacts& f = facts_[static_cast<std::size_t>(cell)];
      Linear mean{};
      for (const Linear& c : f.coarse) mean = add(mean, scale(c, 1.0f / static_cast<float>(f.coarse.size())));
      float best = std::numeric_limits<float>::max();
      for (std::size_t k = 0; k < n; ++k) {
        shown[static_cast<std::size_t>(cell) * n + k] =
            lines_[k].oklab(place_on_segment(mean, paper_of_choice(choices_[k]), ink_of_choice(choices_[k])));
        float c = pair_cost(f, k);
        costs[static_cast<std::size_t>(cell) * n + k] = c;
        if (c < best) best = c, pair_[static_cast<std::size_t>(cell)] = k;
      }
    }
    std::vector<std::size_t> every(n);
    for (std::size_t k = 0; k < n; ++k) every[k] = k;
    settle(
        pair_, [&](int) -> const std::vector<std::size_t>& { return every; },
        [&](int cell, std::size_t k) { return costs[static_cast<std::size_t>(cell) * n + k]; },
        [&](int a, std::size_t ka, int b, std::size_t kb, float own_step) {
          return (ka == kb ? 0.0f : kPairCoherence) +
                 visible_step(shown[static_cast<std::size_t>(a) * n + ka], shown[static_cast<std::size_t>(b) * n + kb], own_step);
        });
    near_pairs_.assign(kCells, {});
    for (int cell = 0; cell < kCells; ++cell) {
      if (is_exact(cell)) continue;
      const std::size_t chosen = pair_[static_cast<std::size_t>(cell)];
      const float* own = &costs[static_cast<std::size_t>(cell) * n];
      std::vector<NearPair>& near = near_pairs_[static_cast<std::size_t>(cell)];
      near.push_back({chosen, 0.0f});
      std::vector<std::size_t> order(every);
      std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, kNearPairs + 1)),
                        order.end(), [&](std::size_t a, std::size_t b) { return own[a] < own[b]; });
      for (std::size_t i = 0; i < n && near.size() < kNearPairs; ++i)
        if (order[i] != chosen && own[order[i]] <= own[chosen] * kNearCost + 64 * kNearSlack)
          near.push_back({order[i], own[order[i]] - own[chosen]});
    }
  }

  // ---- Textures ----

  // The pair and texture of each cell, as one label: pair * kTextures.size() + texture.
  void choose_textures() {
    const std::size_t t_count = kTextures.size();
    std::vector<std::vector<std::size_t>> candidates(kCells);
    std::vector<std::vector<float>> scores(kCells);
    std::vector<std::vector<Oklab>> shown(kCells);  // each candidate's colour from a distance
    std::vector<std::size_t> label(kCells, 0);
    texture_.assign(kCells, Texture::ordered2);
    for (int cell = 0; cell < kCells; ++cell) {
      if (is_exact(cell)) continue;
      const std::size_t c = static_cast<std::size_t>(cell);
      float best = std::numeric_limits<float>::max();
      const CellSource source = cell_source(cell);
      for (const auto& [k, extra] : near_pairs_[c])
        for (std::size_t t = 0; t < t_count; ++t) {
          // Another pair keeps what its own cost says against it.
          Oklab mean;
          const float score = texture_score(cell, source, k, kTextures[t], mean) + extra;
          candidates[c].push_back(k * t_count + t);
          scores[c].push_back(score);
          shown[c].push_back(mean);
          if (score < best) best = score, label[c] = k * t_count + t;
        }
    }
    // The Bayer matrices nest (the 2 x 2 pattern of a quarter is the 8 x 8 one of 16 in
    // 64), so ordered textures of either size join without a seam.
    auto ordered = [](Texture t) { return t == Texture::ordered2 || t == Texture::ordered8; };
    auto place = [&](int cell, std::size_t l) {
      const std::size_t c = static_cast<std::size_t>(cell);
      return static_cast<std::size_t>(std::find(candidates[c].begin(), candidates[c].end(), l) - candidates[c].begin());
    };
    settle(
        label, [&](int cell) -> const std::vector<std::size_t>& { return candidates[static_cast<std::size_t>(cell)]; },
        [&](int cell, std::size_t l) { return scores[static_cast<std::size_t>(cell)][place(cell, l)]; },
        [&](int a, std::size_t la, int b, std::size_t lb, float own_step) {
          const float step = visible_step(shown[static_cast<std::size_t>(a)][place(a, la)],
                                          shown[static_cast<std::size_t>(b)][place(b, lb)], own_step);
          if (la / t_count != lb / t_count) return kPairCoherence + kTextureCoherence + step;
          const Texture ta = kTextures[la % t_count], tb = kTextures[lb % t_count];
          return (ta == tb || (ordered(ta) && ordered(tb)) ? 0.0f : kTextureCoherence) + step;
        });
    for (int cell = 0; cell < kCells; ++cell) {
      if (is_exact(cell)) continue;
      const std::size_t c = static_cast<std::size_t>(cell);
      pair_[c] = label[c] / t_count;
      texture_[c] = kTextures[label[c] % t_count];
    }
  }

  // A block of the screen: the cell itself, or the cell with a margin for scoring.
  struct Window {
    int x0, y0, w, h;
  };
  // A window's bitmap, row by row, true for ink (on the stack: a texture is drawn for
  // every candidate of every cell).
  using WindowBits = std::array<bool, 144>;

  // The window a cell is scored in: the cell and two pixels around it, so that the blur
  // sees the cell's edges as they will look among neighbours that go on alike. (At the
  // screen's edges the picture goes on as its edge pixels, so that a cell there scores as
  // one inside would.)
  static Window scoring_window(int cell) { return {cell_x(cell) - 2, cell_y(cell) - 2, 12, 12}; }
  static std::size_t in_window(int k) { return static_cast<std::size_t>((k / 8 + 2) * 12 + k % 8 + 2); }

  // What every texture of a cell is measured against: the blurred picture in the cell.
  struct CellSource {
    std::array<Oklab, 64> blurred{};
    std::array<PictureColour, 64> blurred_colour{};
    std::array<float, 64> luma{};
    float luma_mean = 0, luma_variance = 0;
    Oklab tone;  // the cell's mean colour
    float calm = 0;
  };

  CellSource cell_source(int cell) {
    const Window window = scoring_window(cell);
    source_.resize(144);
    for (std::size_t i = 0; i < 144; ++i)
      source_[i] = picture_.pixels[clamped(window.x0 + static_cast<int>(i % 12), window.y0 + static_cast<int>(i / 12))];
    binomial_blur(12, 12, source_, source_blurred_);
    const LumaTable& luma = luma_table();
    CellSource out;
    Linear sum{};
    for (int k = 0; k < 64; ++k) {
      const std::size_t i = in_window(k), o = static_cast<std::size_t>(k);
      out.blurred[o] = oklab_of(source_blurred_[i]);
      out.blurred_colour[o] = picture_colour(out.blurred[o]);
      out.luma[o] = luma(source_blurred_[i]);
      out.luma_mean += out.luma[o] / 64;
      sum = add(sum, source_[i]);
    }
    for (float l : out.luma) out.luma_variance += (l - out.luma_mean) * (l - out.luma_mean) / 64;
    out.tone = oklab_of(scale(sum, 1.0f / 64));
    out.calm = std::clamp(1 - facts_[static_cast<std::size_t>(cell)].spread / kBusySpread, 0.0f, 1.0f);
    return out;
  }

  // The score of drawing the cell with the pair in the texture, on the picture alone (a
  // diffused cell as if no error came in, so that like cells score alike), drawn over the
  // scoring window and scored in the cell.
  // shown is the cell's colour as the texture shows it from a distance.
  float texture_score(int cell, const CellSource& source, std::size_t choice_index, Texture texture, Oklab& shown) {
    const CellChoice& choice = choices_[choice_index];
    const MixLine& line = lines_[choice_index];
    const Window window = scoring_window(cell);
    const WindowBits bits = draw(window, -1, choice, texture);
    // A two-colour output blurs as its share of ink does.
    share_.resize(144);
    for (std::size_t i = 0; i < 144; ++i) share_[i] = static_cast<float>(bits[i]);  // 1 or 0, with no branch
    blur_shares(share_, share_blurred_);
    const EdgeTerms& edges = edge_terms(cell, choice_index);
    float distance = 0, luma_miss = 0, edge_miss = 0, ink_share = 0, dot_tint = 0;
    std::array<float, 64> out_luma{};
    float out_mean = 0;
    for (int k = 0; k < 64; ++k) {
      const std::size_t i = in_window(k), o = static_cast<std::size_t>(k);
      const float shown = share_blurred_[i];
      const Oklab mix = line.oklab(shown);
      distance += unseen_less2(oklab_distance2(mix, source.blurred[o])) + tint_on_grey(line.chroma(shown), source.blurred_colour[o]);
      out_luma[o] = line.luma(shown);
      out_mean += out_luma[o] / 64;
      luma_miss += std::abs(out_luma[o] - source.luma[o]);
      edge_miss += bits[i] ? edges.ink[o] : edges.paper[o];
      dot_tint += bits[i] ? edges.ink_tint[o] : edges.paper_tint[o];
      ink_share += share_[i] / 64;
    }
    shown = line.oklab(ink_share);
    const float tone = std::sqrt(oklab_distance2(source.tone, shown));
    // The contrast and structure term of SSIM between the blurred luma of picture and
    // output.
    float out_var = 0, covariance = 0;
    for (std::size_t k = 0; k < 64; ++k) {
      out_var += (out_luma[k] - out_mean) * (out_luma[k] - out_mean) / 64;
      covariance += (source.luma[k] - source.luma_mean) * (out_luma[k] - out_mean) / 64;
    }
    const float cs = (2 * covariance + kC2) / (source.luma_variance + out_var + kC2);
    const float margin = texture == Texture::diffused ? kDiffusionMargin + kCalmDiffusionMargin * source.calm : 0.0f;
    return distance + kLumaWeight * luma_miss + kStructureWeight * 64 * (1 - cs) +
           kToneWeight * 64 * source.calm * std::max(0.0f, tone - kToneSlack) + kEdgeWeight * edge_miss +
           kDotTintWeight * dot_tint + 64 * margin;
  }

  // Each pixel's term of the edge miss with ink and with paper (and the tint each adds to a
  // grey), the same for every texture of a pair: made once per cell and pair (the textures
  // of one pair are scored in turn).
  struct EdgeTerms {
    int cell = -1;
    std::size_t choice = 0;
    std::array<float, 64> ink{}, paper{};
    std::array<float, 64> ink_tint{}, paper_tint{};  // the tint each adds to a grey (tint_on_grey)
  };
  const EdgeTerms& edge_terms(int cell, std::size_t choice_index) {
    if (edge_terms_.cell == cell && edge_terms_.choice == choice_index) return edge_terms_;
    const CellChoice& choice = choices_[choice_index];
    const Oklab paper_lab = oklab_[colour_index(choice.paper, choice.bright)];
    const Oklab ink_lab = oklab_[colour_index(choice.ink, choice.bright)];
    const float paper_chroma = std::sqrt(paper_lab.a * paper_lab.a + paper_lab.b * paper_lab.b);
    const float ink_chroma = std::sqrt(ink_lab.a * ink_lab.a + ink_lab.b * ink_lab.b);
    edge_terms_.cell = cell;
    edge_terms_.choice = choice_index;
    for (std::size_t k = 0; k < 64; ++k) {
      const std::size_t g = index(cell_x(cell) + static_cast<int>(k % 8), cell_y(cell) + static_cast<int>(k / 8));
      edge_terms_.ink[k] = edge_[g] * std::sqrt(oklab_distance2(ink_lab, source_oklab_[g]));
      edge_terms_.paper[k] = edge_[g] * std::sqrt(oklab_distance2(paper_lab, source_oklab_[g]));
      edge_terms_.ink_tint[k] = tint_on_grey(ink_chroma, source_colour_[g]);
      edge_terms_.paper_tint[k] = tint_on_grey(paper_chroma, source_colour_[g]);
    }
    return edge_terms_;
  }

  // Where each pixel of a scoring window lies between a pair's two colours, which both
  // ordered textures threshold: made once per window and pair.
  struct WindowPlaces {
    int x0 = 0, y0 = 0;
    int ink = -1, paper = -1, bright = -1;
    std::array<float, 144> place{};
  };
  const std::array<float, 144>& window_places(const Window& window, const CellChoice& choice, Linear paper, Linear ink) {
    WindowPlaces& p = window_places_;
    if (p.x0 == window.x0 && p.y0 == window.y0 && p.ink == choice.ink && p.paper == choice.paper &&
        p.bright == choice.bright)
      return p.place;
    p.x0 = window.x0, p.y0 = window.y0, p.ink = choice.ink, p.paper = choice.paper, p.bright = choice.bright;
    for (std::size_t i = 0; i < p.place.size(); ++i) {
      const int x = window.x0 + static_cast<int>(i) % window.w, y = window.y0 + static_cast<int>(i) / window.w;
      p.place[i] = place_on_segment(picture_.pixels[clamped(x, y)], paper, ink);
    }
    return p.place;
  }

  // The 5 x 5 binomial blur of binomial_blur on a 12 x 12 window of ink shares, at the
  // 8 x 8 cell inside it only, whose every tap lies in the window.
  static void blur_shares(const std::vector<float>& in, std::vector<float>& out) {
    static constexpr float kWeight[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
    std::array<float, 144> rows{};
    out.assign(144, 0.0f);
    for (int y = 0; y < 12; ++y)
      for (int x = 2; x < 10; ++x) {
        float sum = 0;
        for (int d = -2; d <= 2; ++d) sum += in[static_cast<std::size_t>(y * 12 + x + d)] * kWeight[d + 2];
        rows[static_cast<std::size_t>(y * 12 + x)] = sum;
      }
    for (int y = 2; y < 10; ++y)
      for (int x = 2; x < 10; ++x) {
        float sum = 0;
        for (int d = -2; d <= 2; ++d) sum += rows[static_cast<std::size_t>((y + d) * 12 + x)] * kWeight[d + 2];
        out[static_cast<std::size_t>(y * 12 + x)] = sum;
      }
  }

  // The window's bitmap (row by row, true for ink) in the texture with the pair. With a
  // cell (>= 0; the window is that cell) a diffused cell takes the error passed into it
  // and passes its own on to the diffused cells still to come; without, the error stays
  // in the window.
  WindowBits draw(const Window& window, int cell, const CellChoice& choice, Texture texture) {
    const Linear paper = paper_of_choice(choice), ink = ink_of_choice(choice);
    const Oklab paper_lab = oklab_[colour_index(choice.paper, choice.bright)];
    const Oklab ink_lab = oklab_[colour_index(choice.ink, choice.bright)];
    const std::size_t n = static_cast<std::size_t>(window.w * window.h);
    WindowBits bits{};
    switch (texture) {
      case Texture::ordered2:
      case Texture::ordered8: {
        const auto& thresholds = texture == Texture::ordered2 ? bayer2_ : bayer8_;
        // A scoring window is drawn in both orders: its places are kept between them.
        const std::array<float, 144>* places = cell < 0 && n == 144 ? &window_places(window, choice, paper, ink) : nullptr;
        for (std::size_t i = 0; i < n; ++i) {
          const int x = window.x0 + static_cast<int>(i) % window.w, y = window.y0 + static_cast<int>(i) / window.w;
          const float place = places ? (*places)[i] : place_on_segment(picture_.pixels[clamped(x, y)], paper, ink);
          bits[i] = place > thresholds[static_cast<std::size_t>((y & 7) * 8 + (x & 7))];
        }
        break;
      }
      case Texture::plain:
        for (std::size_t i = 0; i < n; ++i) {
          const int x = window.x0 + static_cast<int>(i) % window.w, y = window.y0 + static_cast<int>(i) / window.w;
          const Oklab& q = source_oklab_[clamped(x, y)];
          bits[i] = oklab_distance2(q, ink_lab) < oklab_distance2(q, paper_lab);
        }
        break;
      case Texture::diffused:
        if (cell < 0)
          diffuse_window(window, paper, ink, bits);
        else
          diffuse(window, cell, paper, ink, bits);
        break;
    }
    return bits;
  }

  // Floyd-Steinberg in linear light with the pair. Within the window the error goes to
  // the pixels still to come; for a cell, out of it to the diffused cells still to come (a
  // share that would reach a cell already drawn goes to the pixel below instead, as in
  // the other diffusing dithers), and nowhere else.
  void diffuse(const Window& window, int cell, Linear paper, Linear ink, WindowBits& bits) {
    const bool carry = cell >= 0;
    const std::size_t n = static_cast<std::size_t>(window.w * window.h);
    work_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t g = clamped(window.x0 + static_cast<int>(i) % window.w, window.y0 + static_cast<int>(i) / window.w);
      work_[i] = carry ? add(picture_.pixels[g], errors_[g]) : picture_.pixels[g];
    }
    const std::span<const DiffusionShare> kernel = diffusion_kernel(Dither::floyd_steinberg);
    for (int ly = 0; ly < window.h; ++ly) {
      const int y = window.y0 + ly;
      const bool backwards = options_.serpentine && y % 2 == 1;
      for (int step = 0; step < window.w; ++step) {
        const int lx = backwards ? window.w - 1 - step : step;
        const int x = window.x0 + lx;
        const std::size_t i = static_cast<std::size_t>(ly * window.w + lx);
        // Error past the ends of the scale is not passed on (see attribute_fit.cpp).
        const Linear v = clamp01(work_[i]);
        bits[i] = place_on_segment(v, paper, ink) > 0.5f;
        const Linear e = scale(sub(v, bits[i] ? ink : paper), options_.dither_strength);
        for (DiffusionShare s : kernel) {
          if (backwards) s.dx = -s.dx;
          int tx = x + s.dx, ty = y + s.dy;
          if (carry ? tx < 0 || tx >= kWidth || ty >= kHeight : !inside(window, tx, ty)) continue;
          if (carry && drawn_before(tx, ty, cell)) {
            tx = x;
            if (s.dy == 0 && ++ty >= kHeight) continue;
          }
          const Linear share = scale(e, s.weight);
          const int ix = tx - window.x0, iy = ty - window.y0;
          if (ix >= 0 && ix < window.w && iy >= 0 && iy < window.h) {
            Linear& w = work_[static_cast<std::size_t>(iy * window.w + ix)];
            w = add(w, share);
          } else if (carry) {
            const int other = (ty >> 3) * kColumns + (tx >> 3);
            if (texture_[static_cast<std::size_t>(other)] == Texture::diffused && !is_exact(other)) {
              Linear& g = errors_[index(tx, ty)];
              g = add(g, share);
            }
          }
        }
      }
    }
  }

  // The same for a scoring window alone, where no error comes in or goes out, as the
  // textures are scored thousands of times a picture: the window's values sit in a frame
  // one pixel wider on each side and one row deeper, so that the shares that fall outside
  // the window (Floyd-Steinberg reaches one pixel to either side and one row down) land in
  // the frame, never read, instead of being tested for one by one. Every pixel of the
  // window takes the same shares in the same order as in diffuse.
  void diffuse_window(const Window& window, Linear paper, Linear ink, WindowBits& bits) {
    const int frame_w = window.w + 2;
    frame_.assign(static_cast<std::size_t>(frame_w * (window.h + 1)), Linear{});
    auto at = [frame_w](int lx, int ly) { return static_cast<std::size_t>(ly * frame_w + lx + 1); };
    for (int ly = 0; ly < window.h; ++ly)
      for (int lx = 0; lx < window.w; ++lx) frame_[at(lx, ly)] = picture_.pixels[clamped(window.x0 + lx, window.y0 + ly)];
    const std::span<const DiffusionShare> kernel = diffusion_kernel(Dither::floyd_steinberg);
    for (int ly = 0; ly < window.h; ++ly) {
      const bool backwards = options_.serpentine && (window.y0 + ly) % 2 == 1;
      for (int step = 0; step < window.w; ++step) {
        const int lx = backwards ? window.w - 1 - step : step;
        const std::size_t i = static_cast<std::size_t>(ly * window.w + lx);
        const Linear v = clamp01(frame_[at(lx, ly)]);
        bits[i] = place_on_segment(v, paper, ink) > 0.5f;
        const Linear e = scale(sub(v, bits[i] ? ink : paper), options_.dither_strength);
        for (const DiffusionShare& s : kernel) {
          Linear& w = frame_[at(lx + (backwards ? -s.dx : s.dx), ly + s.dy)];
          w = add(w, scale(e, s.weight));
        }
      }
    }
  }

  static bool inside(const Window& w, int x, int y) { return x >= w.x0 && x < w.x0 + w.w && y >= w.y0 && y < w.y0 + w.h; }

  static bool drawn_before(int x, int y, int cell) { return (y >> 3) * kColumns + (x >> 3) < cell; }

  const LinearImage& picture_;
  const ConversionOptions& options_;
  const std::vector<std::optional<ExactCell>>& exact_;
  std::vector<CellChoice> choices_;
  std::vector<MixLine> lines_;  // by choice
  std::array<float, 64> bayer2_{}, bayer8_{};  // the thresholds by place in an 8 x 8 tile
  std::array<Linear, 16> colours_{};
  std::array<Oklab, 16> oklab_{};
  std::vector<float> luma_, edge_;
  std::vector<Oklab> source_oklab_;
  std::vector<PictureColour> source_colour_;
  std::vector<CellFacts> facts_;
  std::vector<std::size_t> pair_;
  // For each cell, its pair and the others near it, each with how much more it costs.
  struct NearPair {
    std::size_t choice;
    float extra;
  };
  std::vector<std::vector<NearPair>> near_pairs_;
  std::vector<Texture> texture_;
  std::vector<Linear> errors_;
  std::vector<Linear> source_, source_blurred_, work_, frame_;
  std::vector<float> share_, share_blurred_;
  EdgeTerms edge_terms_;
  WindowPlaces window_places_;
};

}  // namespace

ScreenBytes coherent_conversion(const LinearImage& picture, const ConversionOptions& options,
                                const std::vector<std::optional<ExactCell>>& exact) {
  return CoherentConverter(picture, options, exact).run();
}

}  // namespace zx::screens
