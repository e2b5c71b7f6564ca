// The command line: single-dash flags as Go's flag package reads them
// (-name value, -name=value, boolean -name, "--name" like "-name").
#pragma once
#include <string>
#include <vector>

struct Flags {
  std::string shots;
  bool build = false;
};

struct FlagResult {
  enum Outcome { ok, help, bad } outcome = ok;
  std::string message;  // what to print on standard error (error line and usage)
};

FlagResult parseFlags(const std::string& program, const std::vector<std::string>& args, Flags& flags);
std::string usage(const std::string& program);
