// SPDX-License-Identifier: MIT
// Extraction of one archive, each case beside its peer in the same run
// (medians, the runs of each pair interleaved):
//   fresh     into an empty folder: ours on the default workers and on one,
//             Info-ZIP `unzip -q -o`, `bsdtar -xf`;
//   again     over its own unchanged tree: ours, `unzip -q -o`, and reading
//             the tree (`cat` of every file to /dev/null);
//   changed   over the tree with 1 % of its files changed, beside reading it;
//   memory    the peak above the program's idle (a child's high-water mark),
//             beside the peers' peaks.
// With --slow-close (on Linux run under slow_close_shim.so, which makes each
// close of a file written to take a millisecond, as an antivirus does on
// Windows; on Windows the program's own wrapper, slow_close_windows.h, does
// the same, SLOW_CLOSE_US microseconds, 1000 by default): fresh extraction
// on the default workers against one. The Windows build (run under Wine)
// measures that and the fresh case without its peers.
// usage: downloads_extract_bench [--slow-close] ARCHIVE [RUNS]
#ifdef _WIN32
#include <windows.h>

#include "slow_close_windows.h"
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "downloads/extract.h"

using namespace recomp;
using namespace recomp::downloads;

namespace fs = std::filesystem;

namespace {

#ifdef BENCH_BEFORE  // the same bench over the extraction before it had options
unsigned defaultWorkers() { return 1; }
bool ours(const std::string& zip, const std::string& out, unsigned) {
  Error e = unzip(zip, out);
#else
bool ours(const std::string& zip, const std::string& out, unsigned workers) {
  UnzipOptions opt;
  opt.workers = workers;
  Error e = unzip(zip, out, opt);
#endif
  if (e) std::fprintf(stderr, "unzip: %s\n", e.text().c_str());
  return !e;
}

#ifdef _WIN32
unsigned processId() { return unsigned(GetCurrentProcessId()); }
#else
unsigned processId() { return unsigned(::getpid()); }

bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// A field of /proc/self/status in kB.
long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return -1;
}

// The one number a command prints, or -1.
long number(const std::string& cmd) {
  std::FILE* p = ::popen(cmd.c_str(), "r");
  long n = -1;
  if (!p || std::fscanf(p, "%ld", &n) != 1) n = -1;
  if (p && ::pclose(p) != 0) n = -1;
  return n;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  // --peak ARCHIVE OUT: extracts once and prints the peak above the
  // program's idle, in kB, from a process of its own.
  if (argc == 4 && std::string(argv[1]) == "--peak") {
    long idle = statusKb("VmRSS:");
    if (!ours(argv[2], argv[3], 0)) return 1;
    std::printf("%ld\n", statusKb("VmHWM:") - idle);
    return 0;
  }
#endif
  bool slowClose = argc > 1 && std::string(argv[1]) == "--slow-close";
  if (slowClose) argv++, argc--;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [--slow-close] ARCHIVE [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string zip = fs::absolute(argv[1]).string();
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path work = fs::temp_directory_path() / ("recomp-extract-bench-" + std::to_string(processId()));
  const std::string out = (work / "out").string();
  auto fresh = [&] {
    fs::remove_all(work);
    fs::create_directories(out);
#ifndef _WIN32
    if (!sh("sync")) std::exit(1);
#endif
  };
  const unsigned workers = defaultWorkers();
  std::printf("extract %s, median of %d runs, %u cores, %u workers\n", zip.c_str(), runs,
              std::thread::hardware_concurrency(), workers);

  if (slowClose) {
#ifdef _WIN32
    const char* d = std::getenv("SLOW_CLOSE_US");
    if (!slowclose::install(d ? unsigned(std::atol(d)) : 1000)) {
      std::fprintf(stderr, "could not wrap CloseHandle\n");
      return 1;
    }
#endif
    std::vector<double> many, one;
#ifdef _WIN32
    // What the wrapper did in each case: closes, seconds waited.
    double closes[2] = {}, waited[2] = {};
#endif
    auto run = [&](std::vector<double>& into, unsigned w, int k) {
      fresh();
#ifdef _WIN32
      const uint64_t n0 = slowclose::slowed();
      const double s0 = slowclose::waitedSeconds();
#endif
      into.push_back(seconds([&] { return ours(zip, out, w); }));
#ifdef _WIN32
      closes[k] += double(slowclose::slowed() - n0);
      waited[k] += slowclose::waitedSeconds() - s0;
#endif
      (void)k;
    };
    for (int i = 0; i < runs; i++) {
      run(many, 0, 0);
      run(one, 1, 1);
    }
    fs::remove_all(work);
    double m = median(many), o = median(one);
    std::printf("  with a 1 ms close: ours %.3f s, ours on one worker %.3f s   ratio %.2f\n", m, o, m / o);
#ifdef _WIN32
    for (int k = 0; k < 2; k++)
      std::printf("  %s: closes delayed %.0f an extraction, each %.3f ms on average\n",
                  k ? "on one worker" : "ours", closes[k] / runs, closes[k] > 0 ? waited[k] * 1000 / closes[k] : 0.0);
#endif
    return 0;
  }
#ifdef _WIN32
  // The peers are POSIX tools: ours alone, on the default workers and on one.
  std::vector<double> many, one;
  for (int i = 0; i < runs; i++) {
    fresh();
    many.push_back(seconds([&] { return ours(zip, out, 0); }));
    fresh();
    one.push_back(seconds([&] { return ours(zip, out, 1); }));
  }
  fs::remove_all(work);
  double m = median(many), o = median(one);
  std::printf("fresh: ours %.3f s, ours on one worker %.3f s   ratio %.2f\n", m, o, m / o);
  return 0;
#else

  std::vector<double> mine, single, infozip, bsdtar;
  for (int i = 0; i < runs; i++) {
    fresh();
    mine.push_back(seconds([&] { return ours(zip, out, 0); }));
    fresh();
    single.push_back(seconds([&] { return ours(zip, out, 1); }));
    fresh();
    infozip.push_back(seconds([&] { return sh("unzip -q -o '" + zip + "' -d '" + out + "'"); }));
    fresh();
    bsdtar.push_back(seconds([&] { return sh("cd '" + out + "' && bsdtar -xf '" + zip + "'"); }));
  }
  double o = median(mine), s = median(single), z = median(infozip), b = median(bsdtar);
  std::printf("fresh\n");
  std::printf("  ours                 %.3f s\n", o);
  std::printf("  ours on one worker   %.3f s   ours/one      %.2f\n", s, o / s);
  std::printf("  Info-ZIP unzip -q -o %.3f s   ours/Info-ZIP %.2f\n", z, o / z);
  std::printf("  bsdtar -xf           %.3f s   ours/bsdtar   %.2f\n", b, o / b);

  // The same tree, modes included, on one worker as on the default ones.
  fresh();
  const std::string oneOut = (work / "one").string();
  if (!ours(zip, out, 0) || !ours(zip, oneOut, 1)) return 1;
  const std::string listing = "find . -printf '%P %y %m %s\\n' | LC_ALL=C sort";
  const bool same = sh("diff -r '" + out + "' '" + oneOut + "' >/dev/null") &&
                    sh("bash -c \"diff <(cd '" + out + "' && " + listing + ") <(cd '" + oneOut + "' && " + listing +
                       ") >/dev/null\"");
  std::printf("  the tree on %u workers is the one on one, modes included: %s\n", workers, same ? "yes" : "NO");

  // Over its own tree, the page cache warm for every reader.
  fresh();
  const std::string peerOut = (work / "peer").string();
  if (!ours(zip, out, 0) || !sh("unzip -q -o '" + zip + "' -d '" + peerOut + "'")) return 1;
  const std::string cat = "find '" + out + "' -type f -print0 | xargs -0 cat > /dev/null";
  std::vector<double> again, reading, infozipAgain;
  for (int i = 0; i < runs; i++) {
    reading.push_back(seconds([&] { return sh(cat); }));
    again.push_back(seconds([&] { return ours(zip, out, 0); }));
    infozipAgain.push_back(seconds([&] { return sh("unzip -q -o '" + zip + "' -d '" + peerOut + "'"); }));
  }
  double a = median(again), r = median(reading), za = median(infozipAgain);
  std::printf("again, over its own unchanged tree\n");
  std::printf("  ours                 %.3f s\n", a);
  std::printf("  reading the tree     %.3f s   ours/reading  %.2f\n", r, a / r);
  std::printf("  Info-ZIP unzip -q -o %.3f s   ours/Info-ZIP %.2f\n", za, a / za);

  // Every hundredth file changed in its first byte before each run.
  std::vector<fs::path> files;
  for (const auto& en : fs::recursive_directory_iterator(out))
    if (en.is_regular_file()) files.push_back(en.path());
  std::sort(files.begin(), files.end());
  auto change = [&] {
    for (size_t k = 0; k < files.size(); k += 100) {
      std::fstream f(files[k], std::ios::in | std::ios::out | std::ios::binary);
      char c = 0;
      f.get(c);
      f.seekp(0);
      f.put(char(c ^ 0x5a));
    }
  };
  std::vector<double> changed, reading1;
  for (int i = 0; i < runs; i++) {
    change();
    reading1.push_back(seconds([&] { return sh(cat); }));
    changed.push_back(seconds([&] { return ours(zip, out, 0); }));
  }
  double c = median(changed), r1 = median(reading1);
  std::printf("again, 1 %% of %zu files changed\n", files.size());
  std::printf("  ours                 %.3f s\n", c);
  std::printf("  reading the tree     %.3f s   ours/reading  %.2f\n", r1, c / r1);

  std::vector<long> peaks[3];
  const std::string self = fs::canonical("/proc/self/exe").string();
  for (int i = 0; i < 3; i++) {
    fresh();
    peaks[0].push_back(number("'" + self + "' --peak '" + zip + "' '" + out + "'"));
    // GNU time's own high-water mark is that of its child alone.
    fresh();
    peaks[1].push_back(number("/usr/bin/time -f %M unzip -q -o '" + zip + "' -d '" + out + "' 2>&1 >/dev/null"));
    fresh();
    peaks[2].push_back(number("/usr/bin/time -f %M bsdtar -xf '" + zip + "' -C '" + out + "' 2>&1 >/dev/null"));
  }
  auto mb = [](std::vector<long> v) { return double(*std::max_element(v.begin(), v.end())) / 1024; };
  std::printf("memory, fresh (the highest of 3)\n");
  std::printf("  ours above its idle  %.1f MB\n", mb(peaks[0]));
  std::printf("  Info-ZIP peak        %.1f MB\n", mb(peaks[1]));
  std::printf("  bsdtar peak          %.1f MB\n", mb(peaks[2]));
  fs::remove_all(work);
  return 0;
#endif
}
