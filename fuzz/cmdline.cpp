// SPDX-License-Identifier: MIT
// Windows command lines: a program and arguments quoted into one line come
// back the same when the line is split by CommandLineToArgvW's rules. The
// program name has no escapes, so its quotes are dropped when it must be
// quoted; NUL bytes cannot be in a command line at all. The same program as
// a batch file: cmd.exe gives it each argument as it was and runs nothing
// else, or the command is refused for a double quote or a control character.
// And the same words after "cmd.exe /c": the command, a batch file or a
// program, gets each argument as it was, or the same refusal.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "chunks.h"
#include "support/cmdexe.h"
#include "support/winargv.h"
#include "term/term.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string program = in.ConsumeRandomLengthString(64);
  std::vector<std::string> args;
  while (in.remaining_bytes() > 0 && args.size() < 16) args.push_back(in.ConsumeRandomLengthString(64));
  auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (hasNul(program)) return 0;
  for (const std::string& a : args)
    if (hasNul(a)) return 0;

  const std::string line = recomp::term::windowsCommandLine(program, args);
  std::vector<std::string> got = fake::splitWindowsCommandLine(line);
  FUZZ_CHECK(!got.empty());
  std::string unquoted = program;
  std::erase(unquoted, '"');
  if (program.find('"') == std::string::npos) FUZZ_CHECK(got[0] == program);
  else FUZZ_CHECK(got[0] == program || got[0] == unquoted);
  FUZZ_CHECK(std::vector<std::string>(got.begin() + 1, got.end()) == args);

  recomp::term::BatchCommand batch;
  recomp::Error refused = recomp::term::batchCommand(R"(C:\Windows\system32\cmd.exe)", program, args, batch);
  auto cmdCannotCarry = [](const std::string& s) {
    for (char c : s)
      if (c == '"' || (static_cast<unsigned char>(c) < 0x20 && c != '\t')) return true;
    return false;
  };
  bool carriable = !cmdCannotCarry(program);
  for (const std::string& a : args) carriable = carriable && !cmdCannotCarry(a);
  FUZZ_CHECK(bool(refused) == !carriable);
  if (!refused) {
    std::vector<std::string> seen, want = {program};
    want.insert(want.end(), args.begin(), args.end());
    FUZZ_CHECK(fake::batchArgs(batch.line, batch.env, seen));
    FUZZ_CHECK(seen == want);
  }

  // call reads its line twice: what it refuses besides is its own rule.
  std::string lower = program;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "call") return 0;
  std::vector<std::string> cmdArgs = {"/c", program};
  cmdArgs.insert(cmdArgs.end(), args.begin(), args.end());
  recomp::term::BatchCommand viaCmd;
  refused = recomp::term::cmdCommand(R"(C:\Windows\system32\cmd.exe)", cmdArgs, viaCmd);
  FUZZ_CHECK(bool(refused) == !carriable);
  if (!refused) {
    std::vector<std::string> seen, want(cmdArgs.begin() + 1, cmdArgs.end());
    if (recomp::term::isBatchFile(program)) FUZZ_CHECK(fake::batchArgs(viaCmd.line, viaCmd.env, seen));
    else FUZZ_CHECK(fake::programArgs(viaCmd.line, viaCmd.env, seen));
    FUZZ_CHECK(seen == want);
  }
  return 0;
}
