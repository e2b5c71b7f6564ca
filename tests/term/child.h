// SPDX-License-Identifier: MIT
// The helper program (child_main.cpp) that the term tests run as a child,
// and what those tests do with one: read it to its end, read until a marker,
// the ids of the processes it wrote.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/sys.h"
#include "term/term.h"

// This test program's own full path.
std::string selfProgram();
// Its full path: it is built beside the test program.
std::string childProgram();

// Steps for a child in a pseudo console: on Windows it first opens the
// console itself (under Wine it gets no standard handles there).
std::vector<std::string> consoleSteps(std::vector<std::string> steps);

// What a child gave until its end.
struct Ran {
  std::string out;  // every byte read
  std::string end;  // the error that ended the reads
  int64_t code = -1;
};
// Reads to the end, then waits: the order every caller follows.
Ran finish(recomp::term::Proc& p);
// The child started in dir with the console steps given, read to its end; a
// test failure (and nothing ran) when it cannot be started.
Ran run(const std::vector<std::string>& steps, const std::string& dir = recomp::base::tempDir());
// Reads until the cleaned output holds marker; false at the end of output.
bool readUntil(recomp::term::Proc& p, std::string& out, const std::string& marker);
// The process ids written to file, one a line.
std::vector<int64_t> idsIn(const std::string& file);
