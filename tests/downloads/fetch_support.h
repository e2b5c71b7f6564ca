// SPDX-License-Identifier: MIT
// The fetch tests' fixture: a local code host, the temporary and cache
// folders, and what a fetch said.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "downloads/fetch.h"
#include "downloads/hosts.h"
#include "downloads/sha256.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

namespace fetchtest {

using namespace fake;
using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;
using Clock = std::chrono::steady_clock;

inline const std::string kPath = "/o/r/archive/v1.zip";
inline const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";
inline const std::string kCommitPath = "/o/r/archive/" + kCommit + ".zip";
inline const std::string kKept = "o_r_" + kCommit + ".zip";

// What a fetch said while it ran.
struct Said {
  std::vector<std::string> lines;
  std::vector<std::string> live;
  std::vector<Clock::time_point> liveAt;
};

class Fetch : public ::testing::Test {
 protected:
  TempDir tmp;
  CodeHost host;
  std::string tmpdir = tmp.sub("tmp");
  std::string cache = paths::join({tmp.path(), "cache", "archives", "o_game"});
  std::string dest = paths::join({tmp.path(), "dest"});
  ScopedEnv env{{"TMPDIR", tmpdir},
                {"TMP", tmpdir},
                {"TEMP", tmpdir},
                {"TARNWICK_ARCHIVE_URL", host.url()},
                {"no_proxy", "127.0.0.1"},
                {"NO_PROXY", "127.0.0.1"}};
  Said said;
  // The local host stands in for the code host, whose archives alone are kept.
  struct Treat {
    explicit Treat(const std::string& url) { treatAsCodeHost(url); }
    ~Treat() { treatAsCodeHost(""); }
  } treat{host.url()};

  const std::string zip = buildZip({folder("r-v1/"), file("r-v1/README", "readme"), file("r-v1/src/main.c", sampleData(300000)),
                                    file("r-v1/run.sh", "#!/bin/sh\n", 0755)});

  // Short limits: a stall shows within a second, retries follow at once.
  FetchOptions options(std::stop_token stop = {}) {
    FetchOptions o;
    o.stop = stop;
    o.cache = cache;
    o.limits.connectMs = 5000;
    o.limits.stallMs = 1000;
    o.limits.retryMs = 10;
    o.line = [this](const std::string& s) { said.lines.push_back(s); };
    o.live = [this](const std::string& s, const std::string&) {
      said.live.push_back(s);
      said.liveAt.push_back(Clock::now());
    };
    return o;
  }
  FetchResult run(const std::string& ref, const std::string& to) { return fetch("o/r", ref, to, options()); }
  FetchResult run(const std::string& ref = "v1") { return run(ref, dest); }

  // Downloads left in the temporary folder or, half done, in the cache.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const DirEntry& e : listDir(tmpdir))
      if (paths::match("recomp-*.zip", e.name)) out.push_back(e.name);
    for (const DirEntry& e : listDir(cache))
      if (paths::match("*.part", e.name)) out.push_back(e.name);
    return out;
  }
  std::vector<std::string> kept() {
    std::vector<std::string> out;
    for (const DirEntry& e : listDir(cache)) out.push_back(e.name);
    return out;
  }
  size_t linesWith(const std::string& text) {
    size_t n = 0;
    for (const std::string& l : said.lines) n += l.find(text) != std::string::npos;
    return n;
  }
  std::string at(const std::string& rel) { return paths::join({dest, rel}); }
};

inline std::string sha256Of(const std::string& data) {
  Sha256 sum;
  sum.update(data.data(), data.size());
  return sum.hex();
}

// How long a test waits for what a transfer does.
inline constexpr std::chrono::minutes kWait{1};

// Fails unless call ends within 30 s. One that never ends would keep the
// test waiting in the future's destructor until the runner's time-out, with
// no word of why: the program ends here, after the failure is out.
template <class T>
void endsSoon(std::future<T>& call, const std::string& what) {
  if (call.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
  ADD_FAILURE() << what << " within 30 s";
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace fetchtest
