// SPDX-License-Identifier: MIT
// Lexical path handling with the platform's rules: cleaning, joining, glob
// matching. The `win` variants exist so the Windows rules can be tested on
// every system; the plain forms use the running system's rules.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/platform.h"

namespace recomp::base::paths {

bool isSep(char c, bool win = kWindows);
// Removes repeated separators and "." elements, resolves ".." lexically and
// drops a trailing separator; "" becomes "."; on Windows "/" becomes "\".
std::string clean(std::string_view p, bool win = kWindows);
// Joins the non-empty elements with the separator and cleans the result.
std::string join(std::initializer_list<std::string_view> parts, bool win = kWindows);
std::string dir(std::string_view p, bool win = kWindows);   // all but the last element
std::string base(std::string_view p, bool win = kWindows);  // the last element
// From the last "." after the last separator (either kind) to the end; else "".
std::string ext(std::string_view p);
bool isAbs(std::string_view p, bool win = kWindows);

// Shell-style pattern matching: "*" any run of non-separators, "?" one
// non-separator, "[...]" a class with ranges and "^" negation; a backslash
// escapes the next character except on Windows. bad is set for a malformed
// pattern (which matches nothing).
bool match(std::string_view pattern, std::string_view name, bool* bad = nullptr, bool win = kWindows);
bool hasMeta(std::string_view p, bool win = kWindows);

}  // namespace recomp::base::paths
