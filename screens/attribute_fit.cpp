#include "screens/attribute_fit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "screens/coherent_fit.h"
#include "screens/colour_measure.h"

namespace zx::screens {

// Defined beside the suite's own conversion (classic_convert.cpp).
ScreenBytes classic_conversion(const LinearImage& picture, BrightChoice bright);

namespace {

using namespace measure;

struct Region {
  int x0, y0, w, h;
};

std::uint32_t srgb8_of(Linear pixel) {
  return std::uint32_t{linear_to_srgb8(pixel.r)} << 16 | std::uint32_t{linear_to_srgb8(pixel.g)} << 8 |
         linear_to_srgb8(pixel.b);
}

// The bands of levels emulators draw normal and bright colours at.
constexpr int kLowestNormalLevel = 0xC0, kHighestNormalLevel = 0xD7;
constexpr int kLowestBrightLevel = 0xF0;

// A colour of the Spectrum's form, each primary off or at one level: its colour number
// and that level. None for black and for any other colour.
struct LevelColour {
  int colour;
  int level;
};
std::optional<LevelColour> level_colour_of(std::uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF), b = static_cast<int>(rgb & 0xFF);
  const int level = std::max({r, g, b});
  if (level == 0) return std::nullopt;
  for (int c : {r, g, b})
    if (c != 0 && c != level) return std::nullopt;
  return LevelColour{(b ? 1 : 0) | (r ? 2 : 0) | (g ? 4 : 0), level};
}

// The palette index a pixel shows exactly: the palette's own colour, or a colour at the
// levels of the emulator's palette the picture is drawn in; -1 for neither.
int exact_index_of(Linear pixel, const Palette& palette, const EmulatorLevels& levels) {
  const std::uint32_t rgb = srgb8_of(pixel);
  for (std::size_t i = 0; i < palette.rgb.size(); ++i)
    if (palette.rgb[i] == rgb) return static_cast<int>(i);
  const auto at = level_colour_of(rgb);
  if (!at) return -1;
  if (at->level == levels.normal) return at->colour;
  if (at->level == levels.bright) return at->colour + 8;
  return -1;
}

class Converter {
 public:
  Converter(const LinearImage& picture, const ConversionOptions& options)
      : picture_(picture), options_(options), errors_(picture.pixels.size()) {
    for (std::size_t i = 0; i < 16; ++i) {
      colours_[i] = linear_of(options.palette.rgb[i]);
      oklab_[i] = oklab_of(colours_[i]);
    }
    if (options.dither == Dither::none) {
      source_oklab_.resize(picture.pixels.size());
      for (std::size_t i = 0; i < picture.pixels.size(); ++i) source_oklab_[i] = oklab_of(picture.pixels[i]);
    }
    choices_ = allowed_choices(options);
  }

  // exact holds, for each cell in reading order, the form of a cell the palette shows
  // exactly (or none); such a cell is taken as it is, and no error enters or leaves it.
  ScreenBytes run(const std::vector<std::optional<ExactCell>>& exact) {
    ScreenBytes screen{};
    if (options_.mono) {
      Region whole{0, 0, kWidth, kHeight};
      CellChoice choice = best_choice(whole, -1);
      apply(whole, -1, choice, screen);
      // The pair the way round the options name it.
      if ((options_.paper && choice.paper != *options_.paper) ||
          (!options_.paper && options_.ink && choice.ink != *options_.ink)) {
        std::swap(choice.ink, choice.paper);
        for (std::size_t i = 0; i < kBitmapSize; ++i) screen[i] = static_cast<Byte>(~screen[i]);
      }
      for (int row = 0; row < kCellRows; ++row)
        for (int column = 0; column < kColumns; ++column) set_attribute(screen, column, row, choice);
      return screen;
    }
    for (int row = 0; row < kCellRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        Region cell{column * 8, row * 8, 8, 8};
        int index = row * kColumns + column;
        if (const auto& taken = exact[static_cast<std::size_t>(index)]) {
          put_exact_cell(screen, column, row, *taken);
          continue;
        }
        CellChoice choice = best_choice(cell, index);
        apply(cell, index, choice, screen);
        set_attribute(screen, column, row, choice);
      }
    }
    return screen;
  }

 private:
  static void set_attribute(ScreenBytes& screen, int column, int row, const CellChoice& c) {
    screen[cell_attribute_offset(row, column)] = make_attribute(c.ink, c.paper, c.bright);
  }

  std::size_t colour_index(int colour, int bright) const { return static_cast<std::size_t>(colour + 8 * bright); }

  // What the bright rule adds to a choice's error over the region.
  float preference(const Region& region, const CellChoice& c) const {
    return bright_preference(c, options_.bright) * static_cast<float>(region.w * region.h);
  }

  CellChoice best_choice(const Region& region, int cell_index) {
    if (options_.dither == Dither::none) return best_undithered(region);
    prepare_target(region);
    // Quick measure: how far the blurred target lies from the line between the pair.
    std::vector<std::pair<float, std::size_t>> ranked;
    ranked.reserve(choices_.size());
    for (std::size_t k = 0; k < choices_.size(); ++k) {
      const CellChoice& c = choices_[k];
      Oklab a = oklab_[colour_index(c.paper, c.bright)], b = oklab_[colour_index(c.ink, c.bright)];
      float sum = 0;
      for (const Oklab& q : coarse_oklab_) sum += segment_distance2(q, a, b);
      ranked.emplace_back(sum, k);
    }
    std::size_t keep = ranked.size();
    if (options_.candidates > 0) keep = std::min(keep, static_cast<std::size_t>(options_.candidates));
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end());
    float best = std::numeric_limits<float>::max();
    std::size_t best_k = ranked[0].second;
    // Candidates in their list order among the kept ones, so that ties go the same way
    // whatever the quick measure said.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < keep; ++i) kept.push_back(ranked[i].second);
    std::sort(kept.begin(), kept.end());
    for (std::size_t k : kept) {
      float e = dithered_error(region, cell_index, choices_[k]) + preference(region, choices_[k]);
      if (e < best) {
        best = e;
        best_k = k;
      }
    }
    return choices_[best_k];
  }

  CellChoice best_undithered(const Region& region) const {
    // Each pixel's distance to every colour once; a pair's error is the sum of minima.
    std::vector<std::array<float, 16>> distance(static_cast<std::size_t>(region.w * region.h));
    std::size_t i = 0;
    for (int y = region.y0; y < region.y0 + region.h; ++y)
      for (int x = region.x0; x < region.x0 + region.w; ++x, ++i) {
        const Oklab& q = source_oklab_[static_cast<std::size_t>(y * kWidth + x)];
        for (std::size_t c = 0; c < 16; ++c) distance[i][c] = oklab_distance2(q, oklab_[c]);
      }
    float best = std::numeric_limits<float>::max();
    CellChoice best_choice = choices_[0];
    for (const CellChoice& c : choices_) {
      std::size_t a = colour_index(c.ink, c.bright), b = colour_index(c.paper, c.bright);
      // The preference in the squared distances summed here.
      const float lean = bright_preference(c, options_.bright);
      float sum = lean * lean * static_cast<float>(region.w * region.h);
      for (const auto& d : distance) sum += std::min(d[a], d[b]);
      if (sum < best) {
        best = sum;
        best_choice = c;
      }
    }
    return best_choice;
  }

  // The region's pixels with the error carried into them, and their blurred Oklab.
  void prepare_target(const Region& region) {
    std::size_t n = static_cast<std::size_t>(region.w * region.h);
    target_.resize(n);
    std::size_t i = 0;
    for (int y = region.y0; y < region.y0 + region.h; ++y)
      for (int x = region.x0; x < region.x0 + region.w; ++x, ++i) {
        std::size_t g = static_cast<std::size_t>(y * kWidth + x);
        target_[i] = add(picture_.pixels[g], errors_[g]);
      }
    binomial_blur(region.w, region.h, target_, blurred_);
    target_oklab_.resize(n);
    for (std::size_t k = 0; k < n; ++k) target_oklab_[k] = oklab_of(blurred_[k]);
    if (adaptive_) {
      const LumaTable& luma = luma_table();
      target_luma_.resize(n);
      for (std::size_t k = 0; k < n; ++k) target_luma_[k] = luma(blurred_[k]);
      // The picture's own structure, without the error carried in: what the dither's
      // dots must not drown.
      source_.resize(n);
      i = 0;
      for (int y = region.y0; y < region.y0 + region.h; ++y)
        for (int x = region.x0; x < region.x0 + region.w; ++x, ++i)
          source_[i] = picture_.pixels[static_cast<std::size_t>(y * kWidth + x)];
      binomial_blur(region.w, region.h, source_, source_blurred_);
      source_luma_.resize(n);
      double mean = 0, square = 0;
      for (std::size_t k = 0; k < n; ++k) {
        source_luma_[k] = luma(source_blurred_[k]);
        mean += source_luma_[k];
      }
      mean /= static_cast<double>(n);
      source_luma_mean_ = static_cast<float>(mean);
      for (std::size_t k = 0; k < n; ++k) square += (source_luma_[k] - mean) * (source_luma_[k] - mean);
      source_luma_variance_ = static_cast<float>(square / static_cast<double>(n));
    }
    // The quick measure looks at 2 x 2 means only.
    coarse_oklab_.clear();
    for (int y = 0; y + 1 < region.h; y += 2)
      for (int x = 0; x + 1 < region.w; x += 2) {
        Oklab sum{};
        for (int k = 0; k < 4; ++k) {
          const Oklab& q = target_oklab_[static_cast<std::size_t>((y + k / 2) * region.w + x + k % 2)];
          sum.l += q.l, sum.a += q.a, sum.b += q.b;
        }
        coarse_oklab_.push_back({sum.l / 4, sum.a / 4, sum.b / 4});
      }
  }

  float dithered_error(const Region& region, int cell_index, const CellChoice& choice) {
    dither(region, cell_index, choice, nullptr, nullptr);
    binomial_blur(region.w, region.h, output_, output_blurred_);
    float sum = 0;
    // The sum of distances, not of their squares: a few large misses cost no more
    // than many small ones of the same total.
    if (!adaptive_) {
      for (std::size_t k = 0; k < output_blurred_.size(); ++k)
        sum += std::sqrt(oklab_distance2(oklab_of(output_blurred_[k]), target_oklab_[k]));
      return sum;
    }
    const LumaTable& luma = luma_table();
    std::size_t n = output_blurred_.size();
    float luma_miss = 0;
    double mean = 0, square = 0, product = 0;
    output_luma_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      sum += std::sqrt(oklab_distance2(oklab_of(output_blurred_[k]), target_oklab_[k]));
      output_luma_[k] = luma(output_blurred_[k]);
      luma_miss += std::abs(output_luma_[k] - target_luma_[k]);
      mean += output_luma_[k];
    }
    mean /= static_cast<double>(n);
    for (std::size_t k = 0; k < n; ++k) {
      double d = output_luma_[k] - mean;
      square += d * d;
      product += d * (source_luma_[k] - source_luma_mean_);
    }
    return sum + kLumaWeight * luma_miss +
           kStructureWeight * structure_loss(static_cast<float>(square / static_cast<double>(n)),
                                             static_cast<float>(product / static_cast<double>(n)));
  }

  // 64 (1 - cs), cs the contrast and structure term of SSIM between the luma of the
  // blurred picture and of the blurred output in the cell.
  float structure_loss(float output_variance, float covariance) const {
    const float c2 = kC2;
    float cs = (2 * covariance + c2) / (source_luma_variance_ + output_variance + c2);
    return static_cast<float>(target_luma_.size()) * (1 - cs);
  }

  void apply(const Region& region, int cell_index, const CellChoice& choice, ScreenBytes& screen) {
    if (options_.dither == Dither::none) {
      std::size_t ink = colour_index(choice.ink, choice.bright), paper = colour_index(choice.paper, choice.bright);
      for (int y = region.y0; y < region.y0 + region.h; ++y)
        for (int x = region.x0; x < region.x0 + region.w; ++x) {
          const Oklab& q = source_oklab_[static_cast<std::size_t>(y * kWidth + x)];
          bool is_ink = oklab_distance2(q, oklab_[ink]) < oklab_distance2(q, oklab_[paper]);
          if (is_ink) set_pixel(screen, x, y, true);
        }
      return;
    }
    std::vector<bool> bits;
    dither(region, cell_index, choice, &bits, &errors_);
    std::size_t i = 0;
    for (int y = region.y0; y < region.y0 + region.h; ++y)
      for (int x = region.x0; x < region.x0 + region.w; ++x, ++i)
        if (bits[i]) set_pixel(screen, x, y, true);
  }

  // Whether pixel (x, y) of the screen belongs to a cell converted before this one.
  static bool converted_before(int x, int y, int cell_index) {
    if (cell_index < 0) return false;
    return (y >> 3) * kColumns + (x >> 3) < cell_index;
  }

  // The two colours a cell is dithered with, in linear light.
  struct Pair {
    Linear paper, ink;
  };

  // Dithers the region with the pair, from target_ (the pixels with their carried error),
  // into output_ (linear colours) and bits (true for ink). With global set the error
  // passed out of the region is added there, for the cells still to come.
  void dither(const Region& region, int cell_index, const CellChoice& choice, std::vector<bool>* bits,
              std::vector<Linear>* global) {
    std::size_t n = static_cast<std::size_t>(region.w * region.h);
    work_ = target_;
    output_.resize(n);
    if (bits) bits->assign(n, false);
    const Pair pair{colours_[colour_index(choice.paper, choice.bright)], colours_[colour_index(choice.ink, choice.bright)]};
    if (int size = bayer_size(options_.dither); size > 0)
      ordered_pass(region, pair, size, bits);
    else if (options_.dither == Dither::cell)
      cell_pass(region, pair, bits, global);
    else
      diffusion_pass(region, cell_index, pair, diffusion_kernel(options_.dither), bits, global);
  }

  // Pixel i of the region shown as ink or paper; the colour shown.
  Linear show(std::size_t i, bool is_ink, const Pair& pair, std::vector<bool>* bits) {
    Linear shown = is_ink ? pair.ink : pair.paper;
    output_[i] = shown;
    if (bits) (*bits)[i] = is_ink;
    return shown;
  }

  // Error past the ends of the scale is not passed on: a colour that no pair can reach
  // would otherwise pile up error that smears far across the picture.
  Linear carried_pixel(std::size_t i) const { return clamp01(work_[i]); }

  // Ordered: each pixel's place between the two colours against the Bayer threshold of
  // its place on the screen; nothing is passed on.
  void ordered_pass(const Region& region, const Pair& pair, int size, std::vector<bool>* bits) {
    std::size_t i = 0;
    for (int ly = 0; ly < region.h; ++ly)
      for (int lx = 0; lx < region.w; ++lx, ++i) {
        float t = place_on_segment(carried_pixel(i), pair.paper, pair.ink);
        show(i, t > bayer_threshold(size, region.x0 + lx, region.y0 + ly), pair, bits);
      }
  }

  // Error diffusion: each pixel takes the nearer of the two colours and passes what is
  // left to its neighbours in the kernel's shares.
  void diffusion_pass(const Region& region, int cell_index, const Pair& pair, std::span<const DiffusionShare> kernel,
                      std::vector<bool>* bits, std::vector<Linear>* global) {
    for (int ly = 0; ly < region.h; ++ly) {
      // Serpentine: odd screen rows run right to left with the kernel mirrored, so the
      // error does not drift one way and draw diagonal worms.
      const bool backwards = options_.serpentine && (region.y0 + ly) % 2 == 1;
      for (int step = 0; step < region.w; ++step) {
        const int lx = backwards ? region.w - 1 - step : step;
        const std::size_t i = static_cast<std::size_t>(ly * region.w + lx);
        Linear v = carried_pixel(i);
        Linear shown = show(i, place_on_segment(v, pair.paper, pair.ink) > 0.5f, pair, bits);
        Linear e = scale(sub(v, shown), options_.dither_strength);
        for (DiffusionShare s : kernel) {
          if (backwards) s.dx = -s.dx;
          pass_on(region, cell_index, region.x0 + lx, region.y0 + ly, s, scale(e, s.weight), global);
        }
      }
    }
  }

  // Adds a share e of the error of pixel (x, y) to its neighbour (x + dx, y + dy): inside
  // the region to the pixels still to be dithered, outside it (with global) to the cells
  // still to come.
  void pass_on(const Region& region, int cell_index, int x, int y, const DiffusionShare& share, Linear e,
               std::vector<Linear>* global) {
    int tx = x + share.dx, ty = y + share.dy;
    if (tx < 0 || tx >= kWidth || ty >= kHeight) return;
    // A neighbour already converted: the share goes to the pixel below instead.
    // (A share along the row only meets one when a serpentine row runs leftwards: it
    // goes below too, rather than to a pixel already shown.)
    if (converted_before(tx, ty, cell_index)) {
      tx = x;
      if (share.dy == 0 && ++ty >= kHeight) return;
    }
    int lx = tx - region.x0, ly = ty - region.y0;
    if (lx >= 0 && lx < region.w && ly >= 0 && ly < region.h) {
      Linear& w = work_[static_cast<std::size_t>(ly * region.w + lx)];
      w = add(w, e);
    } else if (global != nullptr) {
      Linear& g = (*global)[static_cast<std::size_t>(ty * kWidth + tx)];
      g = add(g, e);
    }
  }

  // The cell dither: the part of each pixel's colour along the line between the two
  // colours is diffused inside the cell (Floyd-Steinberg's shares, those that would leave
  // the cell given to the ones inside); what the pair cannot show at all is summed and,
  // with global, carried half to the cell on the right and half to the cell below.
  void cell_pass(const Region& region, const Pair& pair, std::vector<bool>* bits, std::vector<Linear>* global) {
    const std::span<const DiffusionShare> kernel = floyd_steinberg_kernel();
    auto inside = [&](int x, int y) { return x >= 0 && x < region.w && y >= 0 && y < region.h; };
    Linear residual_total{};
    std::size_t i = 0;
    for (int ly = 0; ly < region.h; ++ly)
      for (int lx = 0; lx < region.w; ++lx, ++i) {
        Linear v = carried_pixel(i);
        float t = place_on_segment(v, pair.paper, pair.ink);
        Linear shown = show(i, t > 0.5f, pair, bits);
        Linear on_line = add(pair.paper, scale(sub(pair.ink, pair.paper), t));
        Linear along = sub(on_line, shown);
        residual_total = add(residual_total, sub(v, on_line));
        float weight_inside = 0;
        for (const DiffusionShare& s : kernel)
          if (inside(lx + s.dx, ly + s.dy)) weight_inside += s.weight;
        if (weight_inside <= 0) continue;
        for (const DiffusionShare& s : kernel)
          if (inside(lx + s.dx, ly + s.dy)) {
            Linear& w = work_[static_cast<std::size_t>((ly + s.dy) * region.w + lx + s.dx)];
            w = add(w, scale(along, s.weight / weight_inside));
          }
      }
    if (global != nullptr) carry_residual(region, residual_total, *global);
  }

  // What the pair could not show goes half to the cell on the right, half to the cell
  // below, spread over their pixels.
  static void carry_residual(const Region& region, Linear residual_total, std::vector<Linear>& global) {
    Linear share = scale(residual_total, 1.0f / static_cast<float>(2 * region.w * region.h));
    int right = region.x0 + region.w, below = region.y0 + region.h;
    for (int yy = 0; yy < region.h; ++yy)
      for (int xx = 0; xx < region.w; ++xx) {
        if (right + xx < kWidth) {
          Linear& g = global[static_cast<std::size_t>((region.y0 + yy) * kWidth + right + xx)];
          g = add(g, share);
        }
        if (below + yy < kHeight) {
          Linear& g = global[static_cast<std::size_t>((below + yy) * kWidth + region.x0 + xx)];
          g = add(g, share);
        }
      }
  }

  const LinearImage& picture_;
  const ConversionOptions& options_;
  std::array<Linear, 16> colours_{};
  std::array<Oklab, 16> oklab_{};
  std::vector<Oklab> source_oklab_;
  std::vector<CellChoice> choices_;
  std::vector<Linear> errors_;
  std::vector<Linear> target_, blurred_, work_, output_, output_blurred_;
  std::vector<Oklab> target_oklab_, coarse_oklab_;
  // For the adaptive kind (here only with mono, diffused with this score): luma of the
  // blurred target, output and picture.
  bool adaptive_ = options_.dither == Dither::adaptive;
  std::vector<float> target_luma_, output_luma_, source_luma_;
  std::vector<Linear> source_, source_blurred_;
  float source_luma_mean_ = 0, source_luma_variance_ = 0;
  // The weights of the adaptive score, per pixel against the Oklab distance: a luma miss
  // of 0.1 costs as much as a distance of 0.03; a picture whose structure is lost
  // entirely (cs 0) costs as much as a distance of 0.2 in every pixel.
  static constexpr float kLumaWeight = 0.3f;
  static constexpr float kStructureWeight = 0.2f;
  // SSIM's constant for the contrast term with luma in 0..1, (0.03)^2.
  static constexpr float kC2 = 0.0009f;
};

}  // namespace

namespace {

constexpr std::array<NamedValue<BrightChoice>, 5> kBrightRows = {{
    {"auto", BrightChoice::automatic, "bright or not, chosen per cell"},
    {"on", BrightChoice::on, "every cell bright"},
    {"off", BrightChoice::off, "no cell bright"},
    {"prefer-bright", BrightChoice::prefer_bright, "chosen per cell, bright unless the other does clearly better"},
    {"prefer-half-bright", BrightChoice::prefer_half_bright,
     "chosen per cell, not bright unless bright does clearly better"},
}};

// A preference of the prefer- rules: a distance of 0.02 in every pixel.
constexpr float kBrightPreference = 0.02f;

constexpr std::array<NamedValue<Method>, 2> kMethodRows = {{
    {"search", Method::search, "every ink, paper and bright of each cell tried in Oklab"},
    {"classic", Method::classic, "the suite's own automatic conversion"},
}};

}  // namespace

NameTable<BrightChoice> bright_names() { return kBrightRows; }

NameTable<Method> method_names() { return kMethodRows; }

const char* conversion_error_text(ConversionError error) {
  switch (error) {
    case ConversionError::wrong_size: return "the picture is not 256 x 192 pixels";
  }
  return "conversion failed";
}

std::vector<CellChoice> cell_choices(BrightChoice bright) {
  std::vector<CellChoice> out;
  for (int b = 0; b < 2; ++b) {
    if (bright == BrightChoice::off && b == 1) continue;
    if (bright == BrightChoice::on && b == 0) continue;
    for (int ink = 0; ink < 8; ++ink)
      for (int paper = 0; paper <= ink; ++paper) {
        // Bright black is black: where bright is chosen per cell, the pair of blacks once.
        if (b == 1 && ink == 0 && bright != BrightChoice::on) continue;
        out.push_back({ink, paper, b});
      }
  }
  return out;
}

std::vector<CellChoice> allowed_choices(const ConversionOptions& options) {
  std::vector<CellChoice> out;
  auto holds = [](const CellChoice& c, std::optional<int> colour) {
    return !colour || c.ink == *colour || c.paper == *colour;
  };
  for (const CellChoice& c : cell_choices(options.bright)) {
    if (!holds(c, options.paper)) continue;
    if (options.mono && !holds(c, options.ink)) continue;
    // Ink and paper both fixed: the pair of the two, or of one colour where they are one.
    if (options.mono && options.ink && options.paper && options.ink != options.paper && c.ink == c.paper) continue;
    out.push_back(c);
  }
  return out;
}

float bright_preference(const CellChoice& choice, BrightChoice bright) {
  if (choice.ink == kBlack && choice.paper == kBlack) return 0;
  if (bright == BrightChoice::prefer_bright && choice.bright == 0) return kBrightPreference;
  if (bright == BrightChoice::prefer_half_bright && choice.bright == 1) return kBrightPreference;
  return 0;
}

float undithered_cell_error(const LinearImage& picture, int column, int row, const CellChoice& choice,
                            const Palette& palette) {
  Oklab ink = oklab_of(linear_of(palette.colour(choice.ink, choice.bright)));
  Oklab paper = oklab_of(linear_of(palette.colour(choice.paper, choice.bright)));
  float sum = 0;
  for (int y = row * 8; y < row * 8 + 8; ++y)
    for (int x = column * 8; x < column * 8 + 8; ++x) {
      Oklab q = oklab_of(picture.at(x, y));
      sum += std::min(oklab_distance2(q, ink), oklab_distance2(q, paper));
    }
  return sum;
}

int bright_of_black(BrightChoice bright) {
  return bright == BrightChoice::on || bright == BrightChoice::prefer_bright ? 1 : 0;
}

EmulatorLevels emulator_levels(const LinearImage& picture, const Palette& palette) {
  // Each band's level, -1 while none is seen and -2 once a second one is.
  EmulatorLevels seen;
  auto note = [](int& band, int level) { band = band == -1 || band == level ? level : -2; };
  for (const Linear& pixel : picture.pixels) {
    const std::uint32_t rgb = srgb8_of(pixel);
    if (std::find(palette.rgb.begin(), palette.rgb.end(), rgb) != palette.rgb.end()) continue;
    const auto at = level_colour_of(rgb);
    if (!at) continue;
    if (at->level >= kLowestNormalLevel && at->level <= kHighestNormalLevel)
      note(seen.normal, at->level);
    else if (at->level >= kLowestBrightLevel)
      note(seen.bright, at->level);
  }
  // A band of many levels names no palette, and neither does the picture.
  if (seen.normal == -2 || seen.bright == -2) return {};
  return seen;
}

std::optional<ExactCell> exact_cell(const LinearImage& picture, int column, int row, const Palette& palette,
                                    BrightChoice bright, const EmulatorLevels& levels) {
  return exact_band(picture, column, row * 8, 8, palette, bright, levels);
}

std::optional<ExactCell> exact_band(const LinearImage& picture, int column, int top, int rows, const Palette& palette,
                                    BrightChoice bright, const EmulatorLevels& levels) {
  // The colours seen so far (black, with or without bright, is one colour) and the
  // brightness of those that are not black (-1 while there are none).
  int colours[2] = {-1, -1};
  int brightness = -1;
  ExactCell cell;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 8; ++x) {
      int index = exact_index_of(picture.at(column * 8 + x, top + y), palette, levels);
      if (index < 0) return std::nullopt;
      int colour = index & 7;
      if (colour != kBlack) {
        if (brightness >= 0 && brightness != index >> 3) return std::nullopt;
        brightness = index >> 3;
      }
      if (colours[0] < 0) colours[0] = colour;
      if (colour == colours[0]) continue;
      if (colours[1] < 0) colours[1] = colour;
      if (colour != colours[1]) return std::nullopt;
      cell.rows[static_cast<std::size_t>(y)] |= static_cast<Byte>(0x80 >> x);
    }
  if (brightness < 0) brightness = bright_of_black(bright);
  if ((bright == BrightChoice::on && brightness == 0) || (bright == BrightChoice::off && brightness == 1))
    return std::nullopt;
  cell.choice = {colours[1] < 0 ? colours[0] : colours[1], colours[0], brightness};
  return cell;
}

void put_exact_cell(ScreenBytes& screen, int column, int row, const ExactCell& cell) {
  for (int line = 0; line < 8; ++line)
    screen[bitmap_offset(row * 8 + line, column)] = cell.rows[static_cast<std::size_t>(line)];
  screen[cell_attribute_offset(row, column)] = make_attribute(cell.choice.ink, cell.choice.paper, cell.choice.bright);
}

namespace {

void invert_cell(ScreenBytes& screen, int column, int row) {
  for (int line = 0; line < 8; ++line) {
    Byte& bits = screen[bitmap_offset(row * 8 + line, column)];
    bits = static_cast<Byte>(~bits);
  }
}

void make_canonical_cell(ScreenBytes& screen, int column, int row, BrightChoice bright, std::optional<int> fixed_paper) {
  Byte& attribute = screen[cell_attribute_offset(row, column)];
  int ink = ink_of(attribute), paper = paper_of(attribute), lit = bright_of(attribute);
  int ink_pixels = 0;
  for (int line = 0; line < 8; ++line) ink_pixels += std::popcount(screen[bitmap_offset(row * 8 + line, column)]);
  if (ink_pixels == 0 || ink_pixels == 64 || ink == paper) {
    int colour = ink_pixels == 64 ? ink : paper;
    if (colour == kBlack) lit = bright_of_black(bright);
    if (fixed_paper && colour != *fixed_paper) {
      // One colour on a fixed paper of another: all ink.
      for (int line = 0; line < 8; ++line) screen[bitmap_offset(row * 8 + line, column)] = 0xFF;
      ink = colour;
      paper = *fixed_paper;
    } else {
      // One colour: all paper, as CLS leaves a cell, with the ink INK 9 would give it.
      for (int line = 0; line < 8; ++line) screen[bitmap_offset(row * 8 + line, column)] = 0;
      paper = colour;
      ink = colour < kGreen ? kWhite : kBlack;
    }
  } else if (fixed_paper ? ink == *fixed_paper && paper != *fixed_paper
                         : ink_pixels > 32 || (ink_pixels == 32 && ink > paper)) {
    // Two colours: the fixed paper is paper; else the ink is the colour of fewer pixels,
    // as PRINT draws text on paper.
    invert_cell(screen, column, row);
    std::swap(ink, paper);
  }
  attribute = make_attribute(ink, paper, lit);
}

// An exact cell on a fixed paper: one of its colours must be that paper (a cell of one
// other colour becomes all ink on it).
std::optional<ExactCell> on_fixed_paper(ExactCell cell, int paper) {
  CellChoice& c = cell.choice;
  if (c.paper == paper) return cell;
  if (c.ink == c.paper) {
    c.paper = paper;
    cell.rows.fill(0xFF);
    return cell;
  }
  if (c.ink != paper) return std::nullopt;
  std::swap(c.ink, c.paper);
  for (Byte& bits : cell.rows) bits = static_cast<Byte>(~bits);
  return cell;
}

}  // namespace

void make_canonical(ScreenBytes& screen, BrightChoice bright, std::optional<int> paper) {
  for (int row = 0; row < kCellRows; ++row)
    for (int column = 0; column < kColumns; ++column) make_canonical_cell(screen, column, row, bright, paper);
}

Result<ScreenBytes, ConversionError> convert_picture(const LinearImage& picture, const ConversionOptions& options) {
  if (picture.width != kWidth || picture.height != kHeight ||
      picture.pixels.size() != static_cast<std::size_t>(kWidth * kHeight))
    return fail(ConversionError::wrong_size);
  // One pair for the whole screen is kept as the search chose it.
  if (options.mono) return Converter(picture, options).run({});
  // The fixed paper is the search method's.
  const std::optional<int> paper = options.method == Method::search ? options.paper : std::nullopt;
  std::vector<std::optional<ExactCell>> exact(static_cast<std::size_t>(kColumns * kCellRows));
  const EmulatorLevels levels = emulator_levels(picture, options.palette);
  for (int row = 0; row < kCellRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      auto& cell = exact[static_cast<std::size_t>(row * kColumns + column)];
      cell = exact_cell(picture, column, row, options.palette, options.bright, levels);
      if (cell && paper) cell = on_fixed_paper(*cell, *paper);
    }
  ScreenBytes screen;
  if (options.method == Method::classic) {
    screen = classic_conversion(picture, options.bright);
    for (int row = 0; row < kCellRows; ++row)
      for (int column = 0; column < kColumns; ++column)
        if (const auto& taken = exact[static_cast<std::size_t>(row * kColumns + column)])
          put_exact_cell(screen, column, row, *taken);
  } else if (options.dither == Dither::adaptive) {
    screen = coherent_conversion(picture, options, exact);
  } else {
    screen = Converter(picture, options).run(exact);
  }
  make_canonical(screen, options.bright, paper);
  return screen;
}

}  // namespace zx::screens
