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

}  // namespace

Error batchCommand(const std::string& cmdExe, const std::string& script, const std::vector<std::string>& args,
                   BatchCommand& out) {
  out = {};
  std::string inner;
  // The script is always quoted: cmd takes a quoted first word as the program.
  for (size_t i = 0; i <= args.size(); i++) {
    const std::string& a = i == 0 ? script : args[i - 1];
    for (char c : a)
      if (c == '"' || (static_cast<unsigned char>(c) < 0x20 && c != '\t'))
        return Error::of("cmd.exe cannot pass a double quote or a control character to a batch file: " + a);
    if (i > 0) inner += ' ';
    if (i > 0 && plainForCmd(a)) {
      inner += a;
    } else if (a.find('%') == std::string::npos) {
      inner += '"' + a + '"';
    } else {
      std::string name = "TARNWICK_BATCH_" + std::to_string(i);
      out.env.emplace_back(name, a);
      inner += "\"%" + name + "%\"";
    }
  }
  out.line = '"' + cmdExe + "\" /d /v:off /s /c \"" + inner + '"';
  return {};
}

}  // namespace recomp::term
