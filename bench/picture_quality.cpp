// Quality and speed of the picture conversions on a set of pictures.
//
// For each picture and each method: the picture is fitted to 256 x 192 (fill, Lanczos, in
// linear light) and converted; the screen is drawn in the default palette. Both the
// fitted picture and the drawn screen are blurred in linear light with a Gaussian of
// sigma 1 pixel (the eye at a viewing distance, so that dithering counts as the mixture
// it shows); the error is the mean Oklab distance per pixel times 100, and SSIM is taken
// of the luma of the two blurred pictures.
//
//   picture_quality [--candidates N] FILE...
//                                         prints one table row per picture and method
//   picture_quality --batch N FILE...    decodes, then converts, N pictures (the files
//                                         taken in turn) on all cores; prints both times
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include "screens/attribute_fit.h"
#include "screens/picture_fit.h"
#include "screens/picture_input.h"
#include "screens/screen_render.h"

using namespace zx;
using namespace zx::screens;

namespace {

ByteVector read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Separable Gaussian, sigma 1, radius 3, edges clamped.
LinearImage gaussian(const LinearImage& in) {
  float k[7];
  float sum = 0;
  for (int i = -3; i <= 3; ++i) sum += k[i + 3] = std::exp(-0.5f * static_cast<float>(i * i));
  for (float& v : k) v /= sum;
  LinearImage tmp = in, out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      Linear s{};
      for (int i = -3; i <= 3; ++i) {
        const Linear& p = in.at(std::clamp(x + i, 0, in.width - 1), y);
        s.r += k[i + 3] * p.r, s.g += k[i + 3] * p.g, s.b += k[i + 3] * p.b;
      }
      tmp.at(x, y) = s;
    }
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      Linear s{};
      for (int i = -3; i <= 3; ++i) {
        const Linear& p = tmp.at(x, std::clamp(y + i, 0, in.height - 1));
        s.r += k[i + 3] * p.r, s.g += k[i + 3] * p.g, s.b += k[i + 3] * p.b;
      }
      out.at(x, y) = s;
    }
  return out;
}

std::vector<float> luma(const LinearImage& in) {
  std::vector<float> out;
  for (const Linear& p : in.pixels)
    out.push_back(0.2126f * linear_to_srgb(std::clamp(p.r, 0.f, 1.f)) + 0.7152f * linear_to_srgb(std::clamp(p.g, 0.f, 1.f)) +
                  0.0722f * linear_to_srgb(std::clamp(p.b, 0.f, 1.f)));
  return out;
}

// SSIM with the usual 11 x 11 Gaussian window of sigma 1.5 and constants for range 1.
double ssim(const std::vector<float>& a, const std::vector<float>& b, int w, int h) {
  const double c1 = 0.01 * 0.01, c2 = 0.03 * 0.03;
  double k[11], ks = 0;
  for (int i = -5; i <= 5; ++i) ks += k[i + 5] = std::exp(-0.5 * i * i / 2.25);
  for (double& v : k) v /= ks;
  double total = 0;
  int count = 0;
  for (int y = 5; y < h - 5; ++y)
    for (int x = 5; x < w - 5; ++x) {
      double ma = 0, mb = 0, aa = 0, bb = 0, ab = 0;
      for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx) {
          double wgt = k[dx + 5] * k[dy + 5];
          double va = a[static_cast<std::size_t>((y + dy) * w + x + dx)], vb = b[static_cast<std::size_t>((y + dy) * w + x + dx)];
          ma += wgt * va, mb += wgt * vb, aa += wgt * va * va, bb += wgt * vb * vb, ab += wgt * va * vb;
        }
      double sa = aa - ma * ma, sb = bb - mb * mb, sab = ab - ma * mb;
      total += ((2 * ma * mb + c1) * (2 * sab + c2)) / ((ma * ma + mb * mb + c1) * (sa + sb + c2));
      ++count;
    }
  return total / count;
}

struct Variant {
  const char* name;
  ConversionOptions options;
};

std::vector<Variant> methods(int candidates) {
  std::vector<Variant> out;
  ConversionOptions classic;
  classic.method = zx::screens::Method::classic;
  out.push_back({"classic", classic});
  for (Dither d : dither_names().values()) {
    ConversionOptions o;
    o.dither = d;
    if (candidates >= 0) o.candidates = candidates;
    out.push_back({dither_names().name_of(d).data(), o});
  }
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (!init_picture_library()) {
    std::fprintf(stderr, "picture_quality: %s\n", imaging_load_error().c_str());
    return 1;
  }
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--batch") == 0) {
    int n = std::atoi(argv[2]);
    std::vector<ByteVector> files;
    for (int i = 3; i < argc; ++i) files.push_back(read_file(argv[i]));
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    auto run = [&](bool convert) {
      std::atomic<int> next{0};
      auto t0 = std::chrono::steady_clock::now();
      std::vector<std::thread> threads;
      for (unsigned c = 0; c < cores; ++c)
        threads.emplace_back([&] {
          for (int i = next++; i < n; i = next++) {
            const ByteVector& f = files[static_cast<std::size_t>(i) % files.size()];
            if (!convert) {
              auto d = decode_picture(f);
              (void)d;
              continue;
            }
            auto p = load_fitted_picture(f, FitOptions{});
            if (p) (void)convert_picture(*p, ConversionOptions{});
          }
        });
      for (auto& t : threads) t.join();
      return seconds_since(t0);
    };
    double decode = run(false), whole = run(true);
    std::printf("batch of %d on %u cores: decoding %.2f s, converting %.2f s, ratio %.2f\n", n, cores, decode, whole,
                whole / decode);
    return whole / decode <= 2.0 ? 0 : 1;
  }
  // --candidates N: how many pairs the search dithers in full per cell (0: all).
  int candidates = -1;
  if (argc > 2 && std::strcmp(argv[1], "--candidates") == 0) {
    candidates = std::atoi(argv[2]);
    first = 3;
  }
  std::vector<Variant> all = methods(candidates);
  std::printf("%-28s", "picture");
  for (const Variant& m : all) std::printf(" %15s", m.name);
  std::printf(" %9s\n", "ms");
  std::printf("%-28s", "");
  for (std::size_t i = 0; i < all.size(); ++i) std::printf(" %15s", "error  SSIM");
  std::printf("\n");
  // Per picture: classic's and the default's error and SSIM, and the default's time.
  struct Row {
    double classic_error, classic_ssim, default_error, default_ssim, ms;
  };
  std::vector<Row> rows;
  for (int i = first; i < argc; ++i) {
    ByteVector file = read_file(argv[i]);
    // Time of the default conversion, decoding and resampling included: best of three.
    double best_ms = 1e9;
    for (int t = 0; t < 3; ++t) {
      auto t0 = std::chrono::steady_clock::now();
      auto p = load_fitted_picture(file, FitOptions{});
      ConversionOptions timed;
      if (candidates >= 0) timed.candidates = candidates;
      if (p) (void)convert_picture(*p, timed);
      best_ms = std::min(best_ms, seconds_since(t0) * 1000);
    }
    auto picture = load_fitted_picture(file, FitOptions{});
    const char* slash = std::strrchr(argv[i], '/');
    std::printf("%-28.28s", slash ? slash + 1 : argv[i]);
    if (!picture) {
      std::printf(" %s\n", picture_error_text(picture.error()).c_str());
      continue;
    }
    LinearImage reference = gaussian(*picture);
    std::vector<float> reference_luma = luma(reference);
    Row row{0, 0, 0, 0, best_ms};
    const ConversionOptions defaults;
    for (const Variant& m : all) {
      auto screen = convert_picture(*picture, m.options);
      LinearImage shown = gaussian(linear_of_render(render_screen(*screen, RenderOptions{})));
      double sum = 0;
      for (std::size_t k = 0; k < shown.pixels.size(); ++k)
        sum += std::sqrt(oklab_distance2(oklab_of(shown.pixels[k]), oklab_of(reference.pixels[k])));
      double error = 100.0 * sum / static_cast<double>(shown.pixels.size());
      double s = ssim(luma(shown), reference_luma, shown.width, shown.height);
      std::printf(" %7.2f %7.3f", error, s);
      if (m.options.method == zx::screens::Method::classic) row.classic_error = error, row.classic_ssim = s;
      if (m.options.method == defaults.method && m.options.dither == defaults.dither)
        row.default_error = error, row.default_ssim = s;
    }
    std::printf(" %9.1f\n", best_ms);
    rows.push_back(row);
  }
  if (rows.empty()) return 0;
  // The goals: the default's error at least 40% below classic's on the median picture and
  // 25% below on every one; its SSIM above classic's on the median picture and nowhere more
  // than 0.03 below; its time at most 50 ms on the median picture.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  std::vector<double> reduction, ssim_gain, times;
  for (const Row& r : rows) {
    reduction.push_back(1.0 - r.default_error / r.classic_error);
    ssim_gain.push_back(r.default_ssim - r.classic_ssim);
    times.push_back(r.ms);
  }
  double worst_reduction = *std::min_element(reduction.begin(), reduction.end());
  double worst_ssim = *std::min_element(ssim_gain.begin(), ssim_gain.end());
  std::printf("\ndefault (%s) against classic:\n", dither_names().name_of(ConversionOptions{}.dither).data());
  std::printf("  error lower by %.0f%% on the median picture (goal 40%%), %.0f%% on the worst (goal 25%%)\n",
              100 * median(reduction), 100 * worst_reduction);
  std::printf("  SSIM higher by %+.3f on the median picture (goal above 0), %+.3f on the worst (goal -0.03 or more)\n",
              median(ssim_gain), worst_ssim);
  std::printf("  time %.1f ms on the median picture (goal 50 ms)\n", median(times));
  bool met = median(reduction) >= 0.40 && worst_reduction >= 0.25 && median(ssim_gain) > 0 && worst_ssim >= -0.03 &&
             median(times) <= 50;
  std::printf("  %s\n", met ? "all goals met" : "not every goal met");
  return met ? 0 : 1;
}
