// SPDX-License-Identifier: MIT
#include "term/term.h"

namespace recomp::term {

// One argument in the form CommandLineToArgvW reads back unchanged.
static void appendEscapedArg(std::string& b, const std::string& s) {
  if (s.empty()) {
    b += "\"\"";
    return;
  }
  bool needsBackslash = false, hasSpace = false;
  for (char c : s) {
    if (c == '"' || c == '\\') needsBackslash = true;
    if (c == ' ' || c == '\t') hasSpace = true;
  }
  if (!needsBackslash && !hasSpace) {
    b += s;
    return;
  }
  if (!needsBackslash) {
    b += '"';
    b += s;
    b += '"';
    return;
  }
  if (hasSpace) b += '"';
  size_t slashes = 0;
  for (char c : s) {
    if (c == '\\') {
      slashes++;
    } else if (c == '"') {
      b.append(slashes + 1, '\\');  // double the run before a quote, then escape the quote
      slashes = 0;
    } else {
      slashes = 0;
    }
    b += c;
  }
  if (hasSpace) {
    b.append(slashes, '\\');  // the closing quote must not be escaped
    b += '"';
  }
}

std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
  bool mustQuote = program.empty();
  for (size_t i = 0; i < program.size() && !mustQuote; i++) {
    unsigned char c = static_cast<unsigned char>(program[i]);
    mustQuote = c <= ' ' || (c == '"' && i == 0);
  }
  std::string line;
  if (mustQuote) {
    // The program name has no escapes: a quote inside it cannot be kept.
    line += '"';
    for (char c : program)
      if (c != '"') line += c;
    line += '"';
  } else {
    line = program;
  }
  for (const std::string& a : args) {
    line += ' ';
    appendEscapedArg(line, a);
  }
  return line;
}

}  // namespace recomp::term
