// SPDX-License-Identifier: MIT
// A screen reader's view of the installer's window, for the program tests
// (building_test.py): it finds the window by its class, asks it for its
// client area's IAccessible from this other process, and
//   access_client tree [SECONDS]   prints the tree, one element a line:
//                                  role | name | value | states | x,y,w,h
//                                  (two spaces more in front of each level)
//   access_client press NAME       presses the first button named NAME
//   access_client alert SECONDS    hooks EVENT_SYSTEM_ALERT, prints "ready",
//                                  then the alert's role and name when the
//                                  window raises one
//   access_client endsession       ends the session for the window as a
//                                  critical shut-down does (which no window
//                                  may refuse): WM_QUERYENDSESSION, then
//                                  WM_ENDSESSION, which returns once the
//                                  window is done; prints both answers
// Texts are printed as UTF-8; line breaks in values as "\n". Exit status 0
// when it did what it was asked, 1 otherwise.
#include <windows.h>
// after windows.h
#include <oleacc.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* w, int n = -1) {
  if (!w) return "";
  const int len = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(len > 0 ? len : 0), '\0');
  if (len > 0) WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), len, nullptr, nullptr);
  if (n < 0 && !s.empty()) s.pop_back();  // the terminating zero
  return s;
}

VARIANT self() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = CHILDID_SELF;
  return v;
}

std::string text(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*), IAccessible* a) {
  BSTR b = nullptr;
  if ((a->*get)(self(), &b) != S_OK || !b) return "";
  std::string s = utf8(b, int(SysStringLen(b)));
  SysFreeString(b);
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string roleName(LONG r) {
  switch (r) {
    case ROLE_SYSTEM_CLIENT: return "client";
    case ROLE_SYSTEM_GROUPING: return "grouping";
    case ROLE_SYSTEM_STATICTEXT: return "statictext";
    case ROLE_SYSTEM_PUSHBUTTON: return "pushbutton";
    case ROLE_SYSTEM_PROGRESSBAR: return "progressbar";
    case ROLE_SYSTEM_TEXT: return "text";
    case ROLE_SYSTEM_ALERT: return "alert";
    default: return "role" + std::to_string(r);
  }
}

LONG role(IAccessible* a) {
  VARIANT v;
  VariantInit(&v);
  if (a->get_accRole(self(), &v) != S_OK || v.vt != VT_I4) return -1;
  return v.lVal;
}

std::string states(IAccessible* a) {
  VARIANT v;
  VariantInit(&v);
  if (a->get_accState(self(), &v) != S_OK || v.vt != VT_I4) return "?";
  std::string s;
  const struct {
    LONG bit;
    const char* name;
  } names[] = {{STATE_SYSTEM_UNAVAILABLE, "unavailable"},
               {STATE_SYSTEM_FOCUSABLE, "focusable"},
               {STATE_SYSTEM_FOCUSED, "focused"},
               {STATE_SYSTEM_READONLY, "readonly"}};
  for (const auto& n : names) {
    if (v.lVal & n.bit) s += s.empty() ? n.name : std::string(" ") + n.name;
  }
  return s;
}

// The children of a, as objects (every child of the installer's is one).
std::vector<IAccessible*> children(IAccessible* a) {
  LONG n = 0;
  std::vector<IAccessible*> out;
  if (a->get_accChildCount(&n) != S_OK || n <= 0) return out;
  std::vector<VARIANT> kids(static_cast<size_t>(n));
  LONG got = 0;
  if (FAILED(AccessibleChildren(a, 0, n, kids.data(), &got))) return out;
  for (LONG i = 0; i < got; i++) {
    VARIANT& v = kids[size_t(i)];
    IAccessible* c = nullptr;
    if (v.vt == VT_DISPATCH && v.pdispVal) {
      v.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&c));
      v.pdispVal->Release();
    }
    if (c) out.push_back(c);
  }
  return out;
}

void print(IAccessible* a, int depth) {
  LONG x = 0, y = 0, w = 0, h = 0;
  a->accLocation(&x, &y, &w, &h, self());
  std::printf("%s%s | %s | %s | %s | %ld,%ld,%ld,%ld\n", std::string(size_t(depth) * 2, ' ').c_str(),
              roleName(role(a)).c_str(), text(&IAccessible::get_accName, a).c_str(),
              text(&IAccessible::get_accValue, a).c_str(), states(a).c_str(), long(x), long(y), long(w), long(h));
  for (IAccessible* c : children(a)) {
    print(c, depth + 1);
    c->Release();
  }
}

// The first button named name under a, with a reference; null if none.
IAccessible* findButton(IAccessible* a, const std::string& name) {
  IAccessible* found = nullptr;
  for (IAccessible* c : children(a)) {
    if (!found && role(c) == ROLE_SYSTEM_PUSHBUTTON && text(&IAccessible::get_accName, c) == name) {
      found = c;
      continue;
    }
    if (!found) found = findButton(c, name);
    c->Release();
  }
  return found;
}

HWND findWindow(double seconds) {
  const ULONGLONG end = GetTickCount64() + ULONGLONG(seconds * 1000);
  for (;;) {
    if (HWND w = FindWindowW(L"recomp-installer", nullptr)) return w;
    if (GetTickCount64() > end) return nullptr;
    Sleep(100);
  }
}

IAccessible* clientOf(HWND hwnd) {
  IAccessible* a = nullptr;
  const HRESULT h =
      AccessibleObjectFromWindow(hwnd, DWORD(OBJID_CLIENT), __uuidof(IAccessible), reinterpret_cast<void**>(&a));
  if (FAILED(h) || !a) {
    std::fprintf(stderr, "AccessibleObjectFromWindow: 0x%08lx\n", static_cast<unsigned long>(h));
    return nullptr;
  }
  return a;
}

void CALLBACK onAlert(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
  wchar_t cls[64] = {};
  if (event != EVENT_SYSTEM_ALERT || !hwnd || !GetClassNameW(hwnd, cls, 64) || std::wstring(cls) != L"recomp-installer")
    return;
  IAccessible* a = nullptr;
  VARIANT c;
  VariantInit(&c);
  if (FAILED(AccessibleObjectFromEvent(hwnd, DWORD(object), DWORD(child), &a, &c)) || !a) {
    std::printf("alert | (no object)\n");
  } else {
    VARIANT r;
    VariantInit(&r);
    BSTR name = nullptr;
    a->get_accRole(c, &r);
    a->get_accName(c, &name);
    std::printf("alert | %s | %s\n", roleName(r.vt == VT_I4 ? r.lVal : -1).c_str(),
                name ? utf8(name, int(SysStringLen(name))).c_str() : "");
    if (name) SysFreeString(name);
    a->Release();
  }
  std::fflush(stdout);
  PostQuitMessage(0);
}

int run(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring what = argv[1];
  if (what == L"alert" && argc >= 3) {
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_ALERT, nullptr, onAlert, 0, 0,
                                         WINEVENT_OUTOFCONTEXT);
    if (!hook) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    SetTimer(nullptr, 0, UINT(_wtof(argv[2]) * 1000), nullptr);
    MSG m;
    int status = 1;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      if (m.message == WM_TIMER) break;
      DispatchMessageW(&m);
    }
    if (m.message == WM_QUIT) status = 0;
    UnhookWinEvent(hook);
    return status;
  }
  HWND hwnd = findWindow(what == L"tree" && argc >= 3 ? _wtof(argv[2]) : 30);
  if (!hwnd) {
    std::fprintf(stderr, "no window of class recomp-installer\n");
    return 1;
  }
  if (what == L"endsession") {
    DWORD_PTR query = 0, end = 0;
    const LPARAM critical = ENDSESSION_CRITICAL;
    if (!SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, critical, SMTO_NORMAL, 30000, &query)) return 1;
    if (!SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, critical, SMTO_NORMAL, 30000, &end)) return 1;
    std::printf("queryendsession %d, endsession %d\n", int(query), int(end));
    return 0;
  }
  IAccessible* root = clientOf(hwnd);
  if (!root) return 1;
  int status = 1;
  if (what == L"tree") {
    print(root, 0);
    status = 0;
  } else if (what == L"press" && argc >= 3) {
    const std::string name = utf8(argv[2]);
    if (IAccessible* b = findButton(root, name)) {
      const HRESULT h = b->accDoDefaultAction(self());
      std::printf("pressed %s: 0x%08lx\n", name.c_str(), static_cast<unsigned long>(h));
      status = h == S_OK ? 0 : 1;
      b->Release();
    } else {
      std::fprintf(stderr, "no button named %s\n", name.c_str());
    }
  }
  root->Release();
  return status;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int status = run(argc, argv);
  std::fflush(stdout);
  CoUninitialize();
  LocalFree(argv);
  return status;
}
