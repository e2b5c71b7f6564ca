// Bookkeeping shared by the two servers behind CodeHost.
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
  std::map<std::string, Reply> replies;
  std::map<std::string, int> hits;
  int total = 0;
  Seen last;

  // Records the request and picks its answer; stalls when it says so.
  Reply answer(const std::string& path, Seen seen) {
    Reply r;
    {
      std::lock_guard<std::mutex> lk(mu);
      hits[path]++;
      total++;
      last = std::move(seen);
      auto it = replies.find(path);
      if (it != replies.end()) {
        r = it->second;
      } else {
        r.status = 404;
        r.body = "no such thing";
      }
    }
    if (r.stall) waitForRelease();
    return r;
  }
  void waitForRelease() {
    std::unique_lock<std::mutex> lk(mu);
    // Capped, so a test that never releases still ends.
    cv.wait_for(lk, std::chrono::minutes(2), [&] { return released; });
  }
  void release() {
    std::lock_guard<std::mutex> lk(mu);
    released = true;
    cv.notify_all();
  }
};

}  // namespace fake
