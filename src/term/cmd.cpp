#include "term/term.h"

// Starting and waiting are each system's own; running is both in turn.
Error Cmd::run() const {
  std::unique_ptr<Child> c;
  if (Error e = start(c)) return e;
  return c->wait();
}
