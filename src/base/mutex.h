// SPDX-License-Identifier: MIT
// A mutex that clang's thread-safety analysis understands, its scoped lock
// and a condition variable over it. Fields shared between threads are
// declared GUARDED_BY(their mutex); functions that must be called with it
// held say REQUIRES(it). Built with clang and -Wthread-safety (the `clang`
// preset), a read or write without the lock is a compile error; other
// compilers see plain std::mutex.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define RECOMP_TSA(x) __attribute__((x))
#else
#define RECOMP_TSA(x)
#endif

#define CAPABILITY(x) RECOMP_TSA(capability(x))
#define SCOPED_CAPABILITY RECOMP_TSA(scoped_lockable)
#define GUARDED_BY(x) RECOMP_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) RECOMP_TSA(pt_guarded_by(x))
#define ACQUIRE(...) RECOMP_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) RECOMP_TSA(release_capability(__VA_ARGS__))
#define REQUIRES(...) RECOMP_TSA(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) RECOMP_TSA(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) RECOMP_TSA(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS RECOMP_TSA(no_thread_safety_analysis)

namespace recomp::base {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }

 private:
  friend class CondVar;
  std::mutex m_;
};

// Holds the mutex for the rest of the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexLock() RELEASE() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};

// Waits release the mutex and take it again before they return.
class CondVar {
 public:
  void wait(Mutex& m) REQUIRES(m) {
    std::unique_lock<std::mutex> l(m.m_, std::adopt_lock);
    cv_.wait(l);
    l.release();
  }
  // False when the time ran out.
  bool waitUntil(Mutex& m, std::chrono::steady_clock::time_point t) REQUIRES(m) {
    std::unique_lock<std::mutex> l(m.m_, std::adopt_lock);
    bool woken = cv_.wait_until(l, t) == std::cv_status::no_timeout;
    l.release();
    return woken;
  }
  void notifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace recomp::base
