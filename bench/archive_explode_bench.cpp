// Decoding throughput of the Implode decoder against zlib's inflate on the same data:
// a text and a binary of 65280 bytes, ours made by the test encoder, zlib's stream at
// level 9. After the run the ratio of bytes per second (ours / inflate) is printed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "archive/implode.h"
#include "archive/krattle.h"
#include "archive/tests/implode_encoder.h"
#include "archive/tests/sample_data.h"

namespace {

using namespace zx;
using namespace zx::archive;

constexpr std::size_t kSize = 65280;

const ByteVector& sample(bool text) {
  static const ByteVector t = testkit::sample_text(kSize, 21);
  static const ByteVector b = testkit::sample_binary(kSize, 21);
  return text ? t : b;
}

ByteVector deflated(const ByteVector& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  ByteVector out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK) {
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

// Keeps each run's bytes per second so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  void print_ratios() const {
    for (const char* kind : {"text", "binary"}) {
      auto ours = rates_.find(std::string("BM_Explode/") + kind);
      auto theirs = rates_.find(std::string("BM_Inflate/") + kind);
      if (ours == rates_.end() || theirs == rates_.end() || theirs->second == 0) continue;
      std::printf("ratio explode/inflate (%s): %.2f\n", kind, ours->second / theirs->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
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
