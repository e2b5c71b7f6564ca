// SPDX-License-Identifier: MIT
// The Win32 shell: one fixed-size window whose client area is the frame,
// input gathered from the window's messages, ticks paced by the Pacer, the
// rows of a frame that changed shown with StretchDIBits, and the frame's
// description offered to screen readers (access_windows.h).
#include <windows.h>
// after windows.h
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "base/syserror.h"
#include "base/win.h"
#include "shell/access_windows.h"
#include "shell/desk_windows.h"
#include "shell/keys.h"
#include "shell/loop.h"
#include "shell/shell.h"
#include "ui/raster.h"

namespace recomp::shell {

using base::sysError;
using base::widen;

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
      // The process ends when this returns: give update time to kill a setup.
      InterlockedExchange(&closeSignal, 1);
      if (loopEnded) WaitForSingleObject(loopEnded, 4000);
      return TRUE;
    default:
      return FALSE;
  }
}

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = 0;
constexpr UINT kMoveTimer = 1;     // ticks while a modal move loop runs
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

  Ticker ticker;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  bool pressed = false;       // the left button is down
  bool downThisTick = false;  // it went down since the last tick
  double cursorX = kOutside, cursorY = kOutside;
  bool tracking = false;  // a WM_MOUSELEAVE is asked for
  bool inSizeMove = false;  // a modal move loop runs: ticks come from a timer
  bool input = false;       // input arrived since the last tick
  bool ended = false;       // update ended the loop
  std::unique_ptr<MsaaBridge> access;  // from the window's creation until just before it goes
  std::unique_ptr<WinCalls> calls = systemCalls();
  std::unique_ptr<WinDesk> desk;  // the same: the taskbar, notifications, power
  std::unique_ptr<DeskNotifier> deskNotifier;

  explicit Shell(ui::FrameCallbacks& app) : a(app), in(app.input()), ticker(app, Pacer::Clock::now()) {}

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

  // The client area at a DPI, as layout sizes the frame.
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

  // Rows [y0, y1) of the frame into the client area. While the client area
  // lags a DPI change, the whole frame is stretched to fit.
  void present(HDC dc, int y0, int y1) {
    const Image& img = ticker.frame();
    if (img.w <= 0 || img.h <= 0) return;
    RECT c;
    GetClientRect(hwnd, &c);
    const int cw = c.right - c.left, ch = c.bottom - c.top;
    const bool exact = cw == img.w && ch == img.h;
    if (!exact) y0 = 0, y1 = img.h;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = img.w;
    bmi.bmiHeader.biHeight = -(y1 - y0);  // top-down rows: the band is a picture of its own
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;  // 0xAARRGGBB words are B, G, R, A bytes
    bmi.bmiHeader.biCompression = BI_RGB;
    const uint32_t* band = img.px.data() + size_t(y0) * size_t(img.w);
    StretchDIBits(dc, 0, exact ? y0 : 0, cw, exact ? y1 - y0 : ch, 0, 0, img.w, y1 - y0, band, &bmi, DIB_RGB_COLORS,
                  SRCCOPY);
    ticker.shown({y0, y1});
  }

  // The rows of a new frame that differ from the one on screen.
  void showChanges() {
    const std::optional<std::pair<int, int>> rows = ticker.rowsToShow(false);
    if (!rows) return;
    if (HDC dc = GetDC(hwnd)) {
      present(dc, rows->first, rows->second);
      ReleaseDC(hwnd, dc);
    }
  }

  void gatherInput() {
    if (closeSignal) in.closed = true;
    ticker.button(downThisTick, pressed);
    downThisTick = false;
    input = false;
    in.cursorX = cursorX;
    in.cursorY = cursorY;
    in.scale = scale();
  }

  // One tick: input, the tick (shell/loop.h), show. False once update
  // ended the loop.
  bool tick() {
    if (ended) return false;
    gatherInput();
    if (!ticker.tick()) {
      ended = true;
      return false;
    }
    if (ticker.handChanged() && cursorX != kOutside) SetCursor(ticker.hand() ? hand : arrow);
    showChanges();
    const auto now = Pacer::Clock::now();
    if (access) {
      if (ticker.drew()) access->frame(a.description(), scale(), now);
      access->tick(now);
    }
    if (deskNotifier) deskNotifier->update(a.outside(), GetForegroundWindow() == hwnd, now);
    ticker.paced(now);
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

  // Mouse and keyboard; nullopt for other messages.
  std::optional<LRESULT> inputMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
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
      case WM_KEYDOWN:
        if (std::optional<ui::Key> k = keyOf(int64_t(wp), GetKeyState(VK_SHIFT) & 0x8000, lp & (LPARAM(1) << 30)))
          in.keys.push_back(*k);
        return 0;
      case WM_MOUSEWHEEL: {  // to the window with the focus, at the cursor's place on the screen
        POINT p{short(LOWORD(lp)), short(HIWORD(lp))};
        RECT c;
        if (ScreenToClient(hwnd, &p) && GetClientRect(hwnd, &c) && PtInRect(&c, p)) moveCursor(MAKELPARAM(p.x, p.y));
        in.wheel += wheelNotches(GET_WHEEL_DELTA_WPARAM(wp));
        return 0;
      }
    }
    return std::nullopt;
  }

  // The window's own messages: closing, the DPI, moving, painting.
  LRESULT message(UINT msg, WPARAM wp, LPARAM lp) {
    if (std::optional<LRESULT> r = inputMessage(msg, wp, lp)) {
      input = true;
      return *r;
    }
    if (desk) {
      if (std::optional<LRESULT> r = desk->message(msg, wp, lp)) return *r;
    }
    switch (msg) {
      case WM_CLOSE:  // the close button, Alt+F4, taskkill: the flow decides
        in.closeAsked = true;
        input = true;
        return 0;
      case WM_QUERYENDSESSION:  // not while a build runs, unless critical: the shut-down screen names it
        return desk && desk->holding() && !(lp & ENDSESSION_CRITICAL) ? FALSE : TRUE;
      case WM_ENDSESSION:  // ending anyway: the build is cancelled before this returns
        if (wp) in.ending = true, tick();
        return 0;
      case WM_SETCURSOR:
        if (LOWORD(lp) != HTCLIENT) break;
        SetCursor(ticker.hand() ? hand : arrow);
        return TRUE;
      case WM_GETDPISCALEDSIZE:  // ask for exactly the client area the new scale needs
        *reinterpret_cast<SIZE*>(lp) = windowSize(UINT(wp));
        return TRUE;
      case WM_DPICHANGED: {
        dpi = LOWORD(wp);
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        input = true;
        return 0;
      }
      case WM_ENTERSIZEMOVE:  // moving the window runs a modal loop of its own; keep ticking
        inSizeMove = true;
        SetTimer(hwnd, kMoveTimer, UINT(std::chrono::duration_cast<std::chrono::milliseconds>(Pacer::kTick).count()),
                 nullptr);
        return 0;
      case WM_EXITSIZEMOVE:
        inSizeMove = false;
        KillTimer(hwnd, kMoveTimer);
        return 0;
      case WM_TIMER:
        if (wp == kMoveTimer && inSizeMove) tick();
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(hwnd, &ps)) {
          present(dc, 0, ticker.frame().h);
          EndPaint(hwnd, &ps);
        }
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;  // every pixel is painted by the frame
      case WM_GETOBJECT:  // a screen reader asks for the client area's IAccessible
        if (access) {
          if (std::optional<LRESULT> r = access->getObject(wp, lp)) return *r;
        }
        break;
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

// A waitable timer for the tick schedule; high resolution where the system has it.
HANDLE makeTimer() {
  constexpr DWORD kHighResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, Windows 10 1803
  HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
  return t ? t : CreateWaitableTimerW(nullptr, FALSE, nullptr);
}

// The window, its client area sized for the monitor it landed on and
// centred in that monitor's work area, shown.
Error openWindow(Shell& s, const std::string& title) {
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
  // The executable's icon (its resources): title bar, task bar and Alt+Tab.
  // A program without one (a test's) gets the system's.
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
  wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.lpszClassName = L"recomp-installer";
  if (!RegisterClassExW(&wc)) return sysError("RegisterClassEx");
  std::wstring wtitle = widen(title);
  if (!CreateWindowExW(kExStyle, wc.lpszClassName, wtitle.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                       kLogicalWidth, kLogicalHeight, nullptr, nullptr, inst, &s))
    return sysError("CreateWindowEx");
  // A press through a screen reader is input: a still window ticks at once.
  s.access = std::make_unique<MsaaBridge>(s.hwnd, title, s.in, [&s] { s.input = true; });
  s.desk = std::make_unique<WinDesk>(s.hwnd, *s.calls, wc.hIcon ? wc.hIcon : LoadIconW(nullptr, IDI_APPLICATION));
  s.deskNotifier = std::make_unique<DeskNotifier>(*s.desk);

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
  return {};
}

// Handles the messages that are waiting.
void pump(Shell& s) {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) s.in.closed = true, s.input = true;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Handles messages until the next tick is due (or a tick inside a modal
// move loop ended the loop).
void waitForTick(Shell& s, HANDLE timer) {
  for (;;) {
    const auto left = s.ticker.pacer().due(s.input) - Pacer::Clock::now();
    if (left <= Pacer::Clock::duration::zero()) return;
    LARGE_INTEGER due;
    due.QuadPart = -std::max<LONGLONG>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() / 100);
    SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);  // relative, 100 ns units
    DWORD r = MsgWaitForMultipleObjectsEx(1, &timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) continue;  // check the time again: the timer may be coarse
    if (r != WAIT_OBJECT_0 + 1) return;  // a failed wait: tick now rather than stall
    pump(s);
    if (s.ended) return;
  }
}

}  // namespace

void watchCloseSignals() {
  if (!loopEnded) loopEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleCtrl, TRUE);
}

namespace {

// The UI thread is a single-threaded apartment while the window lives: the
// screen readers' COM calls arrive through its message loop, between ticks.
class Apartment {
 public:
  Apartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~Apartment() {
    if (ok_) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

 private:
  const bool ok_;
};

// Lets the objects that readers hold go quiet and the desk let go of what
// it holds, then the window go.
void closeWindow(Shell& s) {
  s.access.reset();
  s.deskNotifier.reset();
  s.desk.reset();
  DestroyWindow(s.hwnd);
}

}  // namespace

Error runFrameLoop(ui::FrameCallbacks& a, const std::string& title) {
  Apartment apartment;
  Shell s(a);
  if (Error e = openWindow(s, title)) return e;
  HANDLE timer = makeTimer();
  if (!timer) {
    Error e = sysError("CreateWaitableTimer");
    closeWindow(s);
    return e;
  }
  for (;;) {
    pump(s);
    if (!s.tick()) break;
    waitForTick(s, timer);
    if (s.ended) break;
  }
  CloseHandle(timer);
  closeWindow(s);
  if (loopEnded) SetEvent(loopEnded);
  return {};
}

}  // namespace recomp::shell
