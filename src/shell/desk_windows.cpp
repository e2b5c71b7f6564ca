// SPDX-License-Identifier: MIT
#include "shell/desk_windows.h"

#include <algorithm>
#include <cwchar>

#include "base/log.h"
#include "base/syserror.h"
#include "base/win.h"

namespace recomp::shell {

using Bar = ui::Outside::Bar;

namespace {

// Shows the program's state through the Windows shell: progress on the taskbar button, an icon
// with a notification, and requests against sleep and shut-down. WinDesk decides what to show and
// calls the system through WinCalls, which SystemCalls passes on to the real functions. The bar is
// remembered at all times but drawn only while a taskbar object exists, and that object is made
// when the window procedure passes TaskbarButtonCreated to message. The same method handles the
// icon's events, which remove the icon again.
constexpr ULONGLONG kTotal = 1000;  // the taskbar's value is given in thousandths

class SystemCalls final : public WinCalls {
 public:
  ~SystemCalls() override { drop(); }

  // Can be called repeatedly, as any earlier object is released first. COM must be initialised on
  // the calling thread, and an object whose HrInit fails isn't kept.
  bool makeTaskbar() override {
    drop();
    void* made = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(TaskbarList), nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskbarList3),
                                &made)))
      return false;
    list_ = static_cast<ITaskbarList3*>(made);
    if (FAILED(list_->HrInit())) {
      drop();
      return false;
    }
    return true;
  }
  HRESULT progressState(HWND w, TBPFLAG state) override { return list_ ? list_->SetProgressState(w, state) : E_FAIL; }
  HRESULT progressValue(HWND w, ULONGLONG done, ULONGLONG total) override {
    return list_ ? list_->SetProgressValue(w, done, total) : E_FAIL;
  }
  BOOL flash(const FLASHWINFO& f) override {
    // The Windows function takes a non-const pointer, hence the copy.
    FLASHWINFO copy = f;
    return FlashWindowEx(&copy);
  }
  BOOL notifyIcon(DWORD message, const NOTIFYICONDATAW& d) override {
    NOTIFYICONDATAW copy = d;
    return Shell_NotifyIconW(message, &copy);
  }
  EXECUTION_STATE executionState(EXECUTION_STATE s) override { return SetThreadExecutionState(s); }
  BOOL blockShutdown(HWND w, const wchar_t* reason) override { return ShutdownBlockReasonCreate(w, reason); }
  BOOL unblockShutdown(HWND w) override { return ShutdownBlockReasonDestroy(w); }
  void forward(HWND w) override {
    // SetForegroundWindow doesn't restore a minimised window, so that comes first.
    if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
    SetForegroundWindow(w);
  }

 private:
  void drop() {
    if (list_) list_->Release();
    list_ = nullptr;
  }
  ITaskbarList3* list_ = nullptr;
};

// Copies s into a fixed field, cut to fit with its terminator.
template <size_t N>
void copyInto(wchar_t (&field)[N], const std::string& s) {
  const std::wstring w = base::widen(s);
  // One place is kept for the terminator: with N = 4, "abcdef" becomes "abc".
  const size_t n = std::min(w.size(), N - 1);
  std::wmemcpy(field, w.data(), n);
  field[n] = 0;
}

}  // namespace

std::unique_ptr<WinCalls> systemCalls() { return std::make_unique<SystemCalls>(); }

WinDesk::WinDesk(HWND hwnd, WinCalls& calls, HICON icon)
    : hwnd_(hwnd), calls_(calls), icon_(icon), buttonMade_(RegisterWindowMessageW(L"TaskbarButtonCreated")) {}

WinDesk::~WinDesk() {
  // A build still running must not leave the sleep and shut-down requests behind.
  if (holding_) release();
  if (taskbar_ && kind_ != Bar::kNone) calls_.progressState(hwnd_, TBPF_NOPROGRESS);
  removeIcon();
}

std::optional<LRESULT> WinDesk::message(UINT msg, WPARAM, LPARAM lp) {
  // Registration gives 0 on failure, and 0 is also WM_NULL, so the value is tested before it is
  // compared.
  if (buttonMade_ && msg == buttonMade_) {
    // Again after the taskbar restarts: the old object is gone with it.
    taskbar_ = calls_.makeTaskbar();
    // Draws what bar stored before the button existed, or what the restarted taskbar has lost.
    showBar();
    return 0;
  }
  if (msg != kIconMessage) return std::nullopt;
  switch (LOWORD(lp)) {  // NOTIFYICON_VERSION_4: the event in the low word
    case NIN_BALLOONUSERCLICK:
    case NIN_SELECT:
    case NIN_KEYSELECT:
      calls_.forward(hwnd_);
      removeIcon();
      break;
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE: removeIcon(); break;
  }
  return 0;
}

void WinDesk::bar(Bar kind, double share) {
  kind_ = kind;
  share_ = share;
  showBar();
}

void WinDesk::showBar() {
  if (!taskbar_) return;
  switch (kind_) {
    case Bar::kNone: calls_.progressState(hwnd_, TBPF_NOPROGRESS); break;
    case Bar::kBusy: calls_.progressState(hwnd_, TBPF_INDETERMINATE); break;
    case Bar::kShare:
      calls_.progressState(hwnd_, TBPF_NORMAL);
      // Clamped, then rounded to the nearest thousandth: 0.4567 gives 456.7 + 0.5, cut to 457.
      calls_.progressValue(hwnd_, ULONGLONG(std::clamp(share_, 0.0, 1.0) * double(kTotal) + 0.5), kTotal);
      break;
    case Bar::kFailed:
      // Red across the whole button: a failure shows wherever it stopped.
      calls_.progressState(hwnd_, TBPF_ERROR);
      calls_.progressValue(hwnd_, kTotal, kTotal);
      break;
  }
}

void WinDesk::tell(const ui::Outside& o) {
  // FLASHW_TIMERNOFG keeps the button flashing until the window comes to the foreground, so no
  // count is needed.
  FLASHWINFO f = {sizeof f, hwnd_, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
  calls_.flash(f);
  NOTIFYICONDATAW d = {};
  d.cbSize = sizeof d;
  d.hWnd = hwnd_;
  d.uID = kIconId;
  // Under version 4 the standard tooltip is suppressed unless NIF_SHOWTIP asks for it.
  d.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_INFO | NIF_SHOWTIP;
  d.uCallbackMessage = kIconMessage;
  d.hIcon = icon_;
  copyInto(d.szTip, o.title);
  copyInto(d.szInfo, o.text);
  copyInto(d.szInfoTitle, o.title);
  d.dwInfoFlags = (o.failed ? NIIF_ERROR : NIIF_INFO) | NIIF_RESPECT_QUIET_TIME;
  if (iconShown_) {
    // Changing the icon fails if the shell no longer has it, for instance after a restart; it is
    // then removed and added afresh.
    if (calls_.notifyIcon(NIM_MODIFY, d)) return;
    removeIcon();
  }
  if (!calls_.notifyIcon(NIM_ADD, d)) {
    base::note("desktop: no notification: the notification area refused the icon");
    return;
  }
  iconShown_ = true;
  // Has to follow each NIM_ADD, since the version belongs to the icon. It puts the event in the
  // low word, where message looks.
  d.uVersion = NOTIFYICON_VERSION_4;
  calls_.notifyIcon(NIM_SETVERSION, d);
}

void WinDesk::removeIcon() {
  if (!iconShown_) return;
  iconShown_ = false;
  NOTIFYICONDATAW d = {};
  d.cbSize = sizeof d;
  d.hWnd = hwnd_;
  d.uID = kIconId;
  calls_.notifyIcon(NIM_DELETE, d);
}

void WinDesk::hold(const ui::Outside& o) {
  holding_ = true;
  // ES_CONTINUOUS makes the request last until the next such call from the same thread, so release
  // must run on the thread that called hold. The display may still turn off.
  if (!calls_.executionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED))
    base::note("sleep could not be held off while building: SetThreadExecutionState failed");
  const std::wstring reason = base::widen(o.shutdownReason);
  if (!calls_.blockShutdown(hwnd_, reason.c_str()))
    base::note("a shut-down will not name the build: " + base::sysError("ShutdownBlockReasonCreate").text());
}

void WinDesk::release() {
  holding_ = false;
  // ES_CONTINUOUS alone clears the earlier system request.
  calls_.executionState(ES_CONTINUOUS);
  calls_.unblockShutdown(hwnd_);
}

}  // namespace recomp::shell
