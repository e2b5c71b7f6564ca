// SPDX-License-Identifier: MIT
#include "app/guard.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/log.h"
#include "shell/shell.h"

namespace recomp::app {

using base::note;

void fatal(const std::string& error) {
  note("stopped: " + error);
  std::fprintf(stderr, "%s\n", error.c_str());
  std::fflush(stderr);
  shell::alert("The installer stopped: " + error + "\n\nDetails: " + base::logPath());
  std::fflush(nullptr);
  std::_Exit(1);
}

namespace {

std::string exceptionText(std::exception_ptr ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
    return "unknown exception";
  }
}

void onTerminate() {
  std::exception_ptr ep = std::current_exception();
  std::string value = ep ? exceptionText(ep) : "terminate called without an active exception";
  note("panic: " + value + "\n" + stackTrace());
  fatal(value);
}

}  // namespace

void onCrash(const std::string& value) {
  note("panic: " + value + "\n" + stackTrace());
  fatal(value);
}

void installGuard() {
  std::set_terminate(onTerminate);
  installCrashHandlers();
}

}  // namespace recomp::app
