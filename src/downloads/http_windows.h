// SPDX-License-Identifier: MIT
// What the two halves of WinHTTP's client share (http_windows.cpp, the
// caller's side; http_worker_windows.cpp, the worker's): the meeting of the
// caller and the worker, the request the worker makes, and the session's
// TLS versions. Not for use outside the module.
#pragma once
#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "base/mutex.h"
#include "downloads/http.h"

namespace recomp::downloads::win {

// What the caller and the worker share. The worker holds it too: it may
// outlive the call.
struct Meeting {
  base::Mutex mu;
  base::CondVar cv;
  bool abort GUARDED_BY(mu) = false;       // the caller gave up, or the program closes: no more calls or callbacks
  bool inCall GUARDED_BY(mu) = false;      // the worker is inside a WinHTTP call on req
  bool inCallback GUARDED_BY(mu) = false;  // the worker is inside onHead or onBody
  bool headSeen GUARDED_BY(mu) = false;
  bool done GUARDED_BY(mu) = false;
  std::stop_token workerStop GUARDED_BY(mu);  // the worker's task's, once it runs
  HINTERNET req GUARDED_BY(mu) = nullptr;
  bool reqClosed GUARDED_BY(mu) = false;  // whoever set it has closed req
  uint64_t received GUARDED_BY(mu) = 0;   // bytes so far, headers included
  HttpResult result GUARDED_BY(mu);

  // Tells the worker to stop. A call under way is aborted by closing its
  // handle: Windows ends the call at once, Wine only at its time-out. The
  // close happens under the lock so that the worker cannot be closing the
  // same handle, nor be between calls with it.
  void giveUp() REQUIRES(mu) {
    abort = true;
    if (inCall && req && !reqClosed) {
      WinHttpCloseHandle(req);
      reqClosed = true;
    }
    cv.notifyAll();
  }
};

struct Job {
  std::string url;
  uint64_t from = 0;
  std::string ifRange;
  DWORD connectMs = 0;  // name lookup and connection; 0: WinHTTP's own
  DWORD waitMs = 0;     // sending, each receive, the wait for the head; 0: WinHTTP's own
  // Used only inside a callback, while the caller waits for it.
  const HeadFn* onHead = nullptr;
  const BodyFn* onBody = nullptr;
};

// Makes the request j on the worker thread, its result (and done) in m
// at the end. Before each WinHTTP call and each callback it checks whether
// the caller gave up; once it has, it only closes its handles and ends.
void runRequest(Meeting& m, const Job& j);

// Asks a session for TLS 1.2 or 1.3, nothing older
// (WINHTTP_OPTION_SECURE_PROTOCOLS, which set sets and answers with 0 or
// the system's error code). Windows before 11 knows no TLS 1.3 and refuses
// the option with it: then TLS 1.2 alone. An error when even that is
// refused.
Error askForModernTls(const std::function<unsigned long(unsigned long flags)>& set);

}  // namespace recomp::downloads::win
