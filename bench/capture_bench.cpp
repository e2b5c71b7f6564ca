// SPDX-License-Identifier: MIT
// Output capture as the build's read loop does it: a terminal capture of a
// build in 4096-byte chunks, through the streaming Cleaner and writeOutput
// (with the build log written), beside the same loop with RE2 cleaning each
// chunk. Prints MB/s for both and the longest time writeOutput holds the
// lock for a chunk.
//
//   python3 ../shared/bench-inputs/gen_log.py /tmp/term-capture.log
//   build/bench/capture_bench /tmp/term-capture.log [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "clean_reference.h"
#include "pipeline/build.h"
#include "base/files.h"
#include "pipeline/output.h"
#include "term/term.h"

namespace {

using namespace recomp;
using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = 4096;

struct Result {
  double seconds;
  std::vector<double> holds;  // seconds writeOutput took per chunk, sorted
};

// Ours: the Cleaner holds back across reads. The peer cleans each chunk as it is.
struct Ours {
  term::Cleaner c;
  std::string feed(std::string_view s) { return c.feed(s); }
  std::string finish() { return c.finish(); }
};
struct Peer {
  std::string feed(std::string_view s) { return cleanReference(s); }
  std::string finish() { return ""; }
};

template <typename Cleaning>
Result run(const std::string& data, std::FILE* logf) {
  game::Manifest m;
  base::TaskSet tasks;
  base::LaterQueue later;
  pipeline::BuildRun build(m, tasks, later);
  Cleaning clean;
  std::vector<double> holds;
  auto t0 = Clock::now();
  for (size_t i = 0; i < data.size(); i += kChunk) {
    std::string cleaned = clean.feed(std::string_view(data).substr(i, kChunk));
    if (logf) {
      build.writeOutput(cleaned, logf);
      continue;
    }
    // Without a log file writeOutput is, but for taking the lock, its locked part.
    auto h0 = Clock::now();
    build.writeOutput(cleaned, nullptr);
    holds.push_back(std::chrono::duration<double>(Clock::now() - h0).count());
  }
  build.writeOutput(clean.finish(), logf);
  std::sort(holds.begin(), holds.end());
  return {std::chrono::duration<double>(Clock::now() - t0).count(), holds};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CAPTURE_LOG [RUNS]\n", argv[0]);
    return 2;
  }
  std::string data;
  if (base::readFile(argv[1], data) || data.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<double> mine, theirs, p99, longest;
  for (int r = 0; r < runs; r++) {
    std::FILE* logf = std::tmpfile();
    mine.push_back(run<Ours>(data, logf).seconds);
    std::fclose(logf);
    logf = std::tmpfile();
    theirs.push_back(run<Peer>(data, logf).seconds);
    std::fclose(logf);
    std::vector<double> h = run<Ours>(data, nullptr).holds;
    p99.push_back(h[h.size() * 99 / 100]);
    longest.push_back(h.back());
  }
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  std::sort(p99.begin(), p99.end());
  std::sort(longest.begin(), longest.end());
  double mb = double(data.size()) / 1e6;
  std::printf("capture of %.1f MB in %zu-byte chunks, median of %d runs\n", mb, kChunk, runs);
  std::printf("  Cleaner + writeOutput: %7.1f MB/s\n", mb / mine[mine.size() / 2]);
  std::printf("  RE2 + writeOutput:     %7.1f MB/s (peer)\n", mb / theirs[theirs.size() / 2]);
  // The longest hold also catches the scheduler taking the core away
  // mid-chunk; the 99th percentile shows the work itself.
  std::printf("  lock held per chunk: 99th percentile %.1f us, longest %.1f us (medians over runs)\n",
              p99[p99.size() / 2] * 1e6, longest[longest.size() / 2] * 1e6);
  return 0;
}
