// SPDX-License-Identifier: MIT
// JSON reading that never throws: nlohmann::json reports some failures (a
// number out of range) by exception even when asked not to.
#pragma once
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.h"

namespace recomp::base {

// Parses text into out. The error's text is the parser's message without its
// "[json.exception...]" prefix.
Error parseJson(std::string_view text, nlohmann::json& out);

}  // namespace recomp::base
