// SPDX-License-Identifier: MIT
#include "term/term.h"

#include "base/paths.h"
#include "base/text.h"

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

bool isBatchFile(const std::string& path) {
  std::string p = path;
  while (!p.empty() && (p.back() == '.' || p.back() == ' ')) p.pop_back();
  std::string e = base::toLower(base::paths::ext(p));
  return e == ".bat" || e == ".cmd";
}

bool isCmd(const std::string& path) {
  std::string name = base::paths::base(path, true);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  name = base::toLower(name);
  return name == "cmd" || name == "cmd.exe";
}

namespace {

// Nothing in it means anything to cmd or splits a batch file's arguments.
bool plainForCmd(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (char p : std::string_view("-_.:\\/+@~")) ok = ok || c == p;
    if (!ok) return false;
  }
  return true;
}

Error refuseWhatCmdCannotCarry(const std::string& a) {
  for (char c : a)
    if (c == '"' || (static_cast<unsigned char>(c) < 0x20 && c != '\t'))
      return Error::of("cmd.exe cannot pass a double quote or a control character to a batch file: " + a);
  return {};
}

// One word of cmd's line: as it is when plain and quoting is not asked
// for, else in quotes, with a % in it held in a variable of the child's
// (TARNWICK_BATCH_<index>), which cmd expands once. forProgram: the word
// reaches a program that reads its line as CommandLineToArgvW does, where a
// backslash before the closing quote would escape it, so a run of them at
// the end is doubled.
void appendForCmd(std::string& line, BatchCommand& out, const std::string& a, size_t index, bool quote, bool forProgram) {
  if (!quote && plainForCmd(a)) {
    line += a;
    return;
  }
  std::string text = a;
  if (forProgram) {
    size_t slashes = 0;
    while (slashes < a.size() && a[a.size() - 1 - slashes] == '\\') slashes++;
    text.append(slashes, '\\');
  }
  if (a.find('%') == std::string::npos) {
    line += '"' + text + '"';
    return;
  }
  std::string name = "TARNWICK_BATCH_" + std::to_string(index);
  out.env.emplace_back(name, text);
  line += "\"%" + name + "%\"";
}

// cmd's switches that change nothing about how the line is read (/d, /s
// and /v:off are always given).
bool harmlessSwitch(const std::string& lower) {
  for (std::string_view s : {"/q", "/d", "/a", "/u", "/s", "/e:on", "/e:off", "/f:on", "/f:off", "/v:off"})
    if (lower == s) return true;
  return false;
}

}  // namespace

Error batchCommand(const std::string& cmdExe, const std::string& script, const std::vector<std::string>& args,
                   BatchCommand& out) {
  out = {};
  std::string inner;
  // The script is always quoted: cmd takes a quoted first word as the program.
  for (size_t i = 0; i <= args.size(); i++) {
    const std::string& a = i == 0 ? script : args[i - 1];
    if (Error e = refuseWhatCmdCannotCarry(a)) return e;
    if (i > 0) inner += ' ';
    appendForCmd(inner, out, a, i, i == 0, false);
  }
  out.line = '"' + cmdExe + "\" /d /v:off /s /c \"" + inner + '"';
  return {};
}

Error cmdCommand(const std::string& cmdExe, const std::vector<std::string>& args, BatchCommand& out) {
  out = {};
  std::string switches, run;
  size_t first = 0;  // the command's word
  for (; first < args.size() && run.empty(); first++) {
    const std::string lower = base::toLower(args[first]);
    if (lower == "/c" || lower == "/r" || lower == "/k") {
      run = lower == "/k" ? "/k" : "/c";
    } else if (harmlessSwitch(lower)) {
      if (lower != "/d" && lower != "/s" && lower != "/v:off") switches += " " + lower;
    } else if (lower.rfind("/v", 0) == 0) {
      return Error::of("cmd.exe " + args[first] + " would expand ! in the setup's arguments: leave delayed expansion off");
    } else {
      return Error::of("cmd.exe cannot take " + args[first] +
                       " before /c: only /q, /d, /a, /u, /s, /e:on, /e:off, /f:on, /f:off and /v:off");
    }
  }
  std::string inner;
  const bool program = first < args.size() && !isBatchFile(args[first]);
  const bool call = first < args.size() && base::toLower(args[first]) == "call";
  for (size_t i = first; i < args.size(); i++) {
    const std::string& a = args[i];
    if (Error e = refuseWhatCmdCannotCarry(a)) return e;
    if (call && i > first && !plainForCmd(a))
      return Error::of("cmd.exe's call reads its line a second time, so it cannot pass " + a + " safely");
    if (i > first) inner += ' ';
    appendForCmd(inner, out, a, i + 1, false, program && i > first);
  }
  out.line = '"' + cmdExe + '"' + switches + " /d /v:off";
  if (!run.empty()) out.line += " /s " + run + " \"" + inner + '"';
  return {};
}

}  // namespace recomp::term
