// SPDX-License-Identifier: MIT
// The desk on Windows (shell/desk.h): the progress on the window's taskbar
// button (ITaskbarList3, once the taskbar has said that the button exists),
// its flash and a notification (Shell_NotifyIconW with NIF_INFO, which
// Windows 10 and 11 show as a notification; the icon goes again once it is
// clicked, dismissed or the window comes forward), and, while a build
// runs, the computer kept awake (SetThreadExecutionState on the UI thread)
// and the session's end held up with a reason (ShutdownBlockReasonCreate).
// Every system call goes through WinCalls, which the tests record.
#pragma once
#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <shobjidl.h>

#include <memory>
#include <optional>

#include "shell/desk.h"

namespace recomp::shell {

class WinCalls {
 public:
  virtual ~WinCalls() = default;
  // Makes the taskbar's object for the window's button; false when there
  // is none. The progress calls go to the last one made.
  virtual bool makeTaskbar() = 0;
  virtual HRESULT progressState(HWND w, TBPFLAG state) = 0;
  virtual HRESULT progressValue(HWND w, ULONGLONG done, ULONGLONG total) = 0;
  virtual BOOL flash(const FLASHWINFO& f) = 0;
  virtual BOOL notifyIcon(DWORD message, const NOTIFYICONDATAW& d) = 0;
  virtual EXECUTION_STATE executionState(EXECUTION_STATE s) = 0;
  virtual BOOL blockShutdown(HWND w, const wchar_t* reason) = 0;
  virtual BOOL unblockShutdown(HWND w) = 0;
  // Restores the window if it is minimized and brings it to the foreground.
  virtual void forward(HWND w) = 0;
};

// The system's own calls. UI thread: the taskbar's object lives in its
// apartment.
std::unique_ptr<WinCalls> systemCalls();

class WinDesk final : public Desk {
 public:
  static constexpr UINT kIconMessage = WM_APP + 1;  // the notification icon's callback
  static constexpr UINT kIconId = 1;

  // icon: the notification's (the program's own).
  WinDesk(HWND hwnd, WinCalls& calls, HICON icon);
  // Clears the button's progress, removes the icon and lets go of what a
  // build held.
  ~WinDesk() override;
  WinDesk(const WinDesk&) = delete;
  WinDesk& operator=(const WinDesk&) = delete;

  // The window's messages that concern the desk (the taskbar's word that
  // the button exists, the notification icon's); nullopt for the others.
  std::optional<LRESULT> message(UINT msg, WPARAM wp, LPARAM lp);
  // A build runs: the shell answers WM_QUERYENDSESSION with "not now".
  bool holding() const { return holding_; }

  void bar(ui::Outside::Bar kind, double share) override;
  void tell(const ui::Outside& o) override;
  void front() override { removeIcon(); }
  void hold(const ui::Outside& o) override;
  void release() override;
  void tick(Clock::time_point) override {}

 private:
  void showBar();
  void removeIcon();

  const HWND hwnd_;
  WinCalls& calls_;
  const HICON icon_;
  const UINT buttonMade_;  // "TaskbarButtonCreated", as the taskbar sends it
  bool taskbar_ = false;   // the button exists and its object was made
  ui::Outside::Bar kind_ = ui::Outside::Bar::kNone;
  double share_ = 0;
  bool iconShown_ = false;
  bool holding_ = false;
};

}  // namespace recomp::shell
