// SPDX-License-Identifier: MIT
// Output capture: the setup's cleaned console output folded into lines, and
// the progress lines "[n/m] text" that set the step counters.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace recomp::pipeline {

using Clock = std::chrono::system_clock;

inline constexpr size_t kMaxLines = 5000;

// What the screens show of a build.
struct Progress {
  // Captured output, one entry per line; the last is the line under
  // construction. Never empty; at most kMaxLines after each fold.
  std::deque<std::string> lines{""};
  // The setup's steps, from its progress lines (see showStep in output.cpp);
  // before the first, stepText is the build's own status text.
  int64_t step = 0;
  int64_t steps = 0;  // 0 until a progress line has been seen
  std::string stepText;
  // A tool's count inside the current step ("[156/683] Building C object"
  // under "[3/4] Building SDL"); toolSteps is 0 while none runs.
  int64_t toolStep = 0, toolSteps = 0;
  std::string toolText;
  // The share of the current step that tools' counts have shown done, 0 to
  // 1: the largest yet, so the bar never moves back within a step.
  double stepDone = 0;
  bool stepsFromZero = false;  // the series of steps began at [0/m]: a tool's own count
  Clock::time_point start;     // wall-clock time of the build's start
  std::string reason;          // why the build stopped; empty for none
  // Lines dropped from the front so far: lines[i] is the output's line
  // number dropped + i, which stays the same as newer lines come.
  int64_t dropped = 0;
  // The numbers of the finished lines kept that holdsError, oldest first.
  std::deque<int64_t> errorLines;
};

// Folds cleaned text into p.lines: a tab becomes four spaces, CR empties the
// current line, LF ends it, an invalid UTF-8 byte becomes U+FFFD; then the
// oldest lines beyond kMaxLines are dropped (and counted in p.dropped). A
// progress line counts as a terminal shows it: the current line is read when
// a CR is about to empty it, when LF ends it, and once after the whole of s
// (so a status line that a tool keeps rewriting counts at once). Each
// finished line that holdsError is noted in p.errorLines. Whatever the
// pieces, folding them one by one ends as folding them joined does.
void fold(Progress& p, std::string_view s);
// The number of the first finished line kept that holdsError, if any.
std::optional<int64_t> firstError(const Progress& p);

// Whether an output line reports an error: it holds "error:" (GCC, Clang),
// "error " and a code ("error C2065:", "fatal error LNK1104:", "error
// MSB3073:": MSVC, its linker, MSBuild), "FAILED:"
// (ninja) or "Error" as a word of its own or before a colon ("CMake Error
// at", "make: *** [all] Error 2", "ModuleNotFoundError:"), but not inside a
// name ("ErrorReport.cpp").
bool holdsError(std::string_view line);

// A progress line "[n/m] text": ok when the trimmed line has that form.
struct StepLine {
  bool ok = false;
  int64_t step = 0, steps = 0;  // a number too large gives INT64_MAX
  std::string text;
};
// Reads an output line as a progress line.
StepLine parseStepLine(std::string_view line);

// The failure reason a setup gave: the text after the marker in the newest
// line that holds it, trimmed; empty when no line does.
inline constexpr std::string_view kStoppedMarker = "Setup stopped:";
std::string stoppedReason(const std::deque<std::string>& lines);

}  // namespace recomp::pipeline
