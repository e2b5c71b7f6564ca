// SPDX-License-Identifier: MIT
// std::filesystem's path of one of our UTF-8 paths. The plain constructor
// would read the bytes in the system's code page on Windows.
#pragma once
#include <filesystem>
#include <string>

namespace recomp::base {

inline std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

}  // namespace recomp::base
