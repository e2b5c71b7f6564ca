// SPDX-License-Identifier: MIT
// The helper program (child_main.cpp) that the term tests run as a child.
#pragma once
#include <string>
#include <vector>

// Its full path: it is built beside the test program.
std::string childProgram();

// Steps for a child in a pseudo console: on Windows it first opens the
// console itself (under Wine it gets no standard handles there).
std::vector<std::string> consoleSteps(std::vector<std::string> steps);
