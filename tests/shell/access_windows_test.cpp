// SPDX-License-Identifier: MIT
// The window's IAccessible as a client in the same thread sees it: the
// elements with their roles, names, states and places, presses, the
// WinEvents, and objects that outlive their screen or their window.
#include "shell/access_windows.h"

#include <gtest/gtest.h>
#include <oleacc.h>

#include <string>
#include <vector>

#include "elements.h"

namespace recomp::shell {
namespace {

using namespace std::chrono_literals;
using Clock = MsaaBridge::Clock;
using ui::Description;
using ui::Element;
using ui::Role;

// A start screen in small: a card with a text and a button, a disabled
// button, a bar.
Description start() {
  Description d;
  // The trailing 1 is the index of the card in this same list, so the folder text and its button
  // become the card's children. The width of 300.5 is there to give a right edge that falls
  // between pixels.
  d.elements = {el(Role::kStaticText, "Dravenhold", {36, 20, 134, 38}),
                el(Role::kGrouping, "Your game", {36, 120, 828, 120}),
                el(Role::kStaticText, "C:\\Games\\Dravenhold", {56, 190, 300.5, 17}, 1),
                el(Role::kButton, "Choose folder\u2026", {674, 162, 170, 40}, 1),
                el(Role::kButton, "Build my recomp", {634, 478, 230, 54})};
  // Undoes what el() sets for a button: a disabled one can be neither focused nor pressed.
  d.elements[4].enabled = d.elements[4].focusable = false;
  d.elements[4].press.reset();
  return d;
}

// Differs from start() in its page as well as its elements, so passing it to the bridge after
// start() is a change of screen.
Description failure() {
  Description d;
  d.page = 3;
  d.elements = {el(Role::kStaticText, "The build stopped", {36, 120, 200, 33}),
                el(Role::kAlert, "Missing tools", {36, 160, 120, 22}),
                el(Role::kOutput, "", {36, 220, 828, 286})};
  d.elements[2].value = "line 1\nline 2";
  return d;
}

// Names the object itself rather than one of its children. It holds a plain number, so there is
// nothing to clear afterwards.
VARIANT self() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = CHILDID_SELF;
  return v;
}

// Failure, a missing name and an empty name come back alike as "", so a test that cares about the
// result code calls get_accName directly.
std::string name(IAccessible* a) {
  BSTR b = nullptr;
  if (a->get_accName(self(), &b) != S_OK || !b) return "";
  const std::wstring w(b, SysStringLen(b));
  SysFreeString(b);
  // The first conversion measures and the second fills. The lengths are passed explicitly, so no
  // terminator is counted or written into the string.
  std::string s(size_t(WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), int(s.size()), nullptr, nullptr);
  return s;
}

// Takes the getter as a member pointer so that role and state share one check. A failed call or
// another variant type gives -1.
LONG intOf(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*), IAccessible* a) {
  VARIANT v;
  VariantInit(&v);
  if ((a->*get)(self(), &v) != S_OK || v.vt != VT_I4) return -1;
  return v.lVal;
}

// Children are numbered from 1. The caller owns the returned reference and must release it; a
// failed lookup gives null.
IAccessible* child(IAccessible* parent, LONG i) {
  VARIANT v = self();
  v.lVal = i;
  IDispatch* d = nullptr;
  IAccessible* a = nullptr;
  if (parent->get_accChild(v, &d) == S_OK && d) {
    // QueryInterface adds a reference of its own, so the one on the IDispatch is dropped right
    // after.
    d->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&a));
    d->Release();
  }
  return a;
}

// Global because the hook's callback gets no pointer of the caller's. Clear it before the part of
// a test that counts events.
std::vector<std::pair<DWORD, LONG>> events;  // the WinEvents seen, with their child ids

// Events for other objects, such as the window itself, are left out, so the counts cover the
// client area alone.
void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND, LONG object, LONG child, DWORD, DWORD) {
  if (object == OBJID_CLIENT) events.push_back({event, child});
}

class Msaa : public ::testing::Test {
 protected:
  HWND hwnd = nullptr;
  ui::Input in;
  int wakes = 0;
  std::unique_ptr<MsaaBridge> bridge;
  IAccessible* root = nullptr;

  void SetUp() override {
    // S_FALSE, for a thread that had COM initialized already, passes too and needs the same
    // CoUninitialize in TearDown.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(SUCCEEDED(com)) << std::hex << com;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"msaa-test";
    RegisterClassW(&wc);
    // A message-only window: the tests run without a display. It still
    // has its place and size, which the locations are measured from.
    hwnd = CreateWindowExW(0, L"msaa-test", L"Dravenhold \u2014 recomp installer", WS_CHILD, 100, 50, 1350, 870,
                           HWND_MESSAGE, nullptr, wc.hInstance, this);
    ASSERT_TRUE(hwnd);
    // Messages sent while the window is being created arrive before this is set, which is why proc
    // checks the pointer for null.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    bridge = std::make_unique<MsaaBridge>(hwnd, "Dravenhold \u2014 recomp installer", in, [this] { wakes++; });
    bridge->frame(start(), 1.5, Clock::now());
    // Sends WM_GETOBJECT to the window, so root comes by the path a real client takes: through
    // proc and the bridge's getObject. The bridge must exist by now, or the system's default
    // object would answer instead.
    ASSERT_EQ(AccessibleObjectFromWindow(hwnd, DWORD(OBJID_CLIENT), __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&root)),
              S_OK);
  }
  void TearDown() override {
    // The order matters: references go before COM is shut down, and the window before its class,
    // since a class with a living window cannot be unregistered.
    if (root) root->Release();
    bridge.reset();
    if (hwnd) DestroyWindow(hwnd);
    UnregisterClassW(L"msaa-test", GetModuleHandleW(nullptr));
    CoUninitialize();
  }
  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* t = reinterpret_cast<Msaa*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    // After a test resets the bridge the window is still there, and its messages go to the default
    // handling.
    if (msg == WM_GETOBJECT && t && t->bridge) {
      // An empty result means the request was not for the bridge's object, and the default
      // procedure answers it.
      if (std::optional<LRESULT> r = t->bridge->getObject(wp, lp)) return *r;
    }
    return DefWindowProcW(h, msg, wp, lp);
  }
};

TEST_F(Msaa, TheClientAreaHoldsTheElements) {
  EXPECT_EQ(name(root), "Dravenhold \u2014 recomp installer");
  EXPECT_EQ(intOf(&IAccessible::get_accRole, root), ROLE_SYSTEM_CLIENT);
  LONG n = 0;
  ASSERT_EQ(root->get_accChildCount(&n), S_OK);
  EXPECT_EQ(n, 3) << "the title, the card, the build button; the card holds the rest";

  IAccessible* title = child(root, 1);
  IAccessible* card = child(root, 2);
  IAccessible* build = child(root, 3);
  ASSERT_TRUE(title && card && build);
  EXPECT_EQ(name(title), "Dravenhold");
  EXPECT_EQ(intOf(&IAccessible::get_accRole, title), ROLE_SYSTEM_STATICTEXT);
  // The whole state word is compared, so an extra bit such as focusable would fail here.
  EXPECT_EQ(intOf(&IAccessible::get_accState, title), STATE_SYSTEM_READONLY);
  EXPECT_EQ(name(card), "Your game");
  EXPECT_EQ(intOf(&IAccessible::get_accRole, card), ROLE_SYSTEM_GROUPING);
  EXPECT_EQ(name(build), "Build my recomp");
  EXPECT_EQ(intOf(&IAccessible::get_accRole, build), ROLE_SYSTEM_PUSHBUTTON);
  EXPECT_EQ(intOf(&IAccessible::get_accState, build), STATE_SYSTEM_UNAVAILABLE);

  ASSERT_EQ(card->get_accChildCount(&n), S_OK);
  ASSERT_EQ(n, 2);
  IAccessible* folder = child(card, 1);
  IAccessible* choose = child(card, 2);
  ASSERT_TRUE(folder && choose);
  EXPECT_EQ(name(folder), "C:\\Games\\Dravenhold");
  EXPECT_EQ(name(choose), "Choose folder\u2026");
  EXPECT_EQ(intOf(&IAccessible::get_accState, choose), STATE_SYSTEM_FOCUSABLE);
  IDispatch* up = nullptr;
  ASSERT_EQ(choose->get_accParent(&up), S_OK);
  // Going down to the button and up again must lead to the very same card, not to a second object
  // for it. The parent comes with its own reference.
  EXPECT_EQ(up, static_cast<IDispatch*>(card)) << "one object per element";
  up->Release();

  // Places in screen pixels at scale 1.5: the window at 100,50.
  LONG x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(root->accLocation(&x, &y, &w, &h, self()), S_OK);
  EXPECT_EQ(std::vector<LONG>({x, y, w, h}), std::vector<LONG>({100, 50, 1350, 870}));
  ASSERT_EQ(folder->accLocation(&x, &y, &w, &h, self()), S_OK);
  // Edges are rounded outward, not the sizes. Across, 56 * 1.5 = 84 and 356.5 * 1.5 = 534.75,
  // taken as 535; down, 285 and 310.5, taken as 311, which gives 26.
  EXPECT_EQ(std::vector<LONG>({x, y, w, h}), std::vector<LONG>({100 + 84, 50 + 285, 451, 26}));  // 84 to 534.75: 451
  VARIANT at;
  // Logical point (700, 170), at screen (1150, 305). It lies in the card and in the button, and
  // the root's hit test goes straight to the innermost element.
  ASSERT_EQ(root->accHitTest(100 + 700 * 3 / 2, 50 + 170 * 3 / 2, &at), S_OK);
  ASSERT_EQ(at.vt, VT_DISPATCH);
  EXPECT_EQ(at.pdispVal, static_cast<IDispatch*>(choose));
  // A hit given as an object carries a reference that the caller must release; a hit given as a
  // number does not.
  at.pdispVal->Release();
  // About (3, 333) in logical pixels, left of where the elements begin, so the client area itself
  // is hit.
  ASSERT_EQ(root->accHitTest(100 + 5, 50 + 500, &at), S_OK);
  EXPECT_EQ(at.vt, VT_I4);
  EXPECT_EQ(at.lVal, CHILDID_SELF);

  for (IAccessible* a : {title, card, build, folder, choose}) a->Release();
}

TEST_F(Msaa, TheDefaultActionPressesAsAClickDoes) {
  IAccessible* card = child(root, 2);
  IAccessible* choose = child(card, 2);
  IAccessible* build = child(root, 3);
  BSTR action = nullptr;
  ASSERT_EQ(choose->get_accDefaultAction(self(), &action), S_OK);
  EXPECT_EQ(std::wstring(action), L"Press");
  SysFreeString(action);
  EXPECT_EQ(choose->accDoDefaultAction(self()), S_OK);
  // The box is in logical pixels, 674 + 170 = 844 and 162 + 40 = 202, though the locations the
  // client sees are scaled by 1.5.
  EXPECT_EQ(in.presses, (std::vector<ui::IRect>{ui::IRect{674, 162, 844, 202}})) << "for the next tick";
  // The press waits in the input for a tick, and the wake callback given to the bridge runs once
  // along with it.
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(build->accDoDefaultAction(self()), E_FAIL) << "disabled";
  EXPECT_EQ(in.presses.size(), 1u);
  // Two kinds of refusal: the disabled button has an action that fails, while a card has no action
  // at all.
  EXPECT_EQ(card->accDoDefaultAction(self()), DISP_E_MEMBERNOTFOUND);
  for (IAccessible* a : {card, choose, build}) a->Release();
}

TEST_F(Msaa, ObjectsOfAnotherScreenOrAGoneWindowAnswerNotConnected) {
  IAccessible* title = child(root, 1);
  bridge->frame(failure(), 1.5, Clock::now());
  BSTR b = nullptr;
  // The object is still valid to call because the test holds a reference, but its element is gone.
  // The root goes on and describes the new screen.
  EXPECT_EQ(title->get_accName(self(), &b), CO_E_OBJNOTCONNECTED);
  LONG n = 0;
  ASSERT_EQ(root->get_accChildCount(&n), S_OK);
  // The start screen had three children at the top too, so the count alone proves little; the
  // output read below does.
  EXPECT_EQ(n, 3);
  IAccessible* box = child(root, 3);
  ASSERT_TRUE(box);
  ASSERT_EQ(box->get_accValue(self(), &b), S_OK);
  EXPECT_EQ(std::wstring(b), L"line 1\nline 2");
  SysFreeString(b);
  EXPECT_EQ(intOf(&IAccessible::get_accRole, box), ROLE_SYSTEM_TEXT);
  EXPECT_EQ(intOf(&IAccessible::get_accState, box), STATE_SYSTEM_READONLY);

  bridge.reset();  // the window is going
  // Now the root is cut off as well. The calls reach living objects, kept by the references held
  // here, which must answer without the bridge.
  EXPECT_EQ(root->get_accName(self(), &b), CO_E_OBJNOTCONNECTED);
  EXPECT_EQ(root->get_accChildCount(&n), CO_E_OBJNOTCONNECTED);
  EXPECT_EQ(box->accDoDefaultAction(self()), CO_E_OBJNOTCONNECTED);
  LONG x, y, w, h;
  EXPECT_EQ(box->accLocation(&x, &y, &w, &h, self()), CO_E_OBJNOTCONNECTED);
  title->Release();
  box->Release();
}

TEST_F(Msaa, WinEventsNameTheirElements) {
  // An out-of-context hook delivers its events through this thread's message queue, so nothing
  // reaches onEvent until pump() runs. The process and thread ids keep out events from elsewhere.
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, onEvent, GetCurrentProcessId(),
                                       GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
  ASSERT_TRUE(hook);
  auto pump = [] {
    MSG m;
    // Twenty rounds with 5 ms between them give the events about a tenth of a second to arrive.
    for (int i = 0; i < 20; i++) {
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      Sleep(5);
    }
  };
  // Events left from setting up the fixture are let in first and then thrown away, so the count
  // below starts from nothing.
  pump();
  events.clear();
  const Clock::time_point t0 = Clock::now();
  Description d = start();
  d.elements[2].name = "D:\\Games\\Dravenhold";  // another name: told at once after a quiet while
  d.elements[4].enabled = true;
  // A second past the first frame is more than the half second that names are held back for, so
  // the name change goes out with this frame.
  bridge->frame(d, 1.5, t0 + 1s);
  bridge->frame(failure(), 1.5, t0 + 2s);
  pump();
  UnhookWinEvent(hook);
  // Two events from each frame: the state and the name, then the reorder and the alert. Nothing is
  // focused on the failure screen, so no focus event joins them.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].first, DWORD(EVENT_OBJECT_STATECHANGE));
  EXPECT_EQ(events[1].first, DWORD(EVENT_OBJECT_NAMECHANGE));
  EXPECT_EQ(events[2], (std::pair<DWORD, LONG>{EVENT_OBJECT_REORDER, CHILDID_SELF}));
  EXPECT_EQ(events[3].first, DWORD(EVENT_SYSTEM_ALERT));
  // Positive ids are taken by positions among the children, as child() uses them, so a negative id
  // cannot be mistaken for one.
  EXPECT_LT(events[3].second, 0) << "an id unique in the window";
  // The alert's id leads to the alert and its text, as a reader's hook reads it.
  IAccessible* a = nullptr;
  VARIANT c;
  // The call returns an object and a child id that belong together; c has to go back into the
  // getters below.
  ASSERT_EQ(AccessibleObjectFromEvent(hwnd, DWORD(OBJID_CLIENT), DWORD(events[3].second), &a, &c), S_OK);
  BSTR b = nullptr;
  ASSERT_EQ(a->get_accName(c, &b), S_OK);
  EXPECT_EQ(std::wstring(b), L"Missing tools");
  SysFreeString(b);
  VARIANT r;
  ASSERT_EQ(a->get_accRole(c, &r), S_OK);
  EXPECT_EQ(r.lVal, ROLE_SYSTEM_ALERT);
  a->Release();
  VariantClear(&c);
  // An id of an earlier screen names nothing now.
  VARIANT old = self();
  // The id came with the name change on the start screen, before the failure screen replaced it.
  old.lVal = events[1].second;
  IDispatch* gone = nullptr;
  EXPECT_EQ(root->get_accChild(old, &gone), E_INVALIDARG);
}

}  // namespace
}  // namespace recomp::shell
