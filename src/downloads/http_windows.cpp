// SPDX-License-Identifier: MIT
// WinHTTP in synchronous mode, on a worker thread. Under Wine a synchronous
// call is not ended by closing its handle from another thread, so the
// caller does not wait on the call itself: it waits for the worker, and on a
// stop request, the stall window or the deadline it gives up at once and
// returns. The worker then makes no more calls and runs no more callbacks
// (so nothing is written after a cancel), and ends at its own time-outs.
//
// Stop requests are looked at, not waited for: no std::stop_callback here.
// When its callback is running on the thread that asked to stop, the
// destructor of a stop_callback waits on a semaphore for it to end, and the
// C++ library of mingw-w64's GCC 12 can lose that wake-up (without futexes
// its semaphore reads the count, then sleeps on a condition variable that
// the release may have signalled in between) and wait for ever. Both stop
// tokens seen here are asked by other threads at any moment: the caller's
// (a cancel) and the worker's (the program closing).
//
// The worker is a task of a TaskSet, owned and joined like every thread of
// ours: the one the caller names (the program's, so closing waits for it
// within its usual bound), else a set of this module's own, joined at exit.
// A set that outlives the call is needed: the call must return before the
// worker ends.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "base/mutex.h"
#include "base/tasks.h"
#include "downloads/http.h"
#include "downloads/http_parts.h"
#include "downloads/http_windows.h"

namespace recomp::downloads {

using namespace base;
using win::Job;
using win::Meeting;

namespace {

// How often the waiting caller looks at the stop tokens: a cancel ends the
// call within this.
constexpr auto kStopPace = std::chrono::milliseconds(20);

// Workers of calls that named no set of their own; joined at exit.
TaskSet& ownWorkers() {
  static TaskSet set;
  return set;
}

}  // namespace

HttpResult clientGet(const std::string& url, const HttpOptions& opt, const HeadFn& onHead, const BodyFn& onBody) {
  auto meeting = std::make_shared<Meeting>();
  Meeting& m = *meeting;
  // The worker's own time-outs lie beyond the caller's limits, so that the
  // caller's verdict comes first. The stall window tumbles: a transfer that
  // stops early in a window is judged at the end of the next one, up to two
  // windows after its last byte.
  auto beyond = [](int ms) { return ms > 0 ? DWORD(ms) + 1000 : DWORD(0); };
  DWORD wait = opt.stallMs > 0 ? beyond(2 * opt.stallMs) : 0, deadline = beyond(opt.timeoutMs);
  if (deadline && (!wait || deadline < wait)) wait = deadline;
  DWORD connect = opt.connectMs > 0 ? DWORD(opt.connectMs) : 0;
  if (deadline && (!connect || deadline < connect)) connect = deadline;
  Job job{url, opt.from, opt.ifRange, connect, wait, &onHead, &onBody};
  TaskSet& workers = opt.workers ? *opt.workers : ownWorkers();
  Error spawned = workers.spawn([meeting, job](std::stop_token stop) {
    {
      MutexLock l(meeting->mu);
      meeting->workerStop = stop;
    }
    win::runRequest(*meeting, job);
  });
  if (spawned) return {Error::of("GET " + url + ": " + spawned.text()), HttpStage::kRequest};

  TransferWatch watch(url, opt, SteadyClock::now());
  MutexLock l(m.mu);
  for (;;) {
    if (m.done) return m.result;
    // The program is closing: the worker gives up as on a cancel, and its
    // result ends this wait (at once on Windows, under Wine at its call's
    // time-out).
    if (!m.abort && m.workerStop.stop_requested()) m.giveUp();
    auto now = SteadyClock::now();
    if (std::optional<HttpResult> end = watch.verdict(now, m.received, m.headSeen)) {
      m.giveUp();
      // A callback under way ends first: it writes into the caller's file.
      while (m.inCallback) m.cv.wait(m.mu);
      return *end;
    }
    // Woken by the worker's news, else at the next look at the stop tokens
    // (see the top of this file for why nothing wakes it on a stop).
    m.cv.waitUntil(m.mu, std::min(watch.next(), now + kStopPace));
  }
}

}  // namespace recomp::downloads