// SPDX-License-Identifier: MIT
// Bookkeeping of the fake code host, shared by its connections.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/codehost.h"

namespace fake {

struct CodeHostState {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  bool closing = false;  // the host is going: every wait ends
  std::map<std::string, Reply> replies;
  std::map<std::string, int> hits;
  std::map<std::string, uint64_t> sent;
  int total = 0;
  Seen last;

  // Records the request and picks its answer; n is which answer for path
  // this is (0 for the first).
  Reply answer(const std::string& path, Seen seen, int& n) {
    std::lock_guard<std::mutex> lk(mu);
    n = hits[path]++;
    total++;
    last = std::move(seen);
    auto it = replies.find(path);
    if (it != replies.end()) return it->second;
    Reply r;
    r.status = 404;
    r.body = "no such thing";
    return r;
  }
  void count(const std::string& path, size_t n) {
    std::lock_guard<std::mutex> lk(mu);
    sent[path] += n;
  }
  // Capped, so a test that never releases still ends.
  void waitForRelease() {
    std::unique_lock<std::mutex> lk(mu);
    cv.wait_for(lk, std::chrono::minutes(2), [&] { return released || closing; });
  }
  // False when the host is closing.
  bool sleepFor(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lk(mu);
    return !cv.wait_for(lk, d, [&] { return closing; });
  }
  void release() {
    std::lock_guard<std::mutex> lk(mu);
    released = true;
    cv.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> lk(mu);
    closing = true;
    cv.notify_all();
  }
};

}  // namespace fake
