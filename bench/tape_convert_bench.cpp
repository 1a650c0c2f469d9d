// The hot paths of ormelt and gimbrel: walking a large tape and handing its blocks to a
// sink, in memory and through the gathering file writer to /dev/null.
#include <benchmark/benchmark.h>

#include <random>

#include "platform/file.h"
#include "tape/gather_writer.h"
#include "tape/tap_to_tzx.h"
#include "tape/tests/tape_builder.h"
#include "tape/tzx_to_tap.h"

namespace {

using namespace zx::tape;
using namespace zx::tape::testing;

constexpr std::size_t kTapeSize = 16 << 20;

// Header and data pairs of mixed sizes, as real tapes hold them, up to about size bytes.
zx::ByteVector mixed_tap(std::size_t size) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> length(1, kMaxBlockPayload);
  TapBuilder tape;
  const zx::ByteVector filler = counting_bytes(kMaxBlockPayload, 3);
  while (tape.bytes().size() < size) {
    std::size_t n = length(random);
    tape.code("bench", 32768, zx::ByteSpan(filler).first(n));
  }
  return tape.bytes();
}

zx::ByteVector mixed_tzx(std::size_t size) {
  VectorSink tzx;
  convert_tap_to_tzx(mixed_tap(size), tzx);
  return tzx.bytes();
}

void BM_TzxToTapInMemory(benchmark::State& state) {
  const zx::ByteVector tzx = mixed_tzx(kTapeSize);
  for (auto _ : state) {
    CountingSink sink;
    benchmark::DoNotOptimize(convert_tzx_blocks(zx::ByteSpan(tzx).subspan(kTzxHeaderSize), sink));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tzx.size()));
}
BENCHMARK(BM_TzxToTapInMemory)->Unit(benchmark::kMillisecond);

void BM_TapToTzxInMemory(benchmark::State& state) {
  const zx::ByteVector tap = mixed_tap(kTapeSize);
  for (auto _ : state) {
    CountingSink sink;
    benchmark::DoNotOptimize(convert_tap_to_tzx(tap, sink));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tap.size()));
}
BENCHMARK(BM_TapToTzxInMemory)->Unit(benchmark::kMillisecond);

// Small blocks stress the staging area; large ones the direct views.
void BM_TapToTzxToDevNull(benchmark::State& state) {
  TapBuilder tape;
  const auto block = static_cast<std::size_t>(state.range(0));
  const zx::ByteVector body = counting_bytes(block);
  while (tape.bytes().size() < kTapeSize) tape.block(kFlagData, body);
  auto file = zx::platform::File::create("/dev/null");
  if (!file) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    GatherWriter writer(*file);
    benchmark::DoNotOptimize(convert_tap_to_tzx(tape.bytes(), writer));
    if (!writer.flush().ok()) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tape.bytes().size()));
}
BENCHMARK(BM_TapToTzxToDevNull)->Arg(16)->Arg(300)->Arg(6912)->Arg(65533)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
