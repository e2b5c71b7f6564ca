// SPDX-License-Identifier: MIT
#include "clean_reference.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>

#include "term/term.h"

namespace {

using namespace recomp;
using namespace recomp::term;

// The patterns word for word.
const RE2 cursorRight(R"(\x1b\[(\d*)C)");
const RE2 toLineStart(R"(\x1b\[\d+;1H)");
// The terminal's grammar: a control sequence; an OSC string ended by BEL
// or ST; a DCS, SOS, PM or APC string ended by ST; an escape with
// intermediates; any other two-byte escape (not the introducers above).
const RE2 escapes(
    R"(\x1b\[[0-?]*[ -/]*[@-~])"
    R"(|\x1b\][^\x07]*?(?:\x07|\x1b\\))"
    R"(|\x1b[PX^_](?:[^\x07]|\x07)*?\x1b\\)"
    R"(|\x1b[ -/]+[0-~])"
    R"(|\x1b[0-OQ-WYZ\\`-~])");
const RE2 crlf(R"(\r\n)");

int64_t spaces(re2::StringPiece digits) {
  int64_t v = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return 1;
  return std::min(v, kMaxCursorRight);
}

}  // namespace

std::string cleanReference(std::string_view in) {
  std::string s(in), out;
  re2::StringPiece text(s), m[2];
  size_t pos = 0;
  while (pos < s.size() && cursorRight.Match(text, pos, s.size(), RE2::UNANCHORED, m, 2)) {
    size_t start = size_t(m[0].data() - s.data());
    out.append(s, pos, start - pos);
    out.append(size_t(spaces(m[1])), ' ');
    pos = start + m[0].size();
  }
  out.append(s, std::min(pos, s.size()));
  RE2::GlobalReplace(&out, toLineStart, "\n");
  RE2::GlobalReplace(&out, escapes, "");
  RE2::GlobalReplace(&out, crlf, "\n");
  return out;
}
