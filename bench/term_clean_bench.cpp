// SPDX-License-Identifier: MIT
// clean over a terminal capture of a build, in the 4096-byte chunks the build
// reads, beside the same cleaning done by RE2 with the patterns.
//
//   python3 ../shared/bench-inputs/gen_log.py /tmp/term-capture.log
//   TERM_CLEAN_LOG=/tmp/term-capture.log build/bench/term_clean_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "clean_reference.h"
#include "base/files.h"
#include "term/term.h"

namespace {

using namespace recomp;

constexpr size_t kChunk = 4096;

const std::string& capture() {
  static const std::string data = [] {
    std::string d;
    const char* path = std::getenv("TERM_CLEAN_LOG");
    if (path && base::readFile(path, d)) d.clear();
    return d;
  }();
  return data;
}

template <class F>
void cleanChunks(benchmark::State& state, F clean) {
  const std::string& data = capture();
  if (data.empty()) {
    state.SkipWithError("TERM_CLEAN_LOG must name a capture made by gen_log.py");
    return;
  }
  size_t out = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < data.size(); i += kChunk) {
      std::string c = clean(std::string_view(data).substr(i, kChunk));
      out += c.size();
      benchmark::DoNotOptimize(c.data());
    }
  }
  benchmark::DoNotOptimize(out);
  double bytes = double(data.size()) * double(state.iterations());
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["MB"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_Clean(benchmark::State& state) {
  // A figure is worth something only for the same output.
  const std::string& data = capture();
  for (size_t i = 0; i < data.size(); i += kChunk) {
    std::string_view chunk = std::string_view(data).substr(i, kChunk);
    if (term::clean(chunk) != cleanReference(chunk)) {
      state.SkipWithError(("Clean differs from RE2 in the chunk at " + std::to_string(i)).c_str());
      return;
    }
  }
  cleanChunks(state, [](std::string_view s) { return term::clean(s); });
}
void BM_CleanRE2(benchmark::State& state) { cleanChunks(state, [](std::string_view s) { return cleanReference(s); }); }

BENCHMARK(BM_Clean)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CleanRE2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
