// SPDX-License-Identifier: MIT
// What a batch file receives from "cmd.exe /d /v:off /s /c "<line>"", read
// by cmd's documented rules for a command line (not a batch file's line), so
// that the quoting can be checked on every system (under Wine against its
// cmd.exe as well):
// - /s: the text after "/c " loses its first and its last double quote;
// - %name% is replaced by the variable's value when it is set (names compare
//   without regard to case) and the value is not read again; a % that does
//   not open a set variable stays as it is;
// - then double quotes switch quoting on and off; outside quotes & | < > ^ ( )
//   are operators or escapes; space, tab , ; = separate a batch file's
//   arguments;
// - %0 is the first word, %~n is the nth argument without its outer quotes;
//   a program that is not a batch file gets the text as its command line and
//   splits it as CommandLineToArgvW does.
// Anything this reading cannot take at face value (an operator or escape
// outside quotes, a % that is not a set variable, a /c line without its
// quotes) makes it answer false: the line would do something else or depend
// on the user's variables.
#pragma once
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/winargv.h"

namespace fake {

inline bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The command cmd runs from "... /d /v:off /s /c "<line>"": the text
// between the outer quotes with its variables expanded; false when the line
// is not of that form, a % does not open a set variable, or an operator or
// escape stands outside quotes (the line would do something else).
inline bool commandText(std::string_view line, const std::vector<std::pair<std::string, std::string>>& env,
                        std::string& text) {
  text.clear();
  const size_t c = line.find(" /d /v:off /s /c ");
  if (c == std::string_view::npos) return false;
  std::string_view rest = line.substr(c + 17);
  if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return false;
  rest = rest.substr(1, rest.size() - 2);

  for (size_t i = 0; i < rest.size();) {
    if (rest[i] != '%') {
      text += rest[i++];
      continue;
    }
    const size_t close = rest.find('%', i + 1);
    if (close == std::string_view::npos) return false;
    std::string_view name = rest.substr(i + 1, close - i - 1);
    const std::string* value = nullptr;
    for (const auto& [k, v] : env)
      if (sameName(k, name)) value = &v;
    if (!value || name.empty()) return false;
    text += *value;
    i = close + 1;
  }
  bool quoted = false;
  for (char ch : text) {
    if (ch == '"') quoted = !quoted;
    else if (!quoted && std::string_view("&|<>^()").find(ch) != std::string_view::npos) return false;
  }
  return !quoted;
}

// args: the script as %~0, then each %~n.
inline bool batchArgs(std::string_view line, const std::vector<std::pair<std::string, std::string>>& env,
                      std::vector<std::string>& args) {
  args.clear();
  std::string text;
  if (!commandText(line, env, text)) return false;

  bool quoted = false, inArg = false;
  std::string cur;
  for (char ch : text) {
    if (ch == '"') {
      quoted = !quoted;
      inArg = true;
      cur += ch;
      continue;
    }
    if (!quoted && std::string_view(" \t,;=").find(ch) != std::string_view::npos) {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
      continue;
    }
    cur += ch;
    inArg = true;
  }
  if (inArg) args.push_back(cur);
  for (std::string& a : args)
    if (a.size() >= 2 && a.front() == '"' && a.back() == '"') a = a.substr(1, a.size() - 2);
  return true;
}

// What a program (not a batch file) that the line runs gets: cmd hands it
// the command's text as its command line, which it splits as
// CommandLineToArgvW does (the program first).
inline bool programArgs(std::string_view line, const std::vector<std::pair<std::string, std::string>>& env,
                        std::vector<std::string>& args) {
  args.clear();
  std::string text;
  if (!commandText(line, env, text)) return false;
  args = splitWindowsCommandLine(text);
  return true;
}

}  // namespace fake
