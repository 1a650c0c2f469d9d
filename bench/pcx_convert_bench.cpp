// The automatic colour conversion of a whole fragment through the display model, against
// the plain pass it cannot do without: reading the 49152 source pixels and writing the
// 49152 ZX window pixels through the same model. The conversion should cost at most
// three times the plain pass; the program prints the ratio and fails above it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "screens/pcx_convert.h"

namespace {

zx::display::Display fragment() {
  zx::display::Display d;
  d.set_graphics_mode();
  d.set_active_page(1);
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 256; ++x) d.put_pixel(zx::pcx::kSourceX + x, zx::pcx::kSourceY + y, (x / 3 + y / 5 + x * y) % 16);
  }
  return d;
}

void BM_PlainPass(benchmark::State& state) {
  zx::display::Display d = fragment();
  for (auto _ : state) {
    for (int y = 0; y < 192; ++y) {
      for (int x = 0; x < 256; ++x) {
        d.put_pixel(zx::pcx::kZxX + x, zx::pcx::kZxY + y, d.get_pixel(zx::pcx::kSourceX + x, zx::pcx::kSourceY + y));
      }
    }
    benchmark::DoNotOptimize(d.get_pixel(zx::pcx::kZxX, zx::pcx::kZxY));
  }
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

void BM_AutomaticConversion(benchmark::State& state) {
  zx::display::Display d = fragment();
  zx::pcx::ZxPicture picture;
  zx::display::ScriptedKeys keys;
  for (auto _ : state) {
    zx::pcx::convert(d, keys, picture, zx::pcx::kInitialContrast, zx::pcx::Conversion::automatic, 2);
    benchmark::DoNotOptimize(picture.bitmap[0]);
  }
}
BENCHMARK(BM_AutomaticConversion)->Unit(benchmark::kMillisecond);

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto plain = reporter.seconds.find("BM_PlainPass");
  auto automatic = reporter.seconds.find("BM_AutomaticConversion");
  if (plain == reporter.seconds.end() || automatic == reporter.seconds.end()) return 0;  // filtered out
  double ratio = automatic->second / plain->second;
  std::printf("automatic conversion / plain pass: %.2f (at most 3.00)\n", ratio);
  return ratio <= 3.0 ? 0 : 1;
}
