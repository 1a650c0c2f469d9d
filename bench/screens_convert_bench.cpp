// The screen and BMP conversions: every picture converter's work apart from its I/O.
#include <benchmark/benchmark.h>

#include "screens/convert.h"

namespace {

zx::ByteVector bytes(std::size_t size) {
  zx::ByteVector out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<zx::Byte>(i * 131 + 7);
  return out;
}

void BM_ScreenFileToColourRows(benchmark::State& state) {
  zx::ByteVector file = bytes(5 + 6912);
  file[0] = 3;
  file[2] = 0x1B;
  for (auto _ : state) {
    auto screen = zx::screens::read_screen_file(file);
    benchmark::DoNotOptimize(zx::screens::screen_to_colour_rows(screen->bitmap, screen->attributes));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 24576);
}
BENCHMARK(BM_ScreenFileToColourRows);

void BM_BitmapToMonoRows(benchmark::State& state) {
  zx::ByteVector bitmap = bytes(6144);
  for (auto _ : state) benchmark::DoNotOptimize(zx::screens::bitmap_to_mono_rows(bitmap));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 6144);
}
BENCHMARK(BM_BitmapToMonoRows);

void BM_TmxToRows(benchmark::State& state) {
  zx::ByteVector first = bytes(6144), second = bytes(6144);
  for (auto _ : state) benchmark::DoNotOptimize(zx::screens::tmx_to_inverted_mono_rows(first, second));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 24576);
}
BENCHMARK(BM_TmxToRows);

void BM_IndexedPictureToBitmap(benchmark::State& state) {
  zx::ByteVector pixels = bytes(49152);
  for (auto _ : state) {
    zx::ByteVector packed(6144);
    for (std::size_t g = 0; g < packed.size(); ++g) {
      packed[g] = zx::screens::pack_group(zx::ByteSpan(pixels).subspan(8 * g, 8));
    }
    benchmark::DoNotOptimize(zx::screens::packed_groups_to_bitmap(packed));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 49152);
}
BENCHMARK(BM_IndexedPictureToBitmap);

}  // namespace

BENCHMARK_MAIN();
