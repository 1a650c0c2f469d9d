// Quality and speed of the picture conversions on a set of pictures.
//
// For each picture and each method: the picture is fitted to 256 x 192 (fill, Lanczos, in
// linear light) and converted; the screen is drawn in the default palette and measured
// against the fitted picture (bench/picture_metrics.h says how): the blurred Oklab error
// and SSIM, the share of flat-region cell pairs that break, the chroma error after a
// large blur, the edge F1 and the share of exactly representable cells reproduced.
//
//   picture_quality [--methods LIST] [--candidates N] [--list FILE] [--synthetic] [FILE...]
//       prints one row per picture and method, then the median and worst of each measure
//       per method; LIST names methods by comma (classic and the dither names; default
//       every one), FILE is a list of pictures as in bench/pictures.list, --synthetic adds
//       the pictures made in code
//   picture_quality --write-synthetic DIR
//       writes the pictures made in code as PNG files into DIR
//   picture_quality --time FILE...
//       prints where the time of each picture goes: decoding, fitting, converting
//   picture_quality --batch N FILE...
//       decodes, then converts, N pictures (the files taken in turn) on all cores; prints
//       both times
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/picture_metrics.h"
#include "platform/display/font.h"
#include "screens/attribute_fit.h"
#include "screens/picture_fit.h"
#include "screens/picture_input.h"
#include "screens/screen_render.h"

using namespace zx;
using namespace zx::screens;

namespace {

ByteVector read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---- The pictures ----

// kind: what the picture shows (photo, painting, cartoon, clipart, pixelart, text, logo,
// lineart, gradient, pattern). The edge F1 is summed up over the drawn kinds only: in a
// photo the lightness edges are texture more than outline.
struct Source {
  std::string name;
  std::string kind;
  std::string path;     // empty for a picture made in code
  LinearImage made;     // a picture made in code, already 256 x 192
};

bool is_drawn(const std::string& kind) {
  return kind == "lineart" || kind == "logo" || kind == "text" || kind == "pixelart" || kind == "clipart";
}

// The list: path, package, kind and description, separated by tabs; # starts a comment.
std::optional<std::vector<Source>> read_list(const std::string& list_path) {
  std::vector<Source> out;
  std::ifstream in(list_path);
  if (!in) {
    std::fprintf(stderr, "picture_quality: cannot read %s\n", list_path.c_str());
    return std::nullopt;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    Source s;
    s.path = fields[0];
    s.kind = fields.size() > 2 ? fields[2] : "photo";
    out.push_back(s);
  }
  return out;
}

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file is named by its base name; files of one base name by the first directory in
// which their paths differ too ("emerald-theme:grub-4x3.png").
void name_sources(std::vector<Source>& sources) {
  for (Source& s : sources) {
    if (s.path.empty()) continue;
    s.name = base_name(s.path);
    for (const Source& other : sources) {
      if (&other == &s || other.path.empty() || base_name(other.path) != s.name) continue;
      std::size_t at = 0;
      while (at < s.path.size() && at < other.path.size() && s.path[at] == other.path[at]) ++at;
      const std::size_t start = s.path.rfind('/', at) == std::string::npos ? 0 : s.path.rfind('/', at) + 1;
      const std::size_t end = s.path.find('/', at);
      if (end != std::string::npos) s.name = s.path.substr(start, end - start) + ":" + s.name;
      break;
    }
  }
}

// Pictures made in code, 256 x 192 sRGB: the cases a Spectrum artist knows to be hard.
LinearImage make_picture(const std::function<std::uint32_t(int, int)>& rgb) {
  LinearImage image{256, 192, {}};
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) image.pixels.push_back(linear_of(rgb(x, y)));
  return image;
}

std::uint32_t rgb_of(int r, int g, int b) {
  auto c = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return c(r) << 16 | c(g) << 8 | c(b);
}

std::vector<Source> synthetic_pictures() {
  std::vector<Source> out;
  // A flat field of a blue that no Spectrum colour matches, with a yellow disc on it: the
  // field must come out as one even texture and the disc's outline stay sharp.
  out.push_back({"flat-blue-disc", "clipart", "", make_picture([](int x, int y) {
                   const int dx = x - 150, dy = y - 90;
                   return dx * dx + dy * dy < 50 * 50 ? rgb_of(250, 220, 40) : rgb_of(54, 54, 255);
                 })});
  // A grey box of dark text on that field, placed off the cell grid as a screenshot's is.
  const char* lines[] = {"LOAD \"\" SCREEN$", "The quick brown fox", "jumps over 13 lazy", "dogs; 0123456789."};
  out.push_back({"text-box", "text", "", make_picture([&lines](int x, int y) {
                   const int left = 37, top = 29, width = 20 * 8 + 12, height = 4 * 16 + 12;
                   if (x < left || y < top || x >= left + width || y >= top + height) return rgb_of(54, 54, 255);
                   const int tx = x - left - 6, ty = y - top - 6;
                   if (tx < 0 || ty < 0 || ty >= 4 * 16 || ty % 16 >= 14) return rgb_of(200, 200, 200);
                   const char* text = lines[ty / 16];
                   const std::size_t at = static_cast<std::size_t>(tx / 8);
                   if (at >= std::strlen(text)) return rgb_of(200, 200, 200);
                   const auto glyph = display::glyph_8x14(static_cast<unsigned char>(text[at]));
                   const bool ink = glyph[static_cast<std::size_t>(ty % 16)] & (0x80 >> (tx % 8));
                   return ink ? rgb_of(20, 20, 20) : rgb_of(200, 200, 200);
                 })});
  // A sky from deep blue to a pale horizon over dark green ground: a gradient in which
  // every step between cells shows.
  out.push_back({"sky-gradient", "gradient", "", make_picture([](int x, int y) {
                   if (y >= 160 + (x / 32) % 2 * 4) return rgb_of(30, 80, 30);
                   const double t = y / 160.0;
                   return rgb_of(static_cast<int>(20 + 150 * t), static_cast<int>(40 + 160 * t), static_cast<int>(120 + 120 * t));
                 })});
  return out;
}

// ---- The methods ----

struct Variant {
  std::string name;
  ConversionOptions options;
};

bool is_default(const ConversionOptions& o) {
  const ConversionOptions d;
  return o.method == d.method && o.dither == d.dither;
}

std::optional<std::vector<Variant>> methods(const std::string& list, int candidates) {
  std::vector<Variant> all;
  ConversionOptions classic;
  classic.method = Method::classic;
  all.push_back({"classic", classic});
  for (Dither d : dither_names().values()) {
    ConversionOptions o;
    o.dither = d;
    if (candidates >= 0) o.candidates = candidates;
    all.push_back({std::string(dither_names().name_of(d)), o});
  }
  if (list.empty()) return all;
  std::vector<Variant> chosen;
  std::stringstream split(list);
  for (std::string name; std::getline(split, name, ',');) {
    auto it = std::find_if(all.begin(), all.end(), [&](const Variant& v) { return v.name == name; });
    if (it == all.end()) {
      std::fprintf(stderr, "picture_quality: no method %s\n", name.c_str());
      return std::nullopt;
    }
    chosen.push_back(*it);
  }
  return chosen;
}

// ---- Measuring ----

struct Measures {
  double error = 0, ssim = 0, breaks = 0, chroma = 0, f1 = 0, exact = 0;
  int flat_pairs = 0, exact_cells = 0;
};

Measures measure(const LinearImage& picture, const ScreenBytes& screen) {
  const RgbImage drawn = render_screen(screen, RenderOptions{});
  const LinearImage shown = linear_of_render(drawn);
  Measures m;
  m.error = bench::blurred_error(picture, shown);
  m.ssim = bench::ssim(bench::luma(bench::gaussian_blur(shown, 1)), bench::luma(bench::gaussian_blur(picture, 1)),
                       shown.width, shown.height);
  const bench::FlatBreaks breaks = bench::flat_breaks(picture, shown);
  m.breaks = 100 * breaks.share(), m.flat_pairs = breaks.pairs;
  m.chroma = bench::chroma_error(picture, shown);
  m.f1 = bench::edge_f1(picture, shown);
  const bench::ExactCells exact = bench::exact_cells(picture, drawn, default_palette());
  m.exact = 100 * exact.share(), m.exact_cells = exact.representable;
  return m;
}

// A share over fewer than this many cells or pairs says little: it is printed but left
// out of the summary.
constexpr int kFewest = 24;

std::string figure(double v, int width, int decimals) {
  char text[32];
  if (std::isnan(v))
    std::snprintf(text, sizeof text, "%*s", width, "-");
  else
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, v);
  return text;
}

double median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int batch(int n, const std::vector<std::string>& paths) {
  std::vector<ByteVector> files;
  for (const auto& p : paths) files.push_back(read_file(p));
  if (files.empty()) return 2;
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
            (void)decode_picture(f);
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

// Where the time of one picture goes, best of five: decoding alone, decoding and fitting,
// and the default conversion of the fitted picture.
int time_parts(const std::vector<std::string>& paths) {
  std::printf("%-30s %9s %9s %9s %9s\n", "picture", "decode ms", "fit ms", "convert", "total ms");
  auto best_of = [](const std::function<void()>& run) {
    double best = 1e9;
    for (int t = 0; t < 5; ++t) {
      auto t0 = std::chrono::steady_clock::now();
      run();
      best = std::min(best, seconds_since(t0) * 1000);
    }
    return best;
  };
  for (const std::string& path : paths) {
    const ByteVector file = read_file(path);
    auto fitted = load_fitted_picture(file, FitOptions{});
    if (!fitted) {
      std::printf("%-30.30s %s\n", base_name(path).c_str(), picture_error_text(fitted.error()).c_str());
      continue;
    }
    const double decode = best_of([&] { (void)decode_picture(file); });
    const double fit = best_of([&] { (void)load_fitted_picture(file, FitOptions{}); });
    const double convert = best_of([&] { (void)convert_picture(*fitted, ConversionOptions{}); });
    std::printf("%-30.30s %9.1f %9.1f %9.1f %9.1f\n", base_name(path).c_str(), decode, fit, convert, fit + convert);
  }
  return 0;
}

int write_synthetic(const std::string& dir) {
  for (const Source& s : synthetic_pictures()) {
    RgbImage rgb{s.made.width, s.made.height, {}};
    for (const Linear& p : s.made.pixels)
      rgb.pixels.push_back(std::uint32_t{linear_to_srgb8(p.r)} << 16 | std::uint32_t{linear_to_srgb8(p.g)} << 8 |
                           linear_to_srgb8(p.b));
    auto png = encode_picture({rgb}, PictureFormat::png);
    const std::string path = dir + "/" + s.name + ".png";
    std::ofstream out(path, std::ios::binary);
    if (!png || !out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()))) {
      std::fprintf(stderr, "picture_quality: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\t%s\n", path.c_str(), s.kind.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--write-synthetic") return write_synthetic(args[1]);
  if (!init_picture_library()) {
    std::fprintf(stderr, "picture_quality: %s\n", imaging_load_error().c_str());
    return 1;
  }
  if (!args.empty() && args[0] == "--time") return time_parts({args.begin() + 1, args.end()});
  if (args.size() >= 2 && args[0] == "--batch") return batch(std::atoi(args[1].c_str()), {args.begin() + 2, args.end()});

  std::string method_list;
  int candidates = -1;  // --candidates N: how many pairs the search dithers in full per cell (0: all)
  std::vector<Source> sources;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--methods" && i + 1 < args.size()) {
      method_list = args[++i];
    } else if (args[i] == "--candidates" && i + 1 < args.size()) {
      candidates = std::atoi(args[++i].c_str());
    } else if (args[i] == "--list" && i + 1 < args.size()) {
      auto listed = read_list(args[++i]);
      if (!listed) return 2;
      for (Source& s : *listed) sources.push_back(std::move(s));
    } else if (args[i] == "--synthetic") {
      for (Source& s : synthetic_pictures()) sources.push_back(std::move(s));
    } else {
      sources.push_back({"", "photo", args[i], {}});
    }
  }
  auto chosen = methods(method_list, candidates);
  if (!chosen) return 2;
  std::vector<Variant> all = *chosen;

  std::printf("%-30s %-9s %-16s %7s %6s %7s %7s %6s %7s\n", "picture", "kind", "method", "error", "SSIM", "breaks%",
              "chroma", "F1", "exact%");
  struct Row {
    std::string kind;
    std::vector<Measures> per_method;
    double ms = std::nan("");
  };
  std::vector<Row> rows;
  name_sources(sources);
  for (Source& s : sources) {
    LinearImage picture = s.made;
    Row row{s.kind, {}, std::nan("")};
    if (!s.path.empty()) {
      ByteVector file = read_file(s.path);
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
      row.ms = best_ms;
      auto fitted = load_fitted_picture(file, FitOptions{});
      if (!fitted) {
        std::printf("%-30.30s %s\n", s.name.c_str(), picture_error_text(fitted.error()).c_str());
        continue;
      }
      picture = std::move(*fitted);
    }
    for (const Variant& m : all) {
      auto screen = convert_picture(picture, m.options);
      if (!screen) {
        std::printf("%-30.30s %-9s %-16s conversion failed\n", s.name.c_str(), s.kind.c_str(), m.name.c_str());
        row.per_method.push_back({std::nan(""), std::nan(""), std::nan(""), std::nan(""), std::nan(""), std::nan(""), 0, 0});
        continue;
      }
      Measures r = measure(picture, *screen);
      row.per_method.push_back(r);
      std::printf("%-30.30s %-9s %-16s %s %s %s %s %s %s\n", s.name.c_str(), s.kind.c_str(), m.name.c_str(),
                  figure(r.error, 7, 2).c_str(), figure(r.ssim, 6, 3).c_str(),
                  figure(r.flat_pairs >= kFewest ? r.breaks : std::nan(""), 7, 1).c_str(), figure(r.chroma, 7, 2).c_str(),
                  figure(r.f1, 6, 3).c_str(), figure(r.exact_cells >= kFewest ? r.exact : std::nan(""), 7, 1).c_str());
    }
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return 0;

  // The median and the worst of each measure per method, over the pictures where it
  // says something: breaks over pictures with flat regions, F1 over the drawn kinds,
  // exact over pictures with representable cells.
  std::printf("\nover %zu pictures: median / worst (breaks%% over pictures with %d or more flat pairs, F1 over "
              "line art, clip art, logos, text and pixel art, exact%% over pictures with %d or more exact cells)\n",
              rows.size(), kFewest, kFewest);
  std::printf("%-24s %13s %13s %13s %13s %13s %13s\n", "method", "error", "SSIM", "breaks%", "chroma", "F1", "exact%");
  for (std::size_t k = 0; k < all.size(); ++k) {
    std::vector<double> error, ssim, breaks, chroma, f1, exact;
    for (const Row& r : rows) {
      const Measures& m = r.per_method[k];
      if (std::isnan(m.error)) continue;
      error.push_back(m.error), ssim.push_back(m.ssim), chroma.push_back(m.chroma);
      if (m.flat_pairs >= kFewest) breaks.push_back(m.breaks);
      if (is_drawn(r.kind)) f1.push_back(m.f1);
      if (m.exact_cells >= kFewest) exact.push_back(m.exact);
    }
    auto cell = [](const std::vector<double>& v, bool higher_is_better, int decimals) {
      if (v.empty()) return std::string("            -");
      double worst = higher_is_better ? *std::min_element(v.begin(), v.end()) : *std::max_element(v.begin(), v.end());
      return figure(median(v), 6, decimals) + " " + figure(worst, 6, decimals);
    };
    std::string name = all[k].name + (is_default(all[k].options) ? " (default)" : "");
    std::printf("%-24s %s %s %s %s %s %s\n", name.c_str(), cell(error, false, 2).c_str(), cell(ssim, true, 3).c_str(),
                cell(breaks, false, 1).c_str(), cell(chroma, false, 2).c_str(), cell(f1, true, 3).c_str(),
                cell(exact, true, 1).c_str());
  }

  // The goals of the default against classic (when both were measured): its error at
  // least 40% below classic's on the median picture and 25% below on every one; its SSIM
  // above classic's on the median picture and nowhere more than 0.03 below; its time at
  // most 50 ms on the median picture.
  auto index_of = [&](const std::function<bool(const Variant&)>& which) -> std::optional<std::size_t> {
    auto it = std::find_if(all.begin(), all.end(), which);
    if (it == all.end()) return std::nullopt;
    return static_cast<std::size_t>(it - all.begin());
  };
  auto classic = index_of([](const Variant& v) { return v.options.method == Method::classic; });
  auto fallback = index_of([](const Variant& v) { return is_default(v.options); });
  if (!classic || !fallback) return 0;
  std::vector<double> reduction, ssim_gain, times;
  for (const Row& r : rows) {
    reduction.push_back(1.0 - r.per_method[*fallback].error / r.per_method[*classic].error);
    ssim_gain.push_back(r.per_method[*fallback].ssim - r.per_method[*classic].ssim);
    if (!std::isnan(r.ms)) times.push_back(r.ms);
  }
  double worst_reduction = *std::min_element(reduction.begin(), reduction.end());
  double worst_ssim = *std::min_element(ssim_gain.begin(), ssim_gain.end());
  std::printf("\ndefault (%s) against classic:\n", all[*fallback].name.c_str());
  std::printf("  error lower by %.0f%% on the median picture (goal 40%%), %.0f%% on the worst (goal 25%%)\n",
              100 * median(reduction), 100 * worst_reduction);
  std::printf("  SSIM higher by %+.3f on the median picture (goal above 0), %+.3f on the worst (goal -0.03 or more)\n",
              median(ssim_gain), worst_ssim);
  std::printf("  time %.1f ms on the median picture file (goal 50 ms)\n", median(times));
  bool met = median(reduction) >= 0.40 && worst_reduction >= 0.25 && median(ssim_gain) > 0 && worst_ssim >= -0.03 &&
             (times.empty() || median(times) <= 50);
  std::printf("  %s\n", met ? "all goals met" : "not every goal met");
  return met ? 0 : 1;
}
