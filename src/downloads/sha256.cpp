// SPDX-License-Identifier: MIT
#include "downloads/sha256.h"

#include <chrono>
#include <deque>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/files.h"
#include "base/mutex.h"
#include "base/tasks.h"

namespace recomp::downloads {

using namespace base;

// Checks the text form of a digest, and hashes a file by passing it to Sha256 in order, in pieces
// of at most 1 MiB.
bool isSha256Hex(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Error sha256File(const std::string& path, std::string& hex) {
  base::File f;
  if (Error e = f.openRead(path)) return e;
  Sha256 sum;
  std::vector<char> buf(size_t(1) << 20);
  for (uint64_t off = 0;;) {
    size_t got = 0;
    if (Error e = f.readAt(off, buf.data(), buf.size(), got)) return e;
    // Zero bytes without an error mean the end; an empty file gets the digest of no bytes.
    if (got == 0) break;
    sum.update(buf.data(), got);
    off += got;
  }
  hex = sum.hex();
  if (hex.empty()) return Error::of(path + ": the system's SHA-256 failed");
  return {};
}

// --- the digest beside the transfer ---

namespace {

constexpr auto kStopPace = std::chrono::milliseconds(50);

// Tasks of callers that named no set of their own; joined at exit.
TaskSet& ownTasks() {
  static TaskSet set;
  return set;
}

}  // namespace

struct Sha256Beside::Shared {
  struct Job {
    enum Kind { kPiece, kReset, kDigest } kind = kPiece;
    std::vector<char> data;
  };

  Mutex mu;
  CondVar cv;  // a job queued, a job done, the end asked for or reached
  std::deque<Job> jobs GUARDED_BY(mu);
  std::vector<std::vector<char>> spare GUARDED_BY(mu);  // pieces hashed, to fill again
  int made GUARDED_BY(mu) = 0;                          // pieces made so far
  std::optional<std::string> digest GUARDED_BY(mu);     // a kDigest job's answer
  bool ending GUARDED_BY(mu) = false;                   // the owner goes
  bool ended GUARDED_BY(mu) = false;                    // the task has returned
  bool onTask = false;  // set before the task starts, then only read
  Sha256 sum;           // the task's alone while it runs; else the owner's

  // One job, with no lock held: the digest for a kDigest job.
  std::optional<std::string> work(Job& j) {
    switch (j.kind) {
      case Job::kPiece: sum.update(j.data.data(), j.data.size()); return std::nullopt;
      case Job::kReset: sum.reset(); return std::nullopt;
      case Job::kDigest: return sum.hex();
    }
    return std::nullopt;
  }

  void recycle(std::vector<char> piece) REQUIRES(mu) {
    piece.clear();
    spare.push_back(std::move(piece));
  }

  // The task. It looks at its stop token between waits of kStopPace rather
  // than through a std::stop_callback (see http_windows.cpp for why).
  void run(const std::stop_token& stop) {
    for (;;) {
      Job j;
      {
        MutexLock l(mu);
        while (jobs.empty() && !ending && !stop.stop_requested())
          cv.waitUntil(mu, std::chrono::steady_clock::now() + kStopPace);
        if (stop.stop_requested() || jobs.empty()) {
          for (Job& left : jobs)
            if (left.kind == Job::kPiece) recycle(std::move(left.data));
          jobs.clear();
          ended = true;
          cv.notifyAll();
          return;
        }
        j = std::move(jobs.front());
        jobs.pop_front();
      }
      std::optional<std::string> hex = work(j);
      MutexLock l(mu);
      if (j.kind == Job::kPiece) recycle(std::move(j.data));
      if (hex) digest = std::move(*hex);
      cv.notifyAll();
    }
  }
};

Sha256Beside::Sha256Beside(TaskSet* workers) : s_(std::make_shared<Shared>()) {
  s_->onTask = true;
  Error e = (workers ? *workers : ownTasks()).spawn([s = s_](std::stop_token stop) { s->run(stop); });
  if (e) s_->onTask = false;  // no thread: add() hashes
}

Sha256Beside::~Sha256Beside() {
  if (!s_->onTask) return;
  MutexLock l(s_->mu);
  for (Shared::Job& j : s_->jobs)
    if (j.kind == Shared::Job::kPiece) s_->recycle(std::move(j.data));
  s_->jobs.clear();
  s_->ending = true;
  s_->cv.notifyAll();
  while (!s_->ended) s_->cv.wait(s_->mu);
}

std::vector<char> Sha256Beside::piece() {
  std::vector<char> p;
  {
    MutexLock l(s_->mu);
    for (;;) {
      if (!s_->spare.empty()) {
        p = std::move(s_->spare.back());
        s_->spare.pop_back();
        return p;
      }
      // More than kPieces only once the task has ended: none come back then.
      if (s_->made < kPieces || s_->ended || !s_->onTask) break;
      s_->cv.wait(s_->mu);
    }
    s_->made++;
  }
  p.reserve(kPiece);
  return p;
}

void Sha256Beside::add(std::vector<char> piece) {
  Shared::Job j{Shared::Job::kPiece, std::move(piece)};
  if (!s_->onTask) {
    s_->work(j);
    MutexLock l(s_->mu);
    s_->recycle(std::move(j.data));
    return;
  }
  MutexLock l(s_->mu);
  if (s_->ended) {
    s_->recycle(std::move(j.data));  // its digest is "" from now on
    return;
  }
  s_->jobs.push_back(std::move(j));
  s_->cv.notifyAll();
}

std::string Sha256Beside::hex() {
  if (!s_->onTask) return s_->sum.hex();
  MutexLock l(s_->mu);
  s_->digest.reset();
  s_->jobs.push_back({Shared::Job::kDigest, {}});
  s_->cv.notifyAll();
  while (!s_->digest && !s_->ended) s_->cv.wait(s_->mu);
  return s_->digest ? *s_->digest : "";
}

void Sha256Beside::reset() {
  if (!s_->onTask) {
    s_->sum.reset();
    return;
  }
  MutexLock l(s_->mu);
  s_->jobs.push_back({Shared::Job::kReset, {}});
  s_->cv.notifyAll();
}

}  // namespace recomp::downloads
