// SPDX-License-Identifier: MIT
// What making a build durable costs at its end: the archive extracted into
// an empty folder (not timed), then the build's own step timed, beside a
// peer doing the same work. Medians of RUNS, each on a fresh extraction.
//   Linux: syncDisks (one syncfs) against coreutils `sync -f FOLDER`, and
//   fsync of every file by itself for scale;
//   Windows: the state's flush (replaceFile; syncDisks does nothing there),
//   and FlushFileBuffers of every extracted file by itself, which the
//   extraction's own flushes spread over its workers.
// usage: durable_bench ARCHIVE [RUNS]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/files.h"
#include "downloads/extract.h"

#include "bench_timing.h"

using namespace recomp;

namespace fs = std::filesystem;

namespace {

// Each file of the tree made durable by itself.
bool flushEach(const std::string& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
#ifdef _WIN32
    HANDLE h = CreateFileW(e.path().wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = FlushFileBuffers(h);
    CloseHandle(h);
#else
    int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
#endif
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ARCHIVE [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string zip = fs::absolute(argv[1]).string();
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
#ifdef _WIN32
  const fs::path work = fs::temp_directory_path() / ("recomp-durable-bench-" + std::to_string(GetCurrentProcessId()));
#else
  const fs::path work = fs::temp_directory_path() / ("recomp-durable-bench-" + std::to_string(::getpid()));
#endif
  const std::string out = (work / "out").string();
  // A fresh extraction whose bytes are not yet on the disk.
  auto extracted = [&] {
    fs::remove_all(work);
    fs::create_directories(out);
    (void)base::syncDisks({work.string()});  // the last run's writes are not this one's
    if (Error e = downloads::unzip(zip, out)) {
      std::fprintf(stderr, "unzip: %s\n", e.text().c_str());
      std::exit(1);
    }
  };
  struct Step {
    const char* name;
    std::function<bool()> run;
    std::vector<double> times;
  };
  std::vector<Step> steps;
#ifdef _WIN32
  const std::string state = (work / "state.json").string();
  steps.push_back({"the state's flush (replaceFile)", [&] { return !base::replaceFile(state, "{}", 0644); }, {}});
#else
  steps.push_back({"ours (syncDisks: one syncfs)", [&] { return !base::syncDisks({out}); }, {}});
  steps.push_back({"sync -f FOLDER", [&] { return std::system(("sync -f '" + out + "'").c_str()) == 0; }, {}});
#endif
  steps.push_back({"every file flushed by itself", [&] { return flushEach(out); }, {}});
  for (int i = 0; i < runs; i++)
    for (Step& s : steps) {
      extracted();
      s.times.push_back(seconds(s.run));
    }
  fs::remove_all(work);
  std::printf("making an extraction of %s durable, median of %d runs\n", zip.c_str(), runs);
  for (const Step& s : steps) std::printf("  %-34s %.3f s\n", s.name, median(s.times));
  return 0;
}
