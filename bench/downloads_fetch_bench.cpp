// SPDX-License-Identifier: MIT
// fetch's download path (GET, body streamed to a recomp-*.zip temporary
// file) of a large body from a loopback server, against `curl -s -o FILE` of
// the same URL; with an archive, also what a user waits for before the
// setup, the download and the extraction, fetch() of the archive into an
// empty folder against `curl -s URL | bsdtar -xf -`. Medians printed with
// the ratios. usage: downloads_fetch_bench [MEBIBYTES] [RUNS] [ARCHIVE]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/files.h"
#include "base/sys.h"
#include "downloads/download.h"
#include "downloads/fetch.h"

#include "bench_timing.h"

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;

namespace fs = std::filesystem;

namespace {

bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Download and extraction of the archive at url's host, ours and the peer's,
// each into an empty folder under work.
void fetchAndExtract(const std::string& hostUrl, const fs::path& work, int runs) {
  setEnv("TARNWICK_ARCHIVE_URL", hostUrl);
  const std::string out = (work / "out").string();
  auto fresh = [&] {
    fs::remove_all(work);
    fs::create_directories(out);
    sh("sync");
  };
  std::vector<double> ours, peer;
  for (int i = 0; i < runs; i++) {
    fresh();
    ours.push_back(seconds([&] {
      FetchResult r = fetch("bench/tree", "main", out);
      if (r.error) std::fprintf(stderr, "fetch: %s\n", r.error.text().c_str());
      return !r.error;
    }));
    fresh();
    peer.push_back(seconds([&] {
      return sh("cd '" + out + "' && curl -s '" + hostUrl + "/bench/tree/archive/main.zip' | bsdtar -xf -");
    }));
  }
  fs::remove_all(work);
  const double o = median(ours), p = median(peer);
  std::printf("download and extraction of the archive into an empty folder, median of %d runs\n", runs);
  std::printf("  ours (fetch)             %.3f s\n", o);
  std::printf("  curl -s URL | bsdtar -xf - %.3f s   ours/peer %.2f\n", p, o / p);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? size_t(std::atol(argv[1])) : 500;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string archivePath = argc > 3 ? argv[3] : "";
  const size_t total = mib << 20;
  setEnv("no_proxy", "127.0.0.1");
  setEnv("NO_PROXY", "127.0.0.1");

  // One mebibyte of varied bytes, sent over and over.
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); i++) block[i] = char((i * 2654435761u) >> 13);
  std::string archive;
  if (!archivePath.empty()) {
    if (Error e = readFile(archivePath, archive)) {
      std::fprintf(stderr, "%s\n", e.text().c_str());
      return 1;
    }
  }
  httplib::Server server;
  server.Get("/big.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(total, "application/zip", [&](size_t off, size_t len, httplib::DataSink& sink) {
      size_t at = off % block.size();
      return sink.write(block.data() + at, std::min(len, block.size() - at));
    });
  });
  server.Get("/bench/tree/archive/main.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(archive.size(), "application/zip", [&](size_t off, size_t len, httplib::DataSink& sink) {
      return sink.write(archive.data() + off, std::min<size_t>(len, 1 << 20));
    });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string host = "http://127.0.0.1:" + std::to_string(port);
  const std::string url = host + "/big.zip";
  const std::string peerFile = (fs::path(tempDir()) / "recomp-bench-curl.out").string();

  std::vector<double> ours, curl;
  for (int i = 0; i < runs; i++) {
    ours.push_back(seconds([&] {
      PartFile tmp({tempPlace()});
      Error e = download("bench/big", url, tmp, FetchOptions()).error;
      if (e) std::fprintf(stderr, "download: %s\n", e.text().c_str());
      std::error_code ec;
      return !e && fs::file_size(tmp.path(), ec) == total;
    }));
    curl.push_back(seconds([&] {
      bool ok = sh("curl -s -o '" + peerFile + "' '" + url + "'");
      std::error_code ec;
      ok = ok && fs::file_size(peerFile, ec) == total;
      fs::remove(peerFile, ec);
      return ok;
    }));
  }
  double o = median(ours), c = median(curl);
  std::printf("download %zu MiB from loopback, median of %d runs\n", mib, runs);
  std::printf("  ours (fetch's download) %.3f s  %.0f MB/s\n", o, double(total) / o / 1e6);
  std::printf("  curl -s -o FILE         %.3f s  %.0f MB/s   ours/curl %.2f\n", c, double(total) / c / 1e6, o / c);
  if (!archive.empty())
    fetchAndExtract(host, fs::temp_directory_path() / ("recomp-fetch-bench-" + std::to_string(::getpid())), runs);
  server.stop();
  t.join();
  return 0;
}
