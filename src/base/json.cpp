// SPDX-License-Identifier: MIT
#include "base/json.h"

namespace recomp::base {

Error parseJson(std::string_view text, nlohmann::json& out) {
  try {
    out = nlohmann::json::parse(text.begin(), text.end());
    return {};
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    size_t at = what.find("] ");
    return Error::of(at == std::string::npos ? what : what.substr(at + 2));
  } catch (const std::exception& e) {
    return Error::of(e.what());
  }
}

}  // namespace recomp::base
