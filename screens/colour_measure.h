// The small colour measures the cell conversions share: arithmetic on linear-light
// colours, a colour's place between two others, the luma the eye judges structure by,
// and the blur that stands for the eye at a viewing distance.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "screens/palette.h"

namespace zx::screens::measure {

inline Linear add(Linear a, Linear b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Linear sub(Linear a, Linear b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Linear scale(Linear a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline Linear clamp01(Linear a) {
  return {std::clamp(a.r, 0.0f, 1.0f), std::clamp(a.g, 0.0f, 1.0f), std::clamp(a.b, 0.0f, 1.0f)};
}
inline float dot(Linear a, Linear b) { return a.r * b.r + a.g * b.g + a.b * b.b; }

// Where v lies on the line from a to b: 0 at a, 1 at b, clamped.
inline float place_on_segment(Linear v, Linear a, Linear b) {
  Linear d = sub(b, a);
  float dd = dot(d, d);
  if (dd <= 0) return 0;
  return std::clamp(dot(sub(v, a), d) / dd, 0.0f, 1.0f);
}

// The same in Oklab, with the squared distance from q to the nearest point of the segment.
struct SegmentPlace {
  float t = 0;
  float distance2 = 0;
};
inline SegmentPlace oklab_segment_place(Oklab q, Oklab a, Oklab b) {
  float dl = b.l - a.l, da = b.a - a.a, db = b.b - a.b;
  float dd = dl * dl + da * da + db * db;
  float t = 0;
  if (dd > 0) t = std::clamp(((q.l - a.l) * dl + (q.a - a.a) * da + (q.b - a.b) * db) / dd, 0.0f, 1.0f);
  Oklab p{a.l + t * dl, a.a + t * da, a.b + t * db};
  return {t, oklab_distance2(q, p)};
}
inline float segment_distance2(Oklab q, Oklab a, Oklab b) { return oklab_segment_place(q, a, b).distance2; }

// The luma the eye judges a picture's structure by: Rec. 709 weights on the sRGB-encoded
// components, by table.
class LumaTable {
 public:
  LumaTable() {
    for (std::size_t i = 0; i < kSteps; ++i) encoded_[i] = linear_to_srgb(static_cast<float>(i) / (kSteps - 1));
  }
  float operator()(Linear c) const { return 0.2126f * encode(c.r) + 0.7152f * encode(c.g) + 0.0722f * encode(c.b); }

 private:
  static constexpr std::size_t kSteps = 4096;
  float encode(float v) const {
    float f = std::clamp(v, 0.0f, 1.0f) * (kSteps - 1);
    return encoded_[static_cast<std::size_t>(f + 0.5f)];
  }
  std::array<float, kSteps> encoded_{};
};

inline const LumaTable& luma_table() {
  static const LumaTable table;
  return table;
}

// A 5 x 5 binomial blur (1 4 6 4 1: a Gaussian of sigma 1 pixel, the eye at a viewing
// distance) of a w x h block of pixels, weights renormalised at its edges.
inline void binomial_blur(int w, int h, const std::vector<Linear>& in, std::vector<Linear>& out) {
  static constexpr float kWeight[5] = {1, 4, 6, 4, 1};
  std::vector<Linear> rows(in.size());
  out.assign(in.size(), Linear{});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Linear sum{};
      float total = 0;
      for (int d = -2; d <= 2; ++d) {
        int xx = x + d;
        if (xx < 0 || xx >= w) continue;
        sum = add(sum, scale(in[static_cast<std::size_t>(y * w + xx)], kWeight[d + 2]));
        total += kWeight[d + 2];
      }
      rows[static_cast<std::size_t>(y * w + x)] = scale(sum, 1.0f / total);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Linear sum{};
      float total = 0;
      for (int d = -2; d <= 2; ++d) {
        int yy = y + d;
        if (yy < 0 || yy >= h) continue;
        sum = add(sum, scale(rows[static_cast<std::size_t>(yy * w + x)], kWeight[d + 2]));
        total += kWeight[d + 2];
      }
      out[static_cast<std::size_t>(y * w + x)] = scale(sum, 1.0f / total);
    }
}

}  // namespace zx::screens::measure
