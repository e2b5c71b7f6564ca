// SPDX-License-Identifier: MIT
// Extraction of one archive into an empty folder: our unzip against Info-ZIP
// `unzip -q -o` and `bsdtar -xf`, each run in turn, medians printed with the
// ratios. usage: downloads_unzip_bench ARCHIVE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "downloads/extract.h"

#include "bench_timing.h"

using namespace recomp;
using namespace recomp::downloads;

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ARCHIVE [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string zip = fs::absolute(argv[1]).string();
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path work = fs::temp_directory_path() / ("recomp-unzip-bench-" + std::to_string(::getpid()));
  const std::string out = (work / "out").string();
  auto fresh = [&] {
    fs::remove_all(work);
    fs::create_directories(out);
  };
  auto sh = [](const std::string& cmd) { return std::system(cmd.c_str()) == 0; };

  std::vector<double> ours, infozip, bsdtar;
  for (int i = 0; i < runs; i++) {
    fresh();
    sh("sync");
    ours.push_back(seconds([&] {
      Error e = unzip(zip, out);
      if (e) std::fprintf(stderr, "unzip: %s\n", e.text().c_str());
      return !e;
    }));
    fresh();
    sh("sync");
    infozip.push_back(seconds([&] { return sh("unzip -q -o '" + zip + "' -d '" + out + "'"); }));
    fresh();
    sh("sync");
    bsdtar.push_back(seconds([&] { return sh("cd '" + out + "' && bsdtar -xf '" + zip + "'"); }));
  }
  fs::remove_all(work);
  double o = median(ours), z = median(infozip), b = median(bsdtar);
  std::printf("extract %s, median of %d runs\n", zip.c_str(), runs);
  std::printf("  ours (unzip)        %.3f s\n", o);
  std::printf("  Info-ZIP unzip -q -o %.3f s   ours/Info-ZIP %.2f\n", z, o / z);
  std::printf("  bsdtar -xf          %.3f s   ours/bsdtar   %.2f\n", b, o / b);
  return 0;
}
