// SPDX-License-Identifier: MIT
// How a build ended.
#pragma once
#include <cstdint>
#include <string>

namespace recomp::pipeline {

class Outcome {
 public:
  // The setup ran and ended with this exit code (never negative).
  static Outcome exited(int64_t code) { return Outcome(Kind::kExited, code); }
  // The build stopped before or at the setup's start (a download failed,
  // no setup command, the setup could not start), or what a successful
  // setup made could not be written to the disk for good.
  static Outcome stoppedBeforeSetup() { return Outcome(Kind::kStopped, kStoppedCode); }
  // The build was cancelled.
  static Outcome cancelled() { return Outcome(Kind::kCancelled, kCancelledCode); }

  bool exitedWithZero() const { return kind_ == Kind::kExited && code_ == 0; }
  bool isCancelled() const { return kind_ == Kind::kCancelled; }
  // The number the build log and the diagnostic log show: the exit code,
  // -1 for a build that stopped before the setup, -2 for a cancelled one.
  int64_t code() const { return code_; }
  std::string text() const { return std::to_string(code_); }
  bool operator==(const Outcome&) const = default;

 private:
  enum class Kind { kExited, kStopped, kCancelled };
  static constexpr int64_t kStoppedCode = -1, kCancelledCode = -2;
  Outcome(Kind k, int64_t code) : kind_(k), code_(code) {}
  Kind kind_;
  int64_t code_;
};

}  // namespace recomp::pipeline
