#include "bench/picture_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace zx::bench {

using screens::Linear;
using screens::Oklab;

namespace {

constexpr int kCell = 8;

std::size_t index_of(int x, int y, int width) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x); }

std::vector<Oklab> oklab_pixels(const LinearImage& image) {
  std::vector<Oklab> out;
  out.reserve(image.pixels.size());
  for (const Linear& p : image.pixels) out.push_back(screens::oklab_of(p));
  return out;
}

float distance(Oklab x, Oklab y) { return std::sqrt(screens::oklab_distance2(x, y)); }

// The mean of a cell in linear light: the colour its pixels mix to.
Linear cell_mean(const LinearImage& image, int column, int row) {
  Linear sum{};
  for (int y = row * kCell; y < (row + 1) * kCell; ++y)
    for (int x = column * kCell; x < (column + 1) * kCell; ++x) {
      const Linear& p = image.at(x, y);
      sum.r += p.r, sum.g += p.g, sum.b += p.b;
    }
  const float n = kCell * kCell;
  return {sum.r / n, sum.g / n, sum.b / n};
}

// The mean and the mean squared distance from it of a cell's Oklab pixels.
struct Spread {
  Oklab mean;
  float mean_square = 0;
};
Spread cell_spread(const std::vector<Oklab>& lab, int width, int column, int row) {
  Oklab mean{};
  for (int y = row * kCell; y < (row + 1) * kCell; ++y)
    for (int x = column * kCell; x < (column + 1) * kCell; ++x) {
      const Oklab& p = lab[index_of(x, y, width)];
      mean.l += p.l, mean.a += p.a, mean.b += p.b;
    }
  const float n = kCell * kCell;
  mean = {mean.l / n, mean.a / n, mean.b / n};
  float square = 0;
  for (int y = row * kCell; y < (row + 1) * kCell; ++y)
    for (int x = column * kCell; x < (column + 1) * kCell; ++x) square += screens::oklab_distance2(lab[index_of(x, y, width)], mean);
  return {mean, square / n};
}

double ratio_or_nan(int part, int whole) {
  return whole == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(part) / whole;
}

}  // namespace

LinearImage gaussian_blur(const LinearImage& image, float sigma) {
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
  float sum = 0;
  for (int i = -radius; i <= radius; ++i)
    sum += kernel[static_cast<std::size_t>(i + radius)] = std::exp(-0.5f * static_cast<float>(i * i) / (sigma * sigma));
  for (float& k : kernel) k /= sum;
  // One pass along rows, then one along columns of the result.
  auto pass = [&](const LinearImage& in, int dx, int dy) {
    LinearImage out = in;
    for (int y = 0; y < in.height; ++y)
      for (int x = 0; x < in.width; ++x) {
        Linear s{};
        for (int i = -radius; i <= radius; ++i) {
          const Linear& p = in.at(std::clamp(x + i * dx, 0, in.width - 1), std::clamp(y + i * dy, 0, in.height - 1));
          const float k = kernel[static_cast<std::size_t>(i + radius)];
          s.r += k * p.r, s.g += k * p.g, s.b += k * p.b;
        }
        out.at(x, y) = s;
      }
    return out;
  };
  return pass(pass(image, 1, 0), 0, 1);
}

std::vector<float> luma(const LinearImage& image) {
  std::vector<float> out;
  out.reserve(image.pixels.size());
  auto srgb = [](float v) { return screens::linear_to_srgb(std::clamp(v, 0.f, 1.f)); };
  for (const Linear& p : image.pixels) out.push_back(0.2126f * srgb(p.r) + 0.7152f * srgb(p.g) + 0.0722f * srgb(p.b));
  return out;
}

double ssim(const std::vector<float>& a, const std::vector<float>& b, int width, int height) {
  const double c1 = 0.01 * 0.01, c2 = 0.03 * 0.03;
  double k[11], ks = 0;
  for (int i = -5; i <= 5; ++i) ks += k[i + 5] = std::exp(-0.5 * i * i / 2.25);
  for (double& v : k) v /= ks;
  double total = 0;
  int count = 0;
  for (int y = 5; y < height - 5; ++y)
    for (int x = 5; x < width - 5; ++x) {
      double ma = 0, mb = 0, aa = 0, bb = 0, ab = 0;
      for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx) {
          const double w = k[dx + 5] * k[dy + 5];
          const double va = a[index_of(x + dx, y + dy, width)], vb = b[index_of(x + dx, y + dy, width)];
          ma += w * va, mb += w * vb, aa += w * va * va, bb += w * vb * vb, ab += w * va * vb;
        }
      const double sa = aa - ma * ma, sb = bb - mb * mb, sab = ab - ma * mb;
      total += ((2 * ma * mb + c1) * (2 * sab + c2)) / ((ma * ma + mb * mb + c1) * (sa + sb + c2));
      ++count;
    }
  return count == 0 ? std::numeric_limits<double>::quiet_NaN() : total / count;
}

double blurred_error(const LinearImage& picture, const LinearImage& shown) {
  const std::vector<Oklab> a = oklab_pixels(gaussian_blur(picture, 1)), b = oklab_pixels(gaussian_blur(shown, 1));
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += distance(a[i], b[i]);
  return 100.0 * sum / static_cast<double>(a.size());
}

double FlatBreaks::share() const { return ratio_or_nan(breaks, pairs); }

FlatBreaks flat_breaks(const LinearImage& picture, const LinearImage& shown) {
  const int columns = picture.width / kCell, rows = picture.height / kCell;
  const std::vector<Oklab> lab = oklab_pixels(picture);
  std::vector<Spread> spread;
  std::vector<Oklab> picture_colour, shown_colour;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      spread.push_back(cell_spread(lab, picture.width, column, row));
      picture_colour.push_back(screens::oklab_of(cell_mean(picture, column, row)));
      shown_colour.push_back(screens::oklab_of(cell_mean(shown, column, row)));
    }
  const float flat_square = kFlatSpread * kFlatSpread;
  FlatBreaks result;
  auto pair = [&](std::size_t i, std::size_t j) {
    if (spread[i].mean_square >= flat_square || spread[j].mean_square >= flat_square) return;
    // Two regions of equal size: the spread of both together is the mean of their spreads
    // plus a quarter of the squared distance between their means.
    const float together = (spread[i].mean_square + spread[j].mean_square) / 2 +
                           screens::oklab_distance2(spread[i].mean, spread[j].mean) / 4;
    if (together >= flat_square) return;
    ++result.pairs;
    if (distance(shown_colour[i], shown_colour[j]) - distance(picture_colour[i], picture_colour[j]) > kBreakDistance)
      ++result.breaks;
  };
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const std::size_t here = index_of(column, row, columns);
      if (column + 1 < columns) pair(here, here + 1);
      if (row + 1 < rows) pair(here, index_of(column, row + 1, columns));
    }
  return result;
}

double chroma_error(const LinearImage& picture, const LinearImage& shown) {
  const std::vector<Oklab> a = oklab_pixels(gaussian_blur(picture, 6)), b = oklab_pixels(gaussian_blur(shown, 6));
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::hypot(a[i].a - b[i].a, a[i].b - b[i].b);
  return 100.0 * sum / static_cast<double>(a.size());
}

namespace {

std::vector<bool> edge_map(const LinearImage& image) {
  const int w = image.width, h = image.height;
  std::vector<float> l;
  l.reserve(image.pixels.size());
  for (const Linear& p : image.pixels) l.push_back(screens::oklab_of(p).l);
  auto at = [&](int x, int y) { return l[index_of(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), w)]; };
  std::vector<bool> edges(l.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float gx = (at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x - 1, y) -
                        at(x - 1, y + 1)) / 4;
      const float gy = (at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x, y - 1) -
                        at(x + 1, y - 1)) / 4;
      edges[index_of(x, y, w)] = std::hypot(gx, gy) >= kEdgeStep;
    }
  return edges;
}

// How many edge pixels of `from` have an edge pixel of `to` within one pixel.
int matched(const std::vector<bool>& from, const std::vector<bool>& to, int w, int h) {
  int count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!from[index_of(x, y, w)]) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int nx = x + dx, ny = y + dy;
          near = nx >= 0 && ny >= 0 && nx < w && ny < h && to[index_of(nx, ny, w)];
        }
      count += near;
    }
  return count;
}

}  // namespace

double edge_f1(const LinearImage& picture, const LinearImage& shown) {
  const std::vector<bool> a = edge_map(picture), b = edge_map(shown);
  const auto picture_edges = std::count(a.begin(), a.end(), true), shown_edges = std::count(b.begin(), b.end(), true);
  if (picture_edges == 0 && shown_edges == 0) return 1;
  if (picture_edges == 0 || shown_edges == 0) return 0;
  const double recall = static_cast<double>(matched(a, b, picture.width, picture.height)) / static_cast<double>(picture_edges);
  const double precision = static_cast<double>(matched(b, a, picture.width, picture.height)) / static_cast<double>(shown_edges);
  return recall + precision == 0 ? 0 : 2 * precision * recall / (precision + recall);
}

double ExactCells::share() const { return ratio_or_nan(reproduced, representable); }

ExactCells exact_cells(const LinearImage& picture, const RgbImage& shown, const screens::Palette& palette) {
  std::vector<Oklab> colours;
  for (std::uint32_t rgb : palette.rgb) colours.push_back(screens::oklab_of(screens::linear_of(rgb)));
  // The palette entry nearest to each pixel, or -1 when none is within kExactDistance.
  std::vector<int> nearest;
  nearest.reserve(picture.pixels.size());
  for (const Linear& p : picture.pixels) {
    const Oklab lab = screens::oklab_of(p);
    int best = -1;
    float best_distance = kExactDistance;
    for (std::size_t i = 0; i < colours.size(); ++i)
      if (float d = distance(lab, colours[i]); d < best_distance) best = static_cast<int>(i), best_distance = d;
    nearest.push_back(best);
  }
  ExactCells result;
  for (int row = 0; row < picture.height / kCell; ++row)
    for (int column = 0; column < picture.width / kCell; ++column) {
      bool representable = true, reproduced = true;
      int first = -1, second = -1, bright = -1;  // colour numbers 0..7, brightness 0 or 1
      for (int y = row * kCell; y < (row + 1) * kCell && representable; ++y)
        for (int x = column * kCell; x < (column + 1) * kCell && representable; ++x) {
          const int entry = nearest[index_of(x, y, picture.width)];
          if (entry < 0) {
            representable = false;
            break;
          }
          const int colour = entry % 8, level = entry / 8;
          if (colour != 0) {
            if (bright >= 0 && bright != level) representable = false;
            bright = level;
          }
          if (first < 0 || first == colour)
            first = colour;
          else if (second < 0 || second == colour)
            second = colour;
          else
            representable = false;
          if (shown.pixels[index_of(x, y, shown.width)] != palette.rgb[static_cast<std::size_t>(entry)]) reproduced = false;
        }
      if (!representable) continue;
      ++result.representable;
      result.reproduced += reproduced;
    }
  return result;
}

}  // namespace zx::bench
