// SPDX-License-Identifier: MIT
#include "base/paths.h"
#include "base/text.h"
#include "desktop/desktop.h"

namespace recomp::desktop {

using namespace base;
using term::Cmd;

// The string escapes of a desktop entry value.
static std::string escapeValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// One quoted Exec argument: the quoting rule first (", `, $ and \ take a
// backslash, % is written %%), then the string escapes, which double every
// backslash again, as readers undo them in the opposite order.
static std::string quoteExecArg(const std::string& s) {
  std::string quoted;
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return "\"" + escapeValue(quoted) + "\"";
}

// The launcher runs through /bin/sh, as Play runs it: a launcher that has
// lost its execute bit (unpacked from an archive, copied from a Windows
// drive) starts from the menu too.
std::string desktopEntry(const std::string& launcher) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + escapeValue(launcherName(launcher)) + "\n"
         "Comment=" + escapeValue(std::string(tr(kShortcutComment))) + "\n"
         "Exec=/bin/sh " + quoteExecArg(launcher) + "\n"
         "Path=" + escapeValue(paths::dir(launcher)) + "\n"
         "Terminal=false\n";
}

// Undoes quoteExecArg for an Exec line that runs one launcher through
// /bin/sh; the line must come out as desktopEntry writes it.
std::string entryLauncher(const std::string& entry) {
  for (const std::string& line : splitString(entry, "\n")) {
    if (!startsWith(line, "Exec=")) continue;
    const std::string v = line.substr(5);
    const std::string head = "/bin/sh \"";
    if (!startsWith(v, head) || v.size() < head.size() + 1 || v.back() != '"') return "";
    // The string escapes first, then the quoting rule.
    std::string quoted, launcher;
    const std::string inner = v.substr(head.size(), v.size() - head.size() - 1);
    for (size_t i = 0; i < inner.size(); i++) {
      if (inner[i] != '\\' || i + 1 == inner.size()) {
        quoted += inner[i];
        continue;
      }
      const char c = inner[++i];
      quoted += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    for (size_t i = 0; i < quoted.size(); i++) {
      if (quoted[i] == '\\' && i + 1 < quoted.size()) {
        launcher += quoted[++i];
      } else if (quoted[i] == '%' && i + 1 < quoted.size() && quoted[i + 1] == '%') {
        launcher += quoted[++i];
      } else {
        launcher += quoted[i];
      }
    }
    return line == "Exec=/bin/sh " + quoteExecArg(launcher) ? launcher : "";
  }
  return "";
}

}  // namespace recomp::desktop
