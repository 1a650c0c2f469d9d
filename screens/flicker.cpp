#include "screens/flicker.h"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "screens/colour_measure.h"

namespace zx::screens {
namespace {

using namespace measure;

// With a diffusing dither, the share of each pixel's distance to its nearest mix that a
// pair's score counts beside what mixing reaches of the cell's mean; and the share of a
// two-colour mix's grain counted, about what a blur of one pixel leaves of it.
constexpr float kNearestShare = 0.5f;
constexpr float kGrainWeight = 0.08f;

// A palette index: colour + 8 * bright, 0..15.
constexpr std::size_t index_of(int colour, int bright) { return static_cast<std::size_t>((colour & 7) + 8 * (bright & 1)); }

std::uint32_t srgb8_of(Linear c) {
  return std::uint32_t{linear_to_srgb8(c.r)} << 16 | std::uint32_t{linear_to_srgb8(c.g)} << 8 | linear_to_srgb8(c.b);
}

// The mixes of every two palette colours, by 16 * first + second.
struct MixTable {
  explicit MixTable(const Palette& palette) {
    for (std::size_t a = 0; a < 16; ++a)
      for (std::size_t b = 0; b < 16; ++b) {
        const Linear mean = scale(add(linear_of(palette.rgb[a]), linear_of(palette.rgb[b])), 0.5f);
        linear[16 * a + b] = mean;
        oklab[16 * a + b] = oklab_of(mean);
        // The mix of a colour with itself is that colour, as drawn.
        rgb[16 * a + b] = palette.rgb[a] == palette.rgb[b] ? palette.rgb[a] : srgb8_of(mean);
      }
  }
  std::array<Linear, 256> linear{};
  std::array<Oklab, 256> oklab{};
  std::array<std::uint32_t, 256> rgb{};
};

// The four mixes of a cell, in the order of the bits: ink on both, ink on the first
// only, ink on the second only, paper on both.
std::array<std::size_t, 4> mixes_of(const CellChoice& first, const CellChoice& second) {
  const std::size_t i1 = index_of(first.ink, first.bright), p1 = index_of(first.paper, first.bright);
  const std::size_t i2 = index_of(second.ink, second.bright), p2 = index_of(second.paper, second.bright);
  return {16 * i1 + i2, 16 * i1 + p2, 16 * p1 + i2, 16 * p1 + p2};
}
constexpr bool first_ink(int mix) { return mix < 2; }
constexpr bool second_ink(int mix) { return mix % 2 == 0; }

struct CellPair {
  CellChoice first, second;
  std::array<std::size_t, 4> mixes{};
  bool exact = false;
};

class FlickerConverter {
 public:
  FlickerConverter(const LinearImage& picture, const ConversionOptions& options)
      : picture_(picture), options_(options), mix_(options.palette), choices_(allowed_choices(options)),
        oklab_(picture.pixels.size()), rgb_(picture.pixels.size()) {
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      oklab_[i] = oklab_of(picture.pixels[i]);
      rgb_[i] = srgb8_of(picture.pixels[i]);
    }
    if (options.method == Method::search) paper_ = options.paper;
  }

  FlickerBytes run() {
    cells_.resize(static_cast<std::size_t>(kColumns * kCellRows));
    for (int row = 0; row < kCellRows; ++row)
      for (int column = 0; column < kColumns; ++column) cells_[cell_index(column, row)] = best_pair(column, row);
    ScreenBytes first{}, second{};
    draw(first, second);
    for (int row = 0; row < kCellRows; ++row)
      for (int column = 0; column < kColumns; ++column) {
        const CellPair& cell = cells_[cell_index(column, row)];
        first[cell_attribute_offset(row, column)] = make_attribute(cell.first.ink, cell.first.paper, cell.first.bright);
        second[cell_attribute_offset(row, column)] = make_attribute(cell.second.ink, cell.second.paper, cell.second.bright);
      }
    make_canonical(first, options_.bright, paper_);
    make_canonical(second, options_.bright, paper_);
    FlickerBytes out{};
    std::copy(first.begin(), first.end(), out.begin() + static_cast<std::ptrdiff_t>(kFlickerFirstOffset));
    std::copy(second.begin(), second.end(), out.begin() + static_cast<std::ptrdiff_t>(kFlickerSecondOffset));
    return out;
  }

 private:
  static std::size_t cell_index(int column, int row) { return static_cast<std::size_t>(row * kColumns + column); }
  static std::size_t pixel_index(int x, int y) { return static_cast<std::size_t>(y * kWidth + x); }

  CellPair best_pair(int column, int row) const {
    // Each pixel's distance squared to every mix.
    std::vector<float> distance(64 * 256);
    Oklab mean{};
    for (int p = 0; p < 64; ++p) {
      const Oklab q = oklab_[pixel_index(column * 8 + p % 8, row * 8 + p / 8)];
      for (std::size_t m = 0; m < 256; ++m) distance[static_cast<std::size_t>(p) * 256 + m] = oklab_distance2(q, mix_.oklab[m]);
      mean.l += q.l / 64, mean.a += q.a / 64, mean.b += q.b / 64;
    }
    CellPair best = search(distance, nullptr);
    best.exact = shows_exactly(best, column, row);
    if (best.exact || options_.dither == Dither::none) return best;
    return search(distance, &mean);
  }

  // The pair of the least score: each pixel's distance to the nearest mix (half of it
  // when the cell's mean is given), and what mixing misses of that mean.
  CellPair search(const std::vector<float>& distance, const Oklab* mean) const {
    const float nearest_share = mean != nullptr ? kNearestShare : 1.0f;
    CellPair best;
    float best_score = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < choices_.size(); ++i)
      for (std::size_t j = i; j < choices_.size(); ++j) {
        const std::array<std::size_t, 4> mixes = mixes_of(choices_[i], choices_[j]);
        float score = 32 * (bright_preference(choices_[i], options_.bright) + bright_preference(choices_[j], options_.bright));
        if (mean != nullptr) score += 64 * mixing_miss(*mean, mixes);
        for (std::size_t p = 0; p < 64 && score < best_score; ++p) {
          const float* d = &distance[p * 256];
          score += nearest_share * std::min(std::min(d[mixes[0]], d[mixes[1]]), std::min(d[mixes[2]], d[mixes[3]]));
        }
        if (score < best_score) {
          best_score = score;
          best = {choices_[i], choices_[j], mixes, false};
        }
      }
    return best;
  }

  // Whether every pixel of the cell is, to the 8-bit sRGB value, one of the pair's mixes.
  bool shows_exactly(const CellPair& cell, int column, int row) const {
    for (int p = 0; p < 64; ++p) {
      const std::uint32_t rgb = rgb_[pixel_index(column * 8 + p % 8, row * 8 + p / 8)];
      if (std::none_of(cell.mixes.begin(), cell.mixes.end(), [&](std::size_t m) { return mix_.rgb[m] == rgb; })) return false;
    }
    return true;
  }

  // How far mixing two of the four mixes falls short of a colour: the least, over the six
  // segments between them, of the distance squared to the segment and the grain the mix
  // leaves there.
  float mixing_miss(Oklab q, const std::array<std::size_t, 4>& mixes) const {
    float least = std::numeric_limits<float>::max();
    for (std::size_t a = 0; a < 4; ++a)
      for (std::size_t b = a + 1; b < 4; ++b) {
        const Oklab from = mix_.oklab[mixes[a]], to = mix_.oklab[mixes[b]];
        const SegmentPlace place = oklab_segment_place(q, from, to);
        least = std::min(least, place.distance2 + kGrainWeight * place.t * (1 - place.t) * oklab_distance2(from, to));
      }
    return least;
  }

  int nearest_mix(const CellPair& cell, Oklab q) const {
    int nearest = 0;
    float least = std::numeric_limits<float>::max();
    for (int k = 0; k < 4; ++k) {
      const float d = oklab_distance2(q, mix_.oklab[cell.mixes[static_cast<std::size_t>(k)]]);
      if (d < least) least = d, nearest = k;
    }
    return nearest;
  }

  void draw(ScreenBytes& first, ScreenBytes& second) {
    std::span<const DiffusionShare> kernel = diffusion_kernel(options_.dither);
    if (options_.dither == Dither::cell || options_.dither == Dither::adaptive) kernel = floyd_steinberg_kernel();
    std::vector<Linear> errors(kernel.empty() ? 0 : picture_.pixels.size());
    for (int y = 0; y < kHeight; ++y) {
      const bool backwards = !kernel.empty() && options_.serpentine && y % 2 == 1;
      for (int step = 0; step < kWidth; ++step) {
        const int x = backwards ? kWidth - 1 - step : step;
        const CellPair& cell = cells_[cell_index(x >> 3, y >> 3)];
        int mix = 0;
        if (cell.exact) {
          const std::uint32_t rgb = rgb_[pixel_index(x, y)];
          while (mix < 3 && mix_.rgb[cell.mixes[static_cast<std::size_t>(mix)]] != rgb) ++mix;
        } else if (kernel.empty()) {
          mix = nearest_mix(cell, oklab_[pixel_index(x, y)]);
        } else {
          const Linear v = add(picture_.at(x, y), errors[pixel_index(x, y)]);
          mix = nearest_mix(cell, oklab_of(clamp01(v)));
          const Linear e = scale(sub(v, mix_.linear[cell.mixes[static_cast<std::size_t>(mix)]]), options_.dither_strength);
          for (const DiffusionShare& share : kernel) {
            const int xx = backwards ? x - share.dx : x + share.dx, yy = y + share.dy;
            if (xx < 0 || xx >= kWidth || yy >= kHeight) continue;
            // No error enters a cell drawn as it is.
            if (cells_[cell_index(xx >> 3, yy >> 3)].exact) continue;
            Linear& target = errors[pixel_index(xx, yy)];
            target = add(target, scale(e, share.weight));
          }
        }
        if (first_ink(mix)) set_pixel(first, x, y, true);
        if (second_ink(mix)) set_pixel(second, x, y, true);
      }
    }
  }

  const LinearImage& picture_;
  const ConversionOptions& options_;
  MixTable mix_;
  std::vector<CellChoice> choices_;
  std::vector<Oklab> oklab_;
  std::vector<std::uint32_t> rgb_;
  std::optional<int> paper_;
  std::vector<CellPair> cells_;
};

}  // namespace

const char* flicker_error_text(FlickerError error) {
  switch (error) {
    case FlickerError::wrong_size: return "the picture is not 256 x 192";
    case FlickerError::wrong_kind: return "--mono, --method classic and the ordered dithers make single screens only";
  }
  return "cannot convert";
}

Result<FlickerBytes, FlickerError> convert_picture_flicker(const LinearImage& picture, const ConversionOptions& options) {
  if (picture.width != kWidth || picture.height != kHeight ||
      picture.pixels.size() != static_cast<std::size_t>(kWidth * kHeight))
    return fail(FlickerError::wrong_size);
  if (options.mono || options.method == Method::classic || bayer_size(options.dither) > 0)
    return fail(FlickerError::wrong_kind);
  return FlickerConverter(picture, options).run();
}

FlickerBytes flicker_of_screen(ByteSpan screen) {
  FlickerBytes out{};
  std::copy(screen.begin(), screen.begin() + static_cast<std::ptrdiff_t>(kScreenSize),
            out.begin() + static_cast<std::ptrdiff_t>(kFlickerFirstOffset));
  std::copy(screen.begin(), screen.begin() + static_cast<std::ptrdiff_t>(kScreenSize),
            out.begin() + static_cast<std::ptrdiff_t>(kFlickerSecondOffset));
  return out;
}

std::optional<ScreenBytes> screen_of_flicker(ByteSpan flicker) {
  const ByteSpan first = flicker.subspan(kFlickerFirstOffset, kScreenSize);
  const ByteSpan second = flicker.subspan(kFlickerSecondOffset, kScreenSize);
  for (int phase : {0, 1}) {
    RenderOptions render;
    render.flash_phase = phase;
    if (render_screen(first, render).pixels != render_screen(second, render).pixels) return std::nullopt;
  }
  ScreenBytes screen{};
  std::copy(first.begin(), first.end(), screen.begin());
  return screen;
}

RgbImage render_flicker(ByteSpan flicker, const RenderOptions& options) {
  RgbImage first = render_screen(flicker.subspan(kFlickerFirstOffset, kScreenSize), options);
  const RgbImage second = render_screen(flicker.subspan(kFlickerSecondOffset, kScreenSize), options);
  for (std::size_t i = 0; i < first.pixels.size(); ++i)
    if (first.pixels[i] != second.pixels[i])
      first.pixels[i] = srgb8_of(scale(add(linear_of(first.pixels[i]), linear_of(second.pixels[i])), 0.5f));
  return first;
}

}  // namespace zx::screens
