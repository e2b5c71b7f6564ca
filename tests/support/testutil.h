// SPDX-License-Identifier: MIT
// Shared helpers for tests: temporary folders, environment overrides, files,
// waits and processes.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path joined with rel ("/" separated), after making its parent folders.
  std::string file(const std::string& rel, const std::string& content = "") const;
  std::string sub(const std::string& rel) const;  // a folder, made
 private:
  std::string path_;
};

// Environment variables and their values (nullopt: unset), in order.
using EnvVars = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Sets (or, with nullopt, removes) environment variables for a scope, in
// order; each gets its old value back at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars);
  explicit ScopedEnv(const EnvVars& vars);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
 private:
  void set(const std::string& name, const std::optional<std::string>& value);
  EnvVars saved_;
};

// A fresh user's folders for a scope, as either system finds them: t's
// folders "home", "config", "cache" and "tmp" (made) are HOME,
// XDG_CONFIG_HOME, XDG_CACHE_HOME and TMPDIR, and APPDATA, LOCALAPPDATA,
// TMP and TEMP; then the further variables given are set, as ScopedEnv
// sets them.
class FreshUser {
 public:
  explicit FreshUser(const TempDir& t,
                     std::initializer_list<std::pair<const char*, std::optional<std::string>>> more = {});

 private:
  static EnvVars varsFor(const TempDir& t,
                         std::initializer_list<std::pair<const char*, std::optional<std::string>>> more);
  ScopedEnv env_;
};

// Whether cond holds within limit, asked every 10 ms (and once more at the
// end).
template <class F>
bool eventually(F cond, std::chrono::milliseconds limit) {
  for (auto waited = std::chrono::milliseconds(0); waited < limit && !cond(); waited += std::chrono::milliseconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return cond();
}

// Runs job on a thread with a 1 MiB stack, what a thread gets on Windows,
// and waits for it.
void onSmallStack(std::function<void()> job);

// Whether the process pid runs, as opposed to having ended (a zombie that
// nobody reaped counts as ended).
bool processRunning(int64_t pid);

// A process-environment variable's value, unset → nullopt.
std::optional<std::string> envValue(const char* name);
std::string slurp(const std::string& path);  // the whole file, "" when missing
// The Python interpreter the build found (the one the end-to-end tests run
// on), quoted for a shell command line.
std::string python3();
// True when running under Wine (ntdll exports wine_get_version).
bool underWine();
// Lets every user of the computer do anything in folder p: mode 0777, or an
// entry for Everyone in its DACL (Wine keeps that as the mode bits for
// others). A test failure when it cannot.
void letEveryoneIn(const std::string& p);

// Success, or a failure that shows the error's text.
inline ::testing::AssertionResult succeeded(const recomp::Error& e) {
  if (!e) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "error: " << e.text();
}
#define ASSERT_OK(e) ASSERT_TRUE(succeeded(e))
#define EXPECT_OK(e) EXPECT_TRUE(succeeded(e))
