// SPDX-License-Identifier: MIT
// A command line split as CommandLineToArgvW splits it, written out from its
// documented rules so that the quoting can be checked on every system (and
// this against the real function on Windows):
// - the program name ends at the next quote when it begins with one, else at
//   the first space or tab; it takes no escapes;
// - outside quotes, spaces and tabs separate arguments; a line that begins
//   with blanks has an empty program name, trailing blanks add nothing;
// - 2n backslashes and a quote are n backslashes, and the quote opens or
//   closes a quoted part; 2n+1 backslashes and a quote are n backslashes and
//   a literal quote; backslashes before anything else are literal.
// Two quotes in a row inside a quoted part, which the quoting never writes,
// are read as closing and opening it again.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace fake {

inline std::vector<std::string> splitWindowsCommandLine(std::string_view line) {
  std::vector<std::string> argv(1);
  size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    size_t close = line.find('"', 1);
    argv[0] = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    i = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') argv[0] += line[i++];
  }
  bool inArg = false, quoted = false;
  std::string cur;
  while (i < line.size()) {
    char c = line[i];
    if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) argv.push_back(cur);
      cur.clear();
      inArg = false;
      i++;
      continue;
    }
    inArg = true;
    if (c == '\\') {
      size_t n = 0;
      while (i < line.size() && line[i] == '\\') n++, i++;
      if (i < line.size() && line[i] == '"') {
        cur.append(n / 2, '\\');
        if (n % 2) cur += '"';
        else quoted = !quoted;
        i++;
      } else {
        cur.append(n, '\\');
      }
      continue;
    }
    if (c == '"') quoted = !quoted;
    else cur += c;
    i++;
  }
  if (inArg) argv.push_back(cur);
  return argv;
}

}  // namespace fake
