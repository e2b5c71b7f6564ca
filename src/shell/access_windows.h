// SPDX-License-Identifier: MIT
// The Win32 shell's accessibility: Microsoft Active Accessibility, which
// every Windows screen reader reads directly or through the system's bridge
// to UI Automation. The window answers WM_GETOBJECT for its client area
// with an IAccessible whose children are the elements of the last drawn
// frame's description (ui/access.h), and raises WinEvents as frames follow
// each other (shell/access.h). COM's calls arrive on the UI thread, through
// the window's message loop: the thread is a single-threaded apartment.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/access.h"
#include "ui/access.h"
#include "ui/input.h"

namespace recomp::shell {

struct MsaaTree;

class MsaaBridge {
 public:
  using Clock = AccessNotifier::Clock;

  // title is the window's accessible name. A button pressed through the
  // interface lands in in.presses, and wake asks for the next tick soon.
  MsaaBridge(HWND hwnd, const std::string& title, ui::Input& in, std::function<void()> wake);
  // Before the window goes: every object handed out answers
  // CO_E_OBJNOTCONNECTED from then on.
  ~MsaaBridge();
  MsaaBridge(const MsaaBridge&) = delete;
  MsaaBridge& operator=(const MsaaBridge&) = delete;

  // WM_GETOBJECT: the answer for the client area; nullopt for the objects
  // the system answers (the window, its frame, UI Automation's root).
  std::optional<LRESULT> getObject(WPARAM wp, LPARAM lp);
  // A newly drawn frame at scale k (device pixels per logical pixel).
  void frame(const ui::Description& d, double k, Clock::time_point now);
  // Each tick: the name and value events that were held back.
  void tick(Clock::time_point now);

 private:
  void raise(const std::vector<AccessEvent>& events);

  std::shared_ptr<MsaaTree> tree_;
};

}  // namespace recomp::shell
