// SPDX-License-Identifier: MIT
// What Cmd does the same on every system.
#include "term/term.h"

#include "base/paths.h"

namespace recomp::term {

// Starting and waiting are each system's own; running is both in turn.
Error Cmd::run() const {
  std::unique_ptr<Child> c;
  if (Error e = start(c)) return e;
  return c->wait();
}

Cmd command(const std::string& name, std::vector<std::string> args) {
  Cmd c;
  c.name = name;
  c.args = std::move(args);
  c.hidden = true;
  return c;
}

bool pathEntryCounts(std::string_view entry, bool win) { return base::paths::isAbs(entry, win); }

}  // namespace recomp::term
