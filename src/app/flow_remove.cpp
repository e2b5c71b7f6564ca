// SPDX-License-Identifier: MIT
// The flow of a removal: asked, measured, confirmed, carried out.
#include "app/flow.h"
#include "base/lang.h"
#include "base/numbers.h"

namespace recomp::app {

using base::tr;
using base::textId;
using ui::RemovePhase;
using ui::Screen;

namespace {

const char* label(RemovalKind kind) {
  switch (kind) {
    // TRANSLATORS: the removal's list, each row what it is, then where it is and its size.
    case RemovalKind::kBuildFolder: return textId("The build folder");
    case RemovalKind::kSources: return textId("A source folder");
    case RemovalKind::kLogs: return textId("Its build logs");
    case RemovalKind::kShortcut: return textId("A shortcut");
    case RemovalKind::kArchives: return textId("Its kept archives");
    // TRANSLATORS: Apps & features is the name of Windows' list of programs ("Apps" in Windows 11's settings).
    case RemovalKind::kEntry: return textId("Its entry in Apps & features");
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
    msg_ = removedMessage(r.freed).shown();
    return;
  }
  // What is left, measured anew, under the reason it stopped.
  removeReason_ = r.error.shown();
  removePhase_ = RemovePhase::kMeasuring;
  fx_.measureRemoval(st_);
}

ui::RemoveView Flow::removeView(const Snapshot& s) const {
  ui::RemoveView v;
  v.phase = removePhase_;
  v.reason = removeReason_.empty() ? plan_.refused.shown() : removeReason_;
  if (removePhase_ == RemovePhase::kRemoving) {
    v.done = s.toRemove ? double(s.removed) / double(s.toRemove) : 0;
    // TRANSLATORS: the removal's progress in sizes: "1.6 GB of 3.1 GB".
    v.progress = tr("{done} of {total}", {{"done", base::localSize(s.removed)}, {"total", base::localSize(s.toRemove)}});
    return v;
  }
  v.stays.push_back(std::string(tr("Your game folder is not touched.")));
  if (removePhase_ == RemovePhase::kMeasuring) return v;
  if (!plan_.gameKept.empty()) v.stays.push_back(plan_.gameKept);
  for (const RemovalItem& i : plan_.items) {
    if (!i.kept.empty()) {
      v.stays.push_back(i.kept);
      continue;
    }
    v.rows.push_back({std::string(tr(label(i.kind))), i.path, i.kind == RemovalKind::kEntry ? "" : base::localSize(i.bytes)});
  }
  v.canRemove = plan_.any() && !building_;
  return v;
}

}  // namespace recomp::app
