// SPDX-License-Identifier: MIT
// The output capture: a setup's output arrives in pieces, each cleaned by
// the streaming Cleaner and folded into the progress. Whatever the pieces,
// the lines, both levels of progress and the first error line must be those
// of the whole at once.
#include <cstdint>

#include "chunks.h"
#include "pipeline/output.h"
#include "term/term.h"

using recomp::pipeline::fold;
using recomp::pipeline::kMaxLines;
using recomp::pipeline::Progress;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces = fuzz::cutInput(data, size);
  // A tail longer than the Cleaner's hold limit goes through uncleaned, by
  // design: such inputs say nothing here.
  std::string text = fuzz::joined(pieces);
  if (fuzz::expandedBound(text) > recomp::term::Cleaner::kHoldLimit) return 0;

  Progress streamed;
  recomp::term::Cleaner c;
  for (const std::string& p : pieces) {
    fold(streamed, c.feed(p));
    FUZZ_CHECK(!streamed.lines.empty() && streamed.lines.size() <= kMaxLines);
  }
  fold(streamed, c.finish());

  Progress whole;
  fold(whole, recomp::term::clean(text));
  FUZZ_CHECK(streamed.lines == whole.lines);
  FUZZ_CHECK(streamed.step == whole.step);
  FUZZ_CHECK(streamed.steps == whole.steps);
  FUZZ_CHECK(streamed.stepText == whole.stepText);
  FUZZ_CHECK(streamed.toolStep == whole.toolStep);
  FUZZ_CHECK(streamed.toolSteps == whole.toolSteps);
  FUZZ_CHECK(streamed.toolText == whole.toolText);
  FUZZ_CHECK(streamed.stepDone == whole.stepDone);
  FUZZ_CHECK(streamed.stepsFromZero == whole.stepsFromZero);
  FUZZ_CHECK(streamed.dropped == whole.dropped);
  FUZZ_CHECK(streamed.errorLines == whole.errorLines);
  return 0;
}
