// SPDX-License-Identifier: MIT
// What the sources of BuildRun share (build.cpp, build_checks.cpp,
// build_sources.cpp): what one build's task works with, and the build
// log's writes. Not for use outside the module.
#pragma once
#include <cstdio>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "game/state.h"
#include "pipeline/build.h"

namespace recomp::pipeline {

// Appends to the build log at once, so that it is whole up to here if the
// program ends; a failed write loses only the log's copy of the line.
void writeLog(std::FILE* f, std::string_view s);

// An error's text inside a sentence of ours, which brings its own full stop.
std::string withoutFullStop(std::string s);

// The build log: an open file, closed once when the build ends. Null when
// it could not be made; the build goes on without it.
struct LogFile {
  std::FILE* f = nullptr;
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() {
    if (f) std::fclose(f);
  }
};

// What one build's task works with: copies, so the UI thread may change its
// own at will.
struct BuildRun::Task {
  game::State st;
  std::vector<std::string> kept;  // the archive cache's names of this build's sources
  std::string logPath;
  LogFile log;
  base::FileLock lock;   // the build folder's, from the checks to the outcome
  std::string runId;     // every process of the build carries it (kRunMarker)
  std::stop_token stop;  // the build's cancel
  OnOutcome onOutcome;
  OnChecked onChecked;
};

}  // namespace recomp::pipeline
