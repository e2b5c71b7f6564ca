// SPDX-License-Identifier: MIT
// Which system this build is for, as a constant every module can test.
#pragma once

namespace recomp::base {

#ifdef _WIN32
inline constexpr bool kWindows = true;
inline constexpr char kSep = '\\';
#else
inline constexpr bool kWindows = false;
inline constexpr char kSep = '/';
#endif

}  // namespace recomp::base
