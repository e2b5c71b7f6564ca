// SPDX-License-Identifier: MIT
// fetch's download path (GET, body streamed to a recomp-*.zip temporary
// file) of a large body from a loopback server, against `curl -s -o FILE` of
// the same URL; medians printed with the ratio.
// usage: downloads_fetch_bench [MEBIBYTES] [RUNS]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "base/sys.h"
#include "downloads/download.h"

#include "bench_timing.h"

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? size_t(std::atol(argv[1])) : 500;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const size_t total = mib << 20;

  // One mebibyte of varied bytes, sent over and over.
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); i++) block[i] = char((i * 2654435761u) >> 13);
  httplib::Server server;
  server.Get("/big.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(total, "application/zip", [&](size_t off, size_t len, httplib::DataSink& sink) {
      size_t at = off % block.size();
      return sink.write(block.data() + at, std::min(len, block.size() - at));
    });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.zip";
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
      bool ok = std::system(("curl -s -o '" + peerFile + "' '" + url + "'").c_str()) == 0;
      std::error_code ec;
      ok = ok && fs::file_size(peerFile, ec) == total;
      fs::remove(peerFile, ec);
      return ok;
    }));
  }
  server.stop();
  t.join();
  double o = median(ours), c = median(curl);
  std::printf("download %zu MiB from loopback, median of %d runs\n", mib, runs);
  std::printf("  ours (fetch's download) %.3f s  %.0f MB/s\n", o, double(total) / o / 1e6);
  std::printf("  curl -s -o FILE         %.3f s  %.0f MB/s   ours/curl %.2f\n", c, double(total) / c / 1e6, o / c);
  return 0;
}
