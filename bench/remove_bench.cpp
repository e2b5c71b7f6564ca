// SPDX-License-Identifier: MIT
// Removing the shared 20,000-file tree, each case beside its peer in the
// same run (medians, the runs of each pair interleaved, each on a fresh
// copy of the tree made untimed with `cp -a`, the page cache warm):
//   remove   base::removeTree against `rm -rf`;
//   measure  base::measureTree (what the removal's screen does as it
//            opens) against `du -s`.
// usage: remove_bench ARCHIVE [RUNS]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/walk.h"
#include "bench_timing.h"
#include "downloads/extract.h"

using namespace recomp;

namespace {

bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ARCHIVE [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string zip = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string work = std::filesystem::temp_directory_path().string() + "/recomp-remove-bench";
  sh("rm -rf '" + work + "'");
  std::filesystem::create_directories(work);
  if (Error e = downloads::unzip(zip, work + "/template")) {
    std::fprintf(stderr, "unzip: %s\n", e.text().c_str());
    return 1;
  }
  base::TreeSize size;
  if (Error e = base::measureTree(work, "template", {}, size)) {
    std::fprintf(stderr, "measure: %s\n", e.text().c_str());
    return 1;
  }
  std::printf("tree: %llu files, %.1f MB on the disk\n", (unsigned long long)size.files, double(size.bytes) / 1e6);
  std::vector<double> ours, rm, measure, du;
  for (int i = 0; i < runs; i++) {
    measure.push_back(seconds([&] {
      base::TreeSize s;
      return !base::measureTree(work, "template", {}, s) && s.files == size.files;
    }));
    du.push_back(seconds([&] { return sh("du -s '" + work + "/template' >/dev/null"); }));
    if (!sh("cp -a '" + work + "/template' '" + work + "/a'")) return 1;
    ours.push_back(seconds([&] {
      base::TreeSize s;
      return !base::removeTree(work, "a", {}, s) && s.files == size.files && !std::filesystem::exists(work + "/a");
    }));
    if (!sh("cp -a '" + work + "/template' '" + work + "/b'")) return 1;
    rm.push_back(seconds([&] { return sh("rm -rf '" + work + "/b'"); }));
  }
  std::printf("remove   removeTree %.3f s   rm -rf %.3f s   (medians of %d)\n", median(ours), median(rm), runs);
  std::printf("measure  measureTree %.3f s   du -s %.3f s\n", median(measure), median(du));
  sh("rm -rf '" + work + "'");
  return 0;
}
