#include "screens/multicolour.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

#include "screens/colour_measure.h"

namespace zx::screens {
namespace {

using namespace measure;

constexpr std::array<NamedValue<CellHeight>, 4> kCellHeightRows = {{
    {"8x8", CellHeight::eight, "one attribute per 8 x 8 cell, as a plain screen"},
    {"8x4", CellHeight::four, "one attribute per 8 x 4 cell"},
    {"8x2", CellHeight::two, "one attribute per 8 x 2 cell"},
    {"8x1", CellHeight::one, "one attribute per 8 x 1 band of a pixel row"},
}};

// The share of a two-colour mix's grain that the pair's score counts: about what a blur of
// one pixel (the eye a little way off) leaves of a fine pattern's variance.
constexpr float kGrainWeight = 0.08f;

// One band's choice and its ink bits, a row of 8 bits per pixel row (bit 7 leftmost).
struct BandDrawing {
  CellChoice choice;
  bool exact = false;
  std::array<Byte, 8> rows{};
};

class MulticolourConverter {
 public:
  MulticolourConverter(const LinearImage& picture, const ConversionOptions& options, CellHeight height)
      : picture_(picture), options_(options), height_(rows_of(height)), choices_(allowed_choices(options)),
        oklab_(picture.pixels.size()) {
    for (std::size_t i = 0; i < 16; ++i) {
      colours_[i] = linear_of(options.palette.rgb[i]);
      palette_oklab_[i] = oklab_of(colours_[i]);
    }
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) oklab_[i] = oklab_of(picture.pixels[i]);
    if (options.method == Method::search) paper_ = options.paper;
  }

  MulticolourBytes run() {
    const int down = kHeight / height_;
    bands_.resize(static_cast<std::size_t>(down * kColumns));
    for (int band_row = 0; band_row < down; ++band_row)
      for (int column = 0; column < kColumns; ++column) {
        BandDrawing& band = band_at(column, band_row);
        if (auto exact = exact_band(column, band_row)) {
          band = *exact;
        } else {
          band.choice = best_choice(column, band_row);
        }
      }
    draw();
    MulticolourBytes out{};
    for (int band_row = 0; band_row < down; ++band_row)
      for (int column = 0; column < kColumns; ++column) {
        BandDrawing& band = band_at(column, band_row);
        make_canonical(band);
        for (int line = 0; line < height_; ++line) {
          int y = band_row * height_ + line;
          out[kMulticolourBitmapOffset + bitmap_offset(y, column)] = band.rows[static_cast<std::size_t>(line)];
          out[multicolour_attribute_offset(y, column)] =
              make_attribute(band.choice.ink, band.choice.paper, band.choice.bright);
        }
      }
    return out;
  }

 private:
  BandDrawing& band_at(int column, int band_row) {
    return bands_[static_cast<std::size_t>(band_row * kColumns + column)];
  }
  std::size_t pixel_index(int x, int y) const { return static_cast<std::size_t>(y * kWidth + x); }
  Linear colour_of(int colour, int bright) const { return colours_[static_cast<std::size_t>((colour & 7) + 8 * bright)]; }
  Oklab oklab_colour(int colour, int bright) const {
    return palette_oklab_[static_cast<std::size_t>((colour & 7) + 8 * bright)];
  }

  // A band the palette shows exactly, under the bright rule and on the fixed paper.
  std::optional<BandDrawing> exact_band(int column, int band_row) const {
    auto exact = screens::exact_band(picture_, column, band_row * height_, height_, options_.palette, options_.bright);
    if (!exact) return std::nullopt;
    BandDrawing band{exact->choice, true, exact->rows};
    if (paper_ && band.choice.paper != *paper_) {
      if (band.choice.ink == band.choice.paper) {
        band.choice.paper = *paper_;
        for (int line = 0; line < height_; ++line) band.rows[static_cast<std::size_t>(line)] = 0xFF;
      } else if (band.choice.ink == *paper_) {
        std::swap(band.choice.ink, band.choice.paper);
        for (int line = 0; line < height_; ++line) invert(band.rows[static_cast<std::size_t>(line)]);
      } else {
        return std::nullopt;
      }
    }
    return band;
  }

  static void invert(Byte& bits) { bits = static_cast<Byte>(~bits); }

  float score(int column, int band_row, const CellChoice& c) const {
    const Oklab ink = oklab_colour(c.ink, c.bright), paper = oklab_colour(c.paper, c.bright);
    const float spread = oklab_distance2(ink, paper);
    const bool nearest = options_.dither == Dither::none;
    float sum = bright_preference(c, options_.bright) * static_cast<float>(8 * height_);
    for (int line = 0; line < height_; ++line)
      for (int x = 0; x < 8; ++x) {
        const Oklab q = oklab_[pixel_index(column * 8 + x, band_row * height_ + line)];
        if (nearest) {
          sum += std::min(oklab_distance2(q, ink), oklab_distance2(q, paper));
        } else {
          SegmentPlace place = oklab_segment_place(q, paper, ink);
          sum += place.distance2 + kGrainWeight * place.t * (1 - place.t) * spread;
        }
      }
    return sum;
  }

  CellChoice best_choice(int column, int band_row) const {
    CellChoice best = choices_.front();
    float best_score = std::numeric_limits<float>::max();
    for (const CellChoice& c : choices_) {
      float s = score(column, band_row, c);
      if (s < best_score) {
        best_score = s;
        best = c;
      }
    }
    return best;
  }

  // The bands drawn with their pairs, in pixel order over the whole screen.
  void draw() {
    const int bayer = bayer_size(options_.dither);
    std::span<const DiffusionShare> kernel = diffusion_kernel(options_.dither);
    if (options_.dither == Dither::cell || options_.dither == Dither::adaptive) kernel = floyd_steinberg_kernel();
    const bool diffuse = options_.dither != Dither::none && bayer == 0;
    std::vector<Linear> errors(diffuse ? picture_.pixels.size() : 0);
    for (int y = 0; y < kHeight; ++y) {
      const bool backwards = diffuse && options_.serpentine && y % 2 == 1;
      for (int step = 0; step < kWidth; ++step) {
        const int x = backwards ? kWidth - 1 - step : step;
        BandDrawing& band = band_at(x >> 3, y / height_);
        if (band.exact) continue;
        const int line = y % height_;
        const Linear ink = colour_of(band.choice.ink, band.choice.bright);
        const Linear paper = colour_of(band.choice.paper, band.choice.bright);
        Linear v = picture_.at(x, y);
        bool is_ink;
        if (bayer > 0) {
          is_ink = place_on_segment(v, paper, ink) > bayer_threshold(bayer, x, y);
        } else if (!diffuse) {
          const Oklab q = oklab_[pixel_index(x, y)];
          is_ink = oklab_distance2(q, oklab_colour(band.choice.ink, band.choice.bright)) <
                   oklab_distance2(q, oklab_colour(band.choice.paper, band.choice.bright));
        } else {
          v = add(v, errors[pixel_index(x, y)]);
          const Oklab q = oklab_of(clamp01(v));
          is_ink = oklab_distance2(q, oklab_colour(band.choice.ink, band.choice.bright)) <
                   oklab_distance2(q, oklab_colour(band.choice.paper, band.choice.bright));
          const Linear e = scale(sub(v, is_ink ? ink : paper), options_.dither_strength);
          for (const DiffusionShare& share : kernel) {
            const int xx = backwards ? x - share.dx : x + share.dx, yy = y + share.dy;
            if (xx < 0 || xx >= kWidth || yy >= kHeight) continue;
            // No error enters a band taken as it is.
            if (band_at(xx >> 3, yy / height_).exact) continue;
            Linear& target = errors[pixel_index(xx, yy)];
            target = add(target, scale(e, share.weight));
          }
        }
        if (is_ink) band.rows[static_cast<std::size_t>(line)] |= pixel_mask(x);
      }
    }
  }

  // The canonical form of attribute_fit.h, band by band.
  void make_canonical(BandDrawing& band) const {
    CellChoice& c = band.choice;
    int ink_pixels = 0;
    for (int line = 0; line < height_; ++line) ink_pixels += std::popcount(band.rows[static_cast<std::size_t>(line)]);
    const int all = 8 * height_;
    if (ink_pixels == 0 || ink_pixels == all || c.ink == c.paper) {
      const int colour = ink_pixels == all ? c.ink : c.paper;
      if (colour == kBlack) c.bright = bright_of_black(options_.bright);
      if (paper_ && colour != *paper_) {
        for (int line = 0; line < height_; ++line) band.rows[static_cast<std::size_t>(line)] = 0xFF;
        c.ink = colour;
        c.paper = *paper_;
      } else {
        for (int line = 0; line < height_; ++line) band.rows[static_cast<std::size_t>(line)] = 0;
        c.paper = colour;
        c.ink = colour < kGreen ? kWhite : kBlack;
      }
    } else if (paper_ ? c.ink == *paper_ && c.paper != *paper_
                      : ink_pixels * 2 > all || (ink_pixels * 2 == all && c.ink > c.paper)) {
      for (int line = 0; line < height_; ++line) invert(band.rows[static_cast<std::size_t>(line)]);
      std::swap(c.ink, c.paper);
    }
  }

  const LinearImage& picture_;
  const ConversionOptions& options_;
  const int height_;
  std::vector<CellChoice> choices_;
  std::vector<Oklab> oklab_;
  std::array<Linear, 16> colours_{};
  std::array<Oklab, 16> palette_oklab_{};
  std::optional<int> paper_;
  std::vector<BandDrawing> bands_;
};

}  // namespace

NameTable<CellHeight> cell_height_names() { return kCellHeightRows; }

const char* multicolour_error_text(MulticolourError error) {
  switch (error) {
    case MulticolourError::wrong_size: return "the picture is not 256 x 192";
    case MulticolourError::wrong_kind: return "--mono and --method classic make 8 x 8 screens only";
  }
  return "cannot convert";
}

Result<MulticolourBytes, MulticolourError> convert_picture_multicolour(const LinearImage& picture,
                                                                      const ConversionOptions& options,
                                                                      CellHeight height) {
  if (picture.width != kWidth || picture.height != kHeight ||
      picture.pixels.size() != static_cast<std::size_t>(kWidth * kHeight))
    return fail(MulticolourError::wrong_size);
  if (height == CellHeight::eight) {
    auto screen = convert_picture(picture, options);
    if (!screen) return fail(MulticolourError::wrong_size);
    return multicolour_of_screen(*screen);
  }
  if (options.mono || options.method == Method::classic) return fail(MulticolourError::wrong_kind);
  return MulticolourConverter(picture, options, height).run();
}

MulticolourBytes multicolour_of_screen(ByteSpan screen) {
  MulticolourBytes out{};
  std::copy(screen.begin(), screen.begin() + static_cast<std::ptrdiff_t>(kBitmapSize),
            out.begin() + static_cast<std::ptrdiff_t>(kMulticolourBitmapOffset));
  for (int y = 0; y < kHeight; ++y)
    for (int column = 0; column < kColumns; ++column)
      out[multicolour_attribute_offset(y, column)] = screen[attribute_offset(y, column)];
  return out;
}

namespace {

// Whether every cell of the height holds one attribute on all of its rows.
bool cells_agree(ByteSpan multicolour, int height) {
  for (int y = 0; y < kHeight; ++y) {
    const int top = y - y % height;
    if (top == y) continue;
    for (int column = 0; column < kColumns; ++column)
      if (multicolour[multicolour_attribute_offset(y, column)] != multicolour[multicolour_attribute_offset(top, column)])
        return false;
  }
  return true;
}

}  // namespace

std::optional<ScreenBytes> screen_of_multicolour(ByteSpan multicolour) {
  if (!cells_agree(multicolour, 8)) return std::nullopt;
  ScreenBytes screen{};
  std::copy(multicolour.begin() + static_cast<std::ptrdiff_t>(kMulticolourBitmapOffset),
            multicolour.begin() + static_cast<std::ptrdiff_t>(kMulticolourBitmapOffset + kBitmapSize), screen.begin());
  for (int row = 0; row < kCellRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      screen[cell_attribute_offset(row, column)] = multicolour[multicolour_attribute_offset(row * 8, column)];
  return screen;
}

CellHeight multicolour_cell_height(ByteSpan multicolour) {
  for (CellHeight height : {CellHeight::eight, CellHeight::four, CellHeight::two})
    if (cells_agree(multicolour, rows_of(height))) return height;
  return CellHeight::one;
}

RgbImage render_multicolour(ByteSpan multicolour, const RenderOptions& options) {
  const int scale = std::clamp(options.scale, 1, kMaxScale);
  RgbImage image{kWidth * scale, kHeight * scale, {}};
  image.pixels.resize(static_cast<std::size_t>(image.width * image.height));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Byte attribute = multicolour[multicolour_attribute_offset(y, x >> 3)];
      bool ink = (multicolour[kMulticolourBitmapOffset + bitmap_offset(y, x >> 3)] & pixel_mask(x)) != 0;
      if (flash_of(attribute) && options.flash_phase == 1) ink = !ink;
      const std::uint32_t colour = options.palette.colour(ink ? ink_of(attribute) : paper_of(attribute), bright_of(attribute));
      for (int dy = 0; dy < scale; ++dy) {
        auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>((y * scale + dy) * image.width + x * scale);
        std::fill(row, row + scale, colour);
      }
    }
  return image;
}

}  // namespace zx::screens
