// SPDX-License-Identifier: MIT
// The Windows desk's system calls, recorded through its seam with their
// arguments: the taskbar's progress once the button exists, the flash and
// the notification icon (and its removal), the execution state and the
// shut-down's reason while a build runs, all let go when the window goes.
// Then the same calls made for real on a window of the test's own; what
// the system (under Wine, what Wine) makes of each is printed.
#include "shell/desk_windows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/win.h"
#include "support/testutil.h"

namespace recomp::shell {
namespace {

using Bar = ui::Outside::Bar;
using Calls = std::vector<std::string>;
using base::strf;

const HWND kWindow = reinterpret_cast<HWND>(0x1234);

std::string iconCall(DWORD message, const NOTIFYICONDATAW& d) {
  static const char* const names[] = {"add", "modify", "delete", "focus", "version"};
  std::string s = std::string("icon ") + (message < 5 ? names[message] : "?") + strf(" id %u", unsigned(d.uID));
  if (message == NIM_SETVERSION) return s + strf(" %u", unsigned(d.uVersion));
  if (message == NIM_DELETE) return s;
  return s + strf(" flags %#x message %#x", unsigned(d.uFlags), unsigned(d.uCallbackMessage)) + " tip \"" + base::narrow(d.szTip) +
         "\" info \"" + base::narrow(d.szInfoTitle) + ": " + base::narrow(d.szInfo) + strf("\" %#lx", (unsigned long)d.dwInfoFlags);
}

// Every call written down; each answers as the system would when it works.
class Recorder final : public WinCalls {
 public:
  Calls calls;
  bool makeTaskbar() override {
    calls.push_back("make taskbar");
    return true;
  }
  HRESULT progressState(HWND w, TBPFLAG s) override {
    calls.push_back(strf("state %p %#x", (void*)w, unsigned(s)));
    return S_OK;
  }
  HRESULT progressValue(HWND w, ULONGLONG done, ULONGLONG total) override {
    calls.push_back(strf("value %p %llu/%llu", (void*)w, (unsigned long long)done, (unsigned long long)total));
    return S_OK;
  }
  BOOL flash(const FLASHWINFO& f) override {
    calls.push_back(strf("flash %p %#lx count %u timeout %lu", (void*)f.hwnd, (unsigned long)f.dwFlags, unsigned(f.uCount), (unsigned long)f.dwTimeout));
    return TRUE;
  }
  BOOL notifyIcon(DWORD message, const NOTIFYICONDATAW& d) override {
    calls.push_back(iconCall(message, d));
    return TRUE;
  }
  EXECUTION_STATE executionState(EXECUTION_STATE s) override {
    calls.push_back(strf("execution state %#lx", (unsigned long)s));
    return ES_CONTINUOUS;
  }
  BOOL blockShutdown(HWND w, const wchar_t* reason) override {
    calls.push_back(strf("block shut-down %p ", (void*)w) + base::narrow(reason));
    return TRUE;
  }
  BOOL unblockShutdown(HWND w) override {
    calls.push_back(strf("unblock shut-down %p", (void*)w));
    return TRUE;
  }
  void forward(HWND w) override { calls.push_back(strf("forward %p", (void*)w)); }
};

ui::Outside building() {
  ui::Outside o;
  o.building = true;
  o.shutdownReason = "A build of Skarncliff is running";
  o.title = "Skarncliff recomp installer";
  return o;
}

const std::string w = strf("%p", (void*)kWindow);
const UINT kButtonMade = RegisterWindowMessageW(L"TaskbarButtonCreated");

TEST(WinDesk, TheTaskbarsProgressOnceTheButtonExists) {
  Recorder r;
  {
    WinDesk desk(kWindow, r, nullptr);
    desk.bar(Bar::kShare, 0.25);
    EXPECT_EQ(r.calls, Calls{}) << "no button yet";
    EXPECT_EQ(desk.message(kButtonMade, 0, 0), std::optional<LRESULT>(0));
    EXPECT_EQ(r.calls, (Calls{"make taskbar", "state " + w + " 0x2", "value " + w + " 250/1000"}));
    r.calls.clear();
    desk.bar(Bar::kBusy, 0);
    desk.bar(Bar::kFailed, 0);
    desk.bar(Bar::kNone, 0);
    desk.bar(Bar::kShare, 1.0 / 3);
    EXPECT_EQ(r.calls, (Calls{"state " + w + " 0x1", "state " + w + " 0x4", "value " + w + " 1000/1000",
                              "state " + w + " 0", "state " + w + " 0x2", "value " + w + " 333/1000"}));
    r.calls.clear();
    EXPECT_EQ(desk.message(kButtonMade, 0, 0), std::optional<LRESULT>(0)) << "the taskbar restarted";
    EXPECT_EQ(r.calls, (Calls{"make taskbar", "state " + w + " 0x2", "value " + w + " 333/1000"}));
    EXPECT_EQ(desk.message(WM_PAINT, 0, 0), std::nullopt);
    r.calls.clear();
  }
  EXPECT_EQ(r.calls, Calls{"state " + w + " 0"}) << "the window goes: the bar with it";
}

TEST(WinDesk, ABuildsEndFlashesAndNotifiesTheIconGoesAfterwards) {
  Recorder r;
  WinDesk desk(kWindow, r, nullptr);
  ui::Outside o = building();
  o.failed = true;
  o.text = "The build stopped: Missing tools";
  desk.tell(o);
  const std::string shown = strf(" id 1 flags 0x97 message %#x", WinDesk::kIconMessage) +
                            " tip \"Skarncliff recomp installer\" info \"Skarncliff recomp installer: "
                            "The build stopped: Missing tools\" 0x83";
  EXPECT_EQ(r.calls, (Calls{"flash " + w + " 0xe count 0 timeout 0", "icon add" + shown, "icon version id 1 4"}));
  struct Case {
    const char* name;
    LPARAM event;
    Calls calls;
  } cases[] = {
      {"the notification clicked", NIN_BALLOONUSERCLICK, {"forward " + w, "icon delete id 1"}},
      {"the icon clicked", NIN_SELECT, {"forward " + w, "icon delete id 1"}},
      {"the notification timed out", NIN_BALLOONTIMEOUT, {"icon delete id 1"}},
      {"the notification dismissed", NIN_BALLOONHIDE, {"icon delete id 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desk.tell(o);
    r.calls.clear();
    EXPECT_EQ(desk.message(WinDesk::kIconMessage, 0, MAKELPARAM(c.event, WinDesk::kIconId)), std::optional<LRESULT>(0));
    EXPECT_EQ(r.calls, c.calls);
  }
  desk.tell(o);
  r.calls.clear();
  desk.tell(o);  // a second end while the icon shows
  EXPECT_EQ(r.calls, (Calls{"flash " + w + " 0xe count 0 timeout 0", "icon modify" + shown}));
  r.calls.clear();
  desk.front();
  desk.front();
  EXPECT_EQ(r.calls, Calls{"icon delete id 1"}) << "the window came forward";
}

TEST(WinDesk, AwakeAndTheShutDownHeldWhileABuildRuns) {
  Recorder r;
  {
    WinDesk desk(kWindow, r, nullptr);
    EXPECT_FALSE(desk.holding());
    desk.hold(building());
    EXPECT_TRUE(desk.holding());
    EXPECT_EQ(r.calls, (Calls{"execution state 0x80000001", "block shut-down " + w + " A build of Skarncliff is running"}));
    r.calls.clear();
    desk.release();
    EXPECT_FALSE(desk.holding());
    EXPECT_EQ(r.calls, (Calls{"execution state 0x80000000", "unblock shut-down " + w}));
    desk.hold(building());
    ui::Outside o = building();
    o.text = "Skarncliff is built. Press Play to start it.";
    desk.tell(o);
    r.calls.clear();
  }
  EXPECT_EQ(r.calls, (Calls{"execution state 0x80000000", "unblock shut-down " + w, "icon delete id 1"}))
      << "closing during a build lets go of everything";
}

// The system's calls answer each call it logs, with what the system said.
class Answers final : public WinCalls {
 public:
  explicit Answers(WinCalls& real) : real_(real) {}
  Calls said;
  bool makeTaskbar() override { return note("ITaskbarList3", real_.makeTaskbar()); }
  HRESULT progressState(HWND h, TBPFLAG s) override { return hr("SetProgressState", real_.progressState(h, s)); }
  HRESULT progressValue(HWND h, ULONGLONG d, ULONGLONG t) override {
    return hr("SetProgressValue", real_.progressValue(h, d, t));
  }
  BOOL flash(const FLASHWINFO& f) override { return note("FlashWindowEx (was active)", real_.flash(f)); }
  BOOL notifyIcon(DWORD m, const NOTIFYICONDATAW& d) override {
    return note(strf("Shell_NotifyIconW %lu", (unsigned long)m), real_.notifyIcon(m, d));
  }
  EXECUTION_STATE executionState(EXECUTION_STATE s) override {
    const EXECUTION_STATE was = real_.executionState(s);
    said.push_back(strf("SetThreadExecutionState %#lx: %#lx", (unsigned long)s, (unsigned long)was));
    return was;
  }
  BOOL blockShutdown(HWND h, const wchar_t* r) override {
    return note("ShutdownBlockReasonCreate", real_.blockShutdown(h, r));
  }
  BOOL unblockShutdown(HWND h) override { return note("ShutdownBlockReasonDestroy", real_.unblockShutdown(h)); }
  void forward(HWND h) override { real_.forward(h); }

 private:
  template <class T>
  T note(const std::string& what, T ok) {
    said.push_back(what + ": " + (ok ? "yes" : strf("no (%lu)", (unsigned long)GetLastError())));
    return ok;
  }
  HRESULT hr(const std::string& what, HRESULT h) {
    said.push_back(what + strf(": %#lx", (unsigned long)h));
    return h;
  }
  WinCalls& real_;
};

TEST(WinDesk, TheSystemsOwnCalls) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"recomp-desk-test";
  RegisterClassExW(&wc);
  // A window on the desktop where there is one (under Wine: a display),
  // else one for messages only.
  bool topLevel = true;
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"desk test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, wc.hInstance, nullptr);
  if (!hwnd) {
    topLevel = false;
    hwnd = CreateWindowExW(0, wc.lpszClassName, L"desk test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                           nullptr);
  }
  ASSERT_TRUE(hwnd);
  std::unique_ptr<WinCalls> system = systemCalls();
  Answers answers(*system);
  {
    WinDesk desk(hwnd, answers, LoadIconW(nullptr, IDI_APPLICATION));
    desk.hold(building());
    desk.message(kButtonMade, 0, 0);  // as the taskbar sends it
    desk.bar(Bar::kShare, 0.5);
    desk.bar(Bar::kFailed, 0);
    ui::Outside o = building();
    o.text = "Skarncliff is built. Press Play to start it.";
    desk.tell(o);
    desk.release();
  }
  DestroyWindow(hwnd);
  if (SUCCEEDED(com)) CoUninitialize();
  std::string all;
  for (const std::string& s : answers.said) all += "  " + s + "\n";
  std::printf("%s, %s, the system's answers:\n%s", underWine() ? "Under Wine" : "On Windows",
              topLevel ? "a window on the desktop" : "a window for messages only", all.c_str());
  // What every system that runs the program does: the thread's state is
  // set (the call answers with the state before), and cleared again.
  EXPECT_TRUE(base::startsWith(answers.said.front(), "SetThreadExecutionState 0x80000001: 0x")) << all;
  EXPECT_NE(all.find("SetThreadExecutionState 0x80000000: 0x80000001"), std::string::npos) << all;
  if (!underWine() && topLevel) {
    for (const char* call : {"ITaskbarList3: yes", "ShutdownBlockReasonCreate: yes", "ShutdownBlockReasonDestroy: yes"})
      EXPECT_NE(all.find(call), std::string::npos) << call << "\n" << all;
  }
}

}  // namespace
}  // namespace recomp::shell
