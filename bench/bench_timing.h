// SPDX-License-Identifier: MIT
// Timing helpers shared by the benchmark programs that compare with a peer tool.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

// Wall time of one run; a run that fails ends the benchmark.
inline double seconds(const std::function<bool()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  if (!f()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
