// SPDX-License-Identifier: MIT
#include "base/paths.h"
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
         "Exec=/bin/sh " + quoteExecArg(launcher) + "\n"
         "Path=" + escapeValue(paths::dir(launcher)) + "\n"
         "Terminal=false\n";
}

}  // namespace recomp::desktop
