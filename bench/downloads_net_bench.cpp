// SPDX-License-Identifier: MIT
// The download under real-network conditions, against the fake code host:
// the live figures of a download from a server paced at 1 MB/s, and how
// long a cancel takes to end the transfer and remove its file, while data
// flows, while nothing flows in the body, and before any answer.
// usage: downloads_net_bench [MEGABYTES] [RUNS]   (defaults: 8 and 10)
// Built for Linux and Windows (run under Wine): bench/downloads_net_bench.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/sys.h"
#include "downloads/download.h"
#include "support/codehost.h"
#include "support/zipmaker.h"

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// One cancelled download: the milliseconds from the stop request until
// download() has returned and its file is gone. The stop comes once ready()
// holds and the transfer has settled into its state.
double cancelOnce(const std::string& url, const std::function<bool()>& ready, bool& fileLeft) {
  std::stop_source stop;
  FetchOptions opt;
  opt.stop = stop.get_token();
  std::string made;
  auto call = std::async(std::launch::async, [&] {
    {
      PartFile file({tempPlace()});
      Error e = download("bench/r", url, file, opt).error;
      if (!e.is(Error::Kind::kCancelled)) std::fprintf(stderr, "not cancelled: %s\n", e.text().c_str());
      made = file.path();
    }
    return Clock::now();
  });
  auto giveUp = Clock::now() + std::chrono::seconds(30);
  while (!ready() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto t0 = Clock::now();
  stop.request_stop();
  auto t1 = call.get();
  fileLeft = !made.empty() && fileExists(made);
  return msSince(t0, t1);
}

void report(const char* what, std::vector<double> v, int left) {
  std::sort(v.begin(), v.end());
  std::printf("  %-34s median %7.1f ms   max %7.1f ms   files left %d\n", what, v[v.size() / 2], v.back(), left);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mb = argc > 1 ? size_t(std::atol(argv[1])) : 8;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
  setEnv("no_proxy", "127.0.0.1");
  setEnv("NO_PROXY", "127.0.0.1");
  fake::CodeHost host;

  // 1. Progress at 1 MB/s.
  fake::Reply paced{200, fake::sampleData(mb * 1000000, 9)};
  paced.bytesPerSecond = 1000000;
  host.on("/paced.zip", paced);
  {
    FetchOptions opt;
    const auto t0 = Clock::now();
    int lives = 0;
    opt.live = [&](const std::string& s, const std::string&) {
      lives++;
      std::printf("  %6.0f ms  %s\n", msSince(t0, Clock::now()), s.c_str());
    };
    opt.line = [&](const std::string& s) { std::printf("  final     %s\n", s.c_str()); };
    std::printf("download of %zu MB from a server paced at 1 MB/s (live lines as shown):\n", mb);
    PartFile file({tempPlace()});
    Error e = download("bench/r", host.url() + "/paced.zip", file, opt).error;
    double secs = msSince(t0, Clock::now()) / 1000;
    std::printf("  %s after %.2f s, %d live lines (%.1f a second)\n", e ? e.text().c_str() : "done", secs, lives,
                lives / secs);
  }

  // 2. Cancel latency.
  fake::Reply flowing{200, fake::sampleData(200000000, 3)};
  flowing.bytesPerSecond = 1000000;
  host.on("/flowing.zip", flowing);
  fake::Reply stuck{200, fake::sampleData(2000000, 4)};
  stuck.stallAfter = 100000;
  host.on("/stuck.zip", stuck);
  fake::Reply silent{200, "never"};
  silent.stall = true;
  host.on("/silent.zip", silent);
  const std::tuple<const char*, const char*, uint64_t> cases[] = {
      {"while data flows (1 MB/s)", "/flowing.zip", 300000},
      {"while nothing flows in the body", "/stuck.zip", 100000},
      {"before any answer", "/silent.zip", 0},
  };
  std::printf("cancel: stop request to download() returned and its file removed, %d runs each\n", runs);
  for (const auto& [what, path, waitFor] : cases) {
    std::vector<double> ms;
    int left = 0;
    for (int i = 0; i < runs; i++) {
      const std::string p = path;
      const uint64_t sent = host.sent(p) + waitFor;
      const int hits = host.hits(p);
      bool fileLeft = false;
      ms.push_back(cancelOnce(
          host.url() + p, [&] { return host.hits(p) > hits && host.sent(p) >= sent; }, fileLeft));
      left += fileLeft;
    }
    report(what, ms, left);
  }
  return 0;
}
