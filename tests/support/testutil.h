// SPDX-License-Identifier: MIT
// Shared helpers for tests: temporary folders, environment overrides, files.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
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

// Sets (or, with nullopt, removes) environment variables for a scope.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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
