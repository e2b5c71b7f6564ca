// SPDX-License-Identifier: MIT
// The bridge: the client area's object handed out for WM_GETOBJECT, and the
// events that frames call for raised as WinEvents.
#include "shell/access_windows.h"

#include <utility>
#include <vector>

#include "base/win.h"
#include "shell/msaa_windows.h"

namespace recomp::shell {

MsaaBridge::MsaaBridge(HWND hwnd, const std::string& title, ui::Input& in, std::function<void()> wake)
    : tree_(std::make_shared<MsaaTree>()) {
  tree_->hwnd = hwnd;
  tree_->title = base::widen(title);
  tree_->in = &in;
  tree_->wake = std::move(wake);
}

MsaaBridge::~MsaaBridge() {
  tree_->hwnd = nullptr;
  tree_->in = nullptr;
  tree_->wake = nullptr;
  tree_->forgetNodes();
  if (tree_->root) {
    tree_->root->Release();
    tree_->root = nullptr;
  }
}

std::optional<LRESULT> MsaaBridge::getObject(WPARAM wp, LPARAM lp) {
  if (DWORD(lp) != DWORD(OBJID_CLIENT)) return std::nullopt;
  IDispatch* root = nodeFor(tree_, kClient);
  const LRESULT r = LresultFromObject(__uuidof(IAccessible), wp, root);
  root->Release();
  return r;
}

void MsaaBridge::frame(const ui::Description& d, double k, Clock::time_point now) {
  tree_->k = k;
  const uint64_t generation = tree_->notifier.generation();
  const std::vector<AccessEvent> events = tree_->notifier.frame(d, now);
  if (tree_->notifier.generation() != generation) tree_->forgetNodes();
  raise(events);
}

void MsaaBridge::tick(Clock::time_point now) { raise(tree_->notifier.due(now)); }

// In-context hooks run inside NotifyWinEvent and may call back at once:
// the tree is up to date before the first event is raised.
void MsaaBridge::raise(const std::vector<AccessEvent>& events) {
  HWND hwnd = tree_->hwnd;
  const uint64_t generation = tree_->notifier.generation();
  for (const AccessEvent& e : events) {
    const LONG id = eventId(generation, e.element);
    if (e.element >= (1u << kIndexBits) - 1 && e.change != AccessChange::kReorder) continue;
    switch (e.change) {
      case AccessChange::kReorder: NotifyWinEvent(EVENT_OBJECT_REORDER, hwnd, OBJID_CLIENT, CHILDID_SELF); break;
      case AccessChange::kFocus:
        // Only the window with the keyboard focus may say where it is.
        if (GetFocus() == hwnd) NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd, OBJID_CLIENT, id);
        break;
      case AccessChange::kState: NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd, OBJID_CLIENT, id); break;
      case AccessChange::kName: NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, id); break;
      case AccessChange::kValue: NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd, OBJID_CLIENT, id); break;
      case AccessChange::kAlert: NotifyWinEvent(EVENT_SYSTEM_ALERT, hwnd, OBJID_CLIENT, id); break;
    }
  }
}

}  // namespace recomp::shell
