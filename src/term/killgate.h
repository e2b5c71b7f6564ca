// SPDX-License-Identifier: MIT
// The order of a child's kills and the release of what they use, for both
// systems' Proc (pty_posix.cpp, pty_windows.cpp). A tree kill takes
// long and waits for processes to end, so it runs with no lock held: a
// flag says that one is under way, and what it uses (the child's id, the
// job) is released only after it. Not for use outside the module.
#pragma once
#include "base/mutex.h"

namespace recomp::term {

class KillGate {
 public:
  // Runs kill(idHeld) with no lock held, unless everything was released;
  // idHeld says whether the child's id still names it (see releaseId). A
  // call while another kill runs waits for that one to end instead: it
  // ends the same tree.
  template <class F>
  void kill(const F& kill) EXCLUDES(mu_) {
    bool idHeld;
    {
      base::MutexLock l(mu_);
      if (killing_) {
        awaitKill();
        return;
      }
      if (released_) return;
      killing_ = true;
      idHeld = idHeld_;
    }
    kill(idHeld);
    base::MutexLock l(mu_);
    killing_ = false;
    cv_.notifyAll();
  }
  // Once a kill under way has ended, kills get idHeld false from now on:
  // the id may then go to another process.
  void releaseId() EXCLUDES(mu_) {
    base::MutexLock l(mu_);
    awaitKill();
    idHeld_ = false;
  }
  // Once a kill under way has ended, kills do nothing from now on: what
  // they use may then be released.
  void release() EXCLUDES(mu_) {
    base::MutexLock l(mu_);
    awaitKill();
    idHeld_ = false;
    released_ = true;
  }
  // Callers waiting for a kill under way to end (tests follow the order).
  int waiting() const EXCLUDES(mu_) {
    base::MutexLock l(mu_);
    return waiting_;
  }

 private:
  void awaitKill() REQUIRES(mu_) {
    waiting_++;
    while (killing_) cv_.wait(mu_);
    waiting_--;
  }

  mutable base::Mutex mu_;
  base::CondVar cv_;
  bool killing_ GUARDED_BY(mu_) = false;
  bool idHeld_ GUARDED_BY(mu_) = true;
  bool released_ GUARDED_BY(mu_) = false;
  int waiting_ GUARDED_BY(mu_) = 0;
};

}  // namespace recomp::term
