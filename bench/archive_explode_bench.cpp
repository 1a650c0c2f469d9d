// Decoding throughput of the Implode decoder against zlib's inflate on the same data:
// a text and a binary of 65280 bytes (testkit::sample_text and sample_binary, seed 21),
// ours made by the test encoder, zlib's stream by compress2 at level 9. After the run the
// ratio of bytes per second (ours / inflate) is printed for each input, from the medians
// of the repetitions (--benchmark_repetitions=N; one run without it), with the level and
// the inputs it was measured on.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/implode.h"
#include "archive/krattle.h"
#include "archive/tests/implode_encoder.h"
#include "archive/tests/sample_data.h"

namespace {

using namespace zx;
using namespace zx::archive;

constexpr std::size_t kSize = 65280;
constexpr int kZlibLevel = 9;

const ByteVector& sample(bool text) {
  static const ByteVector t = testkit::sample_text(kSize, 21);
  static const ByteVector b = testkit::sample_binary(kSize, 21);
  return text ? t : b;
}

ByteVector deflated(const ByteVector& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  ByteVector out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), kZlibLevel) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

void BM_Explode(benchmark::State& state, bool text) {
  const ByteVector& data = sample(text);
  ImplodeConfig config = text ? ImplodeConfig::large_text : ImplodeConfig::binary;
  ByteVector packed(kBufferSize, 0);
  ByteVector stream = testkit::implode(data, config);
  std::copy(stream.begin(), stream.end(), packed.begin());
  ByteVector out(kBufferSize, 0);
  for (auto _ : state) {
    ExplodeOutcome outcome = explode(packed, config, kSize, out);
    benchmark::DoNotOptimize(outcome);
    benchmark::ClobberMemory();
  }
  if (!std::equal(data.begin(), data.end(), out.begin())) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
  state.counters["packed"] = static_cast<double>(stream.size());
}

void BM_Inflate(benchmark::State& state, bool text) {
  const ByteVector& data = sample(text);
  ByteVector stream = deflated(data);
  ByteVector out(kSize, 0);
  for (auto _ : state) {
    uLongf size = kSize;
    int rc = uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size()));
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  if (out != data) state.SkipWithError("inflated bytes differ");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
  state.counters["packed"] = static_cast<double>(stream.size());
}

BENCHMARK_CAPTURE(BM_Explode, text, true);
BENCHMARK_CAPTURE(BM_Inflate, text, true);
BENCHMARK_CAPTURE(BM_Explode, binary, false);
BENCHMARK_CAPTURE(BM_Inflate, binary, false);

// Keeps the bytes per second of every repetition, so that the ratios are taken between
// the medians of the repetitions and not from whichever came last.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.run_name.str()].push_back(it->second.value);
    }
  }
  void print_ratios() const {
    std::printf("inputs: %zu bytes of sample text and of sample binary (seed 21); inflate's streams from compress2 "
                "at level %d\n",
                kSize, kZlibLevel);
    for (const char* kind : {"text", "binary"}) {
      auto ours = rates_.find(std::string("BM_Explode/") + kind);
      auto theirs = rates_.find(std::string("BM_Inflate/") + kind);
      if (ours == rates_.end() || theirs == rates_.end()) continue;
      const double theirs_median = median(theirs->second);
      if (theirs_median == 0) continue;
      std::printf("ratio explode/inflate (%s), medians of %zu and %zu runs: %.2f\n", kind, ours->second.size(),
                  theirs->second.size(), median(ours->second) / theirs_median);
    }
  }

 private:
  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }

  std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
