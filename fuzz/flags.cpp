// SPDX-License-Identifier: MIT
// The command line: arguments are the input cut at NUL bytes. A bad line
// and a request for help both end with the usage; a good one says nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "app/flags.h"
#include "chunks.h"

using recomp::app::FlagResult;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) args.emplace_back();
    else args.back() += char(data[i]);
  }
  const std::string program = "recomp-installer";
  recomp::app::Flags flags;
  FlagResult r = recomp::app::parseFlags(program, args, flags);
  const std::string usage = recomp::app::usage(program);
  switch (r.outcome) {
    case FlagResult::kOk:
      FUZZ_CHECK(r.message.empty());
      break;
    case FlagResult::kHelp:
      FUZZ_CHECK(r.message == usage);
      break;
    case FlagResult::kBad:
      FUZZ_CHECK(r.message.size() > usage.size() && r.message.compare(r.message.size() - usage.size(), usage.size(), usage) == 0);
      break;
  }
  return 0;
}
