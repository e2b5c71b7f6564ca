// SPDX-License-Identifier: MIT
#include "shell/access.h"

#include <utility>

namespace recomp::shell {

using ui::Element;
using ui::Role;

std::vector<AccessEvent> AccessNotifier::frame(const ui::Description& d, Clock::time_point now) {
  std::vector<AccessEvent> out;
  if (!started_ || !current_.sameShape(d)) {
    started_ = true;
    generation_++;
    names_.clear();
    values_.clear();
    current_ = d;
    out.push_back({AccessChange::kReorder, 0});
    if (std::optional<size_t> f = d.focused()) out.push_back({AccessChange::kFocus, *f});
    for (size_t i = 0; i < d.elements.size(); i++) {
      if (d.elements[i].role == Role::kAlert) out.push_back({AccessChange::kAlert, i});
    }
    return out;
  }
  const std::optional<size_t> wasFocused = current_.focused(), focused = d.focused();
  for (size_t i = 0; i < d.elements.size(); i++) {
    const Element &was = current_.elements[i], &is = d.elements[i];
    if (was.enabled != is.enabled || was.focusable != is.focusable || was.focused != is.focused)
      out.push_back({AccessChange::kState, i});
    if (was.name != is.name) {
      if (is.role == Role::kAlert) {
        out.push_back({AccessChange::kAlert, i});
      } else {
        names_.insert(i);
      }
    }
    if (was.value != is.value || was.level != is.level) values_.insert(i);
  }
  if (focused && focused != wasFocused) out.push_back({AccessChange::kFocus, *focused});
  current_ = d;
  for (const AccessEvent& e : due(now)) out.push_back(e);
  return out;
}

std::vector<AccessEvent> AccessNotifier::due(Clock::time_point now) {
  std::vector<AccessEvent> out;
  if (names_.empty() && values_.empty()) return out;
  if (lastRound_ && now - *lastRound_ < kChangeGap) return out;
  lastRound_ = now;
  for (size_t i : names_) out.push_back({AccessChange::kName, i});
  for (size_t i : values_) out.push_back({AccessChange::kValue, i});
  names_.clear();
  values_.clear();
  return out;
}

}  // namespace recomp::shell
