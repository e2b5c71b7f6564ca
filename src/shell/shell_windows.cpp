// SPDX-License-Identifier: MIT
// The Win32 shell: one fixed-size window whose client area is the frame,
// 30 ticks per second, input gathered from the window's messages and the
// frame shown with StretchDIBits.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/win.h"
#include "shell/shell.h"
#include "ui/raster.h"

namespace recomp::shell {

using base::widen;
using base::winErrorText;

using ui::Image;
using ui::kLogicalHeight;
using ui::kLogicalWidth;

namespace {

volatile LONG closeSignal = 0;
HANDLE loopEnded = nullptr;  // set once the frame loop is over

BOOL WINAPI onConsoleCtrl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&closeSignal, 1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The process ends when this returns: give Update time to kill a setup.
      InterlockedExchange(&closeSignal, 1);
      if (loopEnded) WaitForSingleObject(loopEnded, 4000);
      return TRUE;
    default:
      return FALSE;
  }
}

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = 0;
constexpr LONGLONG kTicksPerSecond = 30;
constexpr double kOutside = -1e6;  // cursor position while it is outside the window

// Newer user32 functions, looked up at run time: the program still starts
// (and can say why a build cannot run) on releases that lack them.
template <class F>
F user32Proc(const char* name) {
  HMODULE u = GetModuleHandleW(L"user32.dll");
  return u ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(u, name))) : nullptr;
}
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using SetAwarenessFn = BOOL(WINAPI*)(HANDLE);

struct Shell {
  ui::FrameCallbacks& a;
  ui::Input& in;
  HWND hwnd = nullptr;
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  GetDpiForWindowFn dpiForWindow = user32Proc<GetDpiForWindowFn>("GetDpiForWindow");
  AdjustForDpiFn adjustForDpi = user32Proc<AdjustForDpiFn>("AdjustWindowRectExForDpi");

  Image img;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  bool pressed = false;       // the left button is down
  bool downThisTick = false;  // it went down since the last tick
  int64_t held = 0;
  double cursorX = kOutside, cursorY = kOutside;
  bool tracking = false;  // a WM_MOUSELEAVE is asked for
  bool showingHand = false;
  bool inSizeMove = false;  // a modal move loop runs: ticks come from a timer
  bool ended = false;       // Update ended the loop

  explicit Shell(ui::FrameCallbacks& app) : a(app), in(app.input()) {}

  UINT windowDpi() const {
    if (dpiForWindow) {
      if (UINT d = dpiForWindow(hwnd)) return d;
    }
    HDC dc = GetDC(hwnd);
    int d = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    if (dc) ReleaseDC(hwnd, dc);
    return d > 0 ? UINT(d) : USER_DEFAULT_SCREEN_DPI;
  }
  double scale() const { return double(dpi) / USER_DEFAULT_SCREEN_DPI; }

  // The client area at a DPI, as Layout sizes the frame.
  SIZE clientSize(UINT d) const {
    double k = double(d) / USER_DEFAULT_SCREEN_DPI;
    return {LONG(std::trunc(kLogicalWidth * k)), LONG(std::trunc(kLogicalHeight * k))};
  }
  // The outer size of a window with that client area at that DPI.
  SIZE windowSize(UINT d) const {
    SIZE c = clientSize(d);
    RECT r = {0, 0, c.cx, c.cy};
    if (!(adjustForDpi && adjustForDpi(&r, kStyle, FALSE, kExStyle, d))) AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
    return {r.right - r.left, r.bottom - r.top};
  }

  void present(HDC dc) {
    if (img.w <= 0 || img.h <= 0) return;
    RECT c;
    GetClientRect(hwnd, &c);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = img.w;
    bmi.bmiHeader.biHeight = -img.h;  // top-down rows
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;  // 0xAARRGGBB words are B, G, R, A bytes
    bmi.bmiHeader.biCompression = BI_RGB;
    // The client area may lag a DPI change by a frame: stretch to fit.
    StretchDIBits(dc, 0, 0, c.right - c.left, c.bottom - c.top, 0, 0, img.w, img.h, img.px.data(), &bmi,
                  DIB_RGB_COLORS, SRCCOPY);
  }

  // One tick: input, Layout, Update, Draw, show. False once Update ended the loop.
  bool tick() {
    if (ended) return false;
    if (closeSignal) in.closed = true;
    held = downThisTick ? 1 : (pressed ? held + 1 : 0);
    downThisTick = false;
    in.leftTicks = held;
    in.cursorX = cursorX;
    in.cursorY = cursorY;
    in.scale = scale();

    auto [devW, devH] = a.layout(kLogicalWidth, kLogicalHeight);
    if (!a.update()) {
      ended = true;
      return false;
    }
    if (a.pointer() != showingHand) {
      showingHand = a.pointer();
      if (cursorX != kOutside) SetCursor(showingHand ? hand : arrow);
    }
    if (img.w != devW || img.h != devH) img.resize(devW, devH);
    a.draw(img);
    if (HDC dc = GetDC(hwnd)) {
      present(dc);
      ReleaseDC(hwnd, dc);
    }
    return true;
  }

  void moveCursor(LPARAM lp) {
    cursorX = double(short(LOWORD(lp)));
    cursorY = double(short(HIWORD(lp)));
    if (!tracking) {
      TRACKMOUSEEVENT t = {sizeof t, TME_LEAVE, hwnd, 0};
      tracking = TrackMouseEvent(&t);
    }
  }

  LRESULT message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_CLOSE:  // the close button, Alt+F4, taskkill: Update decides
        in.closed = true;
        return 0;
      case WM_LBUTTONDOWN:
        moveCursor(lp);
        pressed = true;
        downThisTick = true;  // held tick 1 even if released before the tick
        SetCapture(hwnd);
        return 0;
      case WM_LBUTTONUP:
        moveCursor(lp);
        pressed = false;
        ReleaseCapture();
        return 0;
      case WM_CAPTURECHANGED:
        pressed = false;
        return 0;
      case WM_MOUSEMOVE:
        moveCursor(lp);
        return 0;
      case WM_MOUSELEAVE:
        tracking = false;
        if (!pressed) cursorX = cursorY = kOutside;
        return 0;
      case WM_SETCURSOR:
        if (LOWORD(lp) == HTCLIENT) {
          SetCursor(showingHand ? hand : arrow);
          return TRUE;
        }
        break;
      case WM_GETDPISCALEDSIZE: {
        // Ask for exactly the client area the new scale needs.
        SIZE s = windowSize(UINT(wp));
        *reinterpret_cast<SIZE*>(lp) = s;
        return TRUE;
      }
      case WM_DPICHANGED: {
        dpi = LOWORD(wp);
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_ENTERSIZEMOVE:
        // Moving the window runs a modal loop of its own; keep ticking.
        inSizeMove = true;
        SetTimer(hwnd, 1, 1000 / kTicksPerSecond, nullptr);
        return 0;
      case WM_EXITSIZEMOVE:
        inSizeMove = false;
        KillTimer(hwnd, 1);
        return 0;
      case WM_TIMER:
        if (wp == 1 && inSizeMove) tick();
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(hwnd, &ps)) {
          present(dc);
          EndPaint(hwnd, &ps);
        }
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;  // every pixel is painted by the frame
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
};

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* s = static_cast<Shell*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    s->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
  }
  auto* s = reinterpret_cast<Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return s ? s->message(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

Error lastError(const char* what) { return Error::of(std::string(what) + ": " + winErrorText(GetLastError())); }

// A waitable timer for the tick schedule; high resolution where the system has it.
HANDLE makeTimer() {
  constexpr DWORD kHighResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, Windows 10 1803
  HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
  return t ? t : CreateWaitableTimerW(nullptr, FALSE, nullptr);
}

}  // namespace

void watchCloseSignals() {
  if (!loopEnded) loopEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleCtrl, TRUE);
}

Error runFrameLoop(ui::FrameCallbacks& a, const std::string& title) {
  // The manifest asks for per-monitor awareness (v2); this covers a copy
  // started without it. Where the system refuses, the manifest's answer stands.
  if (auto set = user32Proc<SetAwarenessFn>("SetProcessDpiAwarenessContext"))
    set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"recomp-installer";
  if (!RegisterClassExW(&wc)) return lastError("RegisterClassEx");

  Shell s(a);
  std::wstring wtitle = widen(title);
  if (!CreateWindowExW(kExStyle, wc.lpszClassName, wtitle.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, kLogicalWidth, kLogicalHeight,
                       nullptr, nullptr, inst, &s))
    return lastError("CreateWindowEx");

  // Size the client area for the monitor the window landed on, centred in
  // that monitor's work area.
  s.dpi = s.windowDpi();
  SIZE size = s.windowSize(s.dpi);
  MONITORINFO mi = {sizeof mi, {}, {}, 0};
  int x = 0, y = 0;
  if (GetMonitorInfoW(MonitorFromWindow(s.hwnd, MONITOR_DEFAULTTOPRIMARY), &mi)) {
    x = mi.rcWork.left + std::max(0L, (mi.rcWork.right - mi.rcWork.left - size.cx) / 2);
    y = mi.rcWork.top + std::max(0L, (mi.rcWork.bottom - mi.rcWork.top - size.cy) / 2);
  }
  SetWindowPos(s.hwnd, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  s.dpi = s.windowDpi();  // the move may have changed the monitor
  ShowWindow(s.hwnd, SW_SHOWDEFAULT);
  UpdateWindow(s.hwnd);

  HANDLE timer = makeTimer();
  if (!timer) {
    Error e = lastError("CreateWaitableTimer");
    DestroyWindow(s.hwnd);
    return e;
  }
  // Tick n is due at start + n/30 s: a schedule of absolute times does not drift.
  LARGE_INTEGER freq, now;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&now);
  LONGLONG start = now.QuadPart;
  LONGLONG n = 0;
  auto dueAt = [&](LONGLONG k) { return start + k * freq.QuadPart / kTicksPerSecond; };

  auto pump = [&] {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) s.in.closed = true;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  };
  for (;;) {
    pump();
    if (!s.tick()) break;

    n++;
    QueryPerformanceCounter(&now);
    if (now.QuadPart - dueAt(n) > 5 * freq.QuadPart / kTicksPerSecond) {
      // Far behind (a blocking action): start the schedule anew, no catching up.
      n = 0;
      start = now.QuadPart;
    }
    // Wait for the next tick, handling messages as they come.
    for (;;) {
      QueryPerformanceCounter(&now);
      LONGLONG left = dueAt(n) - now.QuadPart;
      if (left <= 0) break;
      LARGE_INTEGER due;
      due.QuadPart = -std::max<LONGLONG>(1, left * 10000000 / freq.QuadPart);  // relative, 100 ns units
      SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
      DWORD r = MsgWaitForMultipleObjectsEx(1, &timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (r == WAIT_OBJECT_0) continue;  // check the time again: the timer may be coarse
      if (r == WAIT_OBJECT_0 + 1) {
        pump();
        if (s.ended) break;  // ended by a tick inside a modal move loop
        continue;
      }
      break;  // a failed wait: tick now rather than stall
    }
    if (s.ended) break;
  }
  CloseHandle(timer);
  DestroyWindow(s.hwnd);
  if (loopEnded) SetEvent(loopEnded);
  return {};
}

}  // namespace recomp::shell
