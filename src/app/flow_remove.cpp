// SPDX-License-Identifier: MIT
// The flow of a removal: asked, measured, confirmed, carried out.
#include "app/flow.h"
#include "base/text.h"
#include "downloads/download.h"

namespace recomp::app {

using ui::RemovePhase;
using ui::Screen;

namespace {

const char* label(RemovalKind kind) {
  switch (kind) {
    case RemovalKind::kBuildFolder: return "The build folder";
    case RemovalKind::kSources: return "A source folder";
    case RemovalKind::kLogs: return "Its build logs";
    case RemovalKind::kShortcut: return "A shortcut";
    case RemovalKind::kArchives: return "Its kept archives";
    case RemovalKind::kEntry: return "Its entry in Apps & features";
  }
  return "";
}

}  // namespace

void Flow::askRemove() {
  if (building_ || removing_ || screen_ == Screen::kRemove) return;
  beforeRemove_ = screen_;
  screen_ = Screen::kRemove;
  removePhase_ = RemovePhase::kMeasuring;
  removeReason_.clear();
  plan_ = RemovalPlan();
  msg_.clear();
  fx_.measureRemoval(st_);
}

void Flow::removalMeasured(RemovalPlan plan) {
  if (screen_ != Screen::kRemove || removePhase_ != RemovePhase::kMeasuring) return;
  plan_ = std::move(plan);
  removePhase_ = RemovePhase::kConfirm;
}

void Flow::remove() {
  if (screen_ != Screen::kRemove || removePhase_ != RemovePhase::kConfirm || !plan_.any() || building_) return;
  removePhase_ = RemovePhase::kRemoving;
  removing_ = true;
  removeReason_.clear();
  fx_.startRemoval(st_);
}

void Flow::keep() {
  if (screen_ != Screen::kRemove || removing_) return;
  // A build the removal took away half-way has no done screen left.
  screen_ = beforeRemove_ == Screen::kDone && launchers_.empty() ? Screen::kStart : beforeRemove_;
}

void Flow::removalEnded(RemovalResult r) {
  removing_ = false;
  if (r.began) {
    st_.built.clear();
    st_.shortcuts = r.shortcutsLeft;
    fx_.saveState(toSave());
  }
  launchers_ = fx_.findLaunchers(st_.root).files;
  if (!r.error) {
    screen_ = Screen::kStart;
    msg_ = removedMessage(r.freed);
    return;
  }
  // What is left, measured anew, under the reason it stopped.
  removeReason_ = r.error.text();
  removePhase_ = RemovePhase::kMeasuring;
  fx_.measureRemoval(st_);
}

ui::RemoveView Flow::removeView(const Snapshot& s) const {
  ui::RemoveView v;
  v.phase = removePhase_;
  v.reason = removeReason_.empty() ? plan_.refused : removeReason_;
  if (removePhase_ == RemovePhase::kRemoving) {
    v.done = s.toRemove ? double(s.removed) / double(s.toRemove) : 0;
    v.progress = base::strf("%s of %s", downloads::sizeText(s.removed).c_str(), downloads::sizeText(s.toRemove).c_str());
    return v;
  }
  v.stays.push_back("Your game folder is not touched.");
  if (removePhase_ == RemovePhase::kMeasuring) return v;
  if (!plan_.gameKept.empty()) v.stays.push_back(plan_.gameKept);
  for (const RemovalItem& i : plan_.items) {
    if (!i.kept.empty()) {
      v.stays.push_back(i.kept);
      continue;
    }
    v.rows.push_back({label(i.kind), i.path, i.kind == RemovalKind::kEntry ? "" : downloads::sizeText(i.bytes)});
  }
  v.canRemove = plan_.any() && !building_;
  return v;
}

}  // namespace recomp::app
