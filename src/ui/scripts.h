// SPDX-License-Identifier: MIT
// Which writing system a character belongs to, by Unicode block: enough to
// name it in the diagnostic log, to tell the system's font lookup which
// language a text of that script is most likely in, and to pick a Windows
// font for it. Blocks shared by several scripts (punctuation, symbols) are
// "Common".
#pragma once

namespace recomp::ui {

struct Script {
  const char* name;  // "Hangul", "Han", "Thai", ...
  // The language (BCP 47) whose fonts most likely cover the script, "" when
  // any will do. For Han it is Simplified Chinese: the user's own language
  // comes before it wherever the system lets the lookup say so.
  const char* lang;
};

const Script& scriptOf(char32_t cp);

}  // namespace recomp::ui
