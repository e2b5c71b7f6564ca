// SPDX-License-Identifier: MIT
// The client area's IAccessible and one for each element of the
// description on show: what a screen reader reads and presses. Every call
// first checks that what the object stands for is still there.
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/lang.h"
#include "base/win.h"
#include "shell/msaa_windows.h"

namespace recomp::shell {

using ui::Element;
using ui::Role;

namespace {

// The interfaces' ids by __uuidof: oleacc's import library defines a symbol
// IID_IAccessible too, its import thunk, which a link may pick up in place
// of the id.

std::optional<BSTR> bstr(const std::string& utf8) {
  if (utf8.empty()) return std::nullopt;
  const std::wstring w = base::widen(utf8);
  return SysAllocStringLen(w.data(), UINT(w.size()));
}

HRESULT giveText(const std::string& utf8, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::optional<BSTR> b = bstr(utf8);
  if (!b) return S_FALSE;
  *out = *b;
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT giveNone(BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return S_FALSE;
}

LONG roleOf(Role r) {
  switch (r) {
    case Role::kGrouping: return ROLE_SYSTEM_GROUPING;
    case Role::kStaticText: return ROLE_SYSTEM_STATICTEXT;
    case Role::kButton: return ROLE_SYSTEM_PUSHBUTTON;
    case Role::kProgressBar: return ROLE_SYSTEM_PROGRESSBAR;
    case Role::kOutput: return ROLE_SYSTEM_TEXT;
    case Role::kAlert: return ROLE_SYSTEM_ALERT;
  }
  return ROLE_SYSTEM_STATICTEXT;
}


// One object: the client area or one element of one generation. Every
// call first checks that what it stands for is still there.
class Node final : public IAccessible {
 public:
  Node(std::shared_ptr<MsaaTree> tree, LONG index)
      : tree_(std::move(tree)), index_(index), generation_(tree_->notifier.generation()) {}

  // --- IUnknown ---
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
        IsEqualIID(iid, __uuidof(IAccessible))) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return ULONG(n);
  }

  // --- IDispatch: the interface's own methods are the ones clients call ---
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // --- IAccessible ---
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (HRESULT h = alive(); h != S_OK) return h;
    if (index_ == kClient)
      return AccessibleObjectFromWindow(tree_->hwnd, DWORD(OBJID_WINDOW), __uuidof(IDispatch),
                                        reinterpret_cast<void**>(out));
    const std::optional<size_t> p = element(index_).parent;
    *out = nodeFor(tree_, p ? LONG(*p) : kClient);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* n) override {
    if (!n) return E_POINTER;
    *n = 0;
    if (HRESULT h = alive(); h != S_OK) return h;
    *n = LONG(children(index_).size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (HRESULT h = alive(); h != S_OK) return h;
    const std::optional<LONG> i = target(child);
    if (!i || *i == index_) return E_INVALIDARG;
    *out = nodeFor(tree_, *i);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    return answer(child, out, [&](LONG i) {
      if (i == kClient) {
        *out = SysAllocStringLen(tree_->title.data(), UINT(tree_->title.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
      }
      return giveText(element(i).name, out);
    });
  }

  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    return answer(child, out, [&](LONG i) { return i == kClient ? giveNone(out) : giveText(element(i).value, out); });
  }

  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    return answer(child, out, [&](LONG) { return giveNone(out); });
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
    return answer(child, out, [&](LONG) { return giveNone(out); });
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return answer(child, out, [&](LONG) { return giveNone(out); });
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    return answer(child, out, [&](LONG i) {
      out->vt = VT_I4;
      out->lVal = i == kClient ? ROLE_SYSTEM_CLIENT : roleOf(element(i).role);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    return answer(child, out, [&](LONG i) {
      const bool windowFocused = GetFocus() == tree_->hwnd;
      LONG s = 0;
      if (i == kClient) {
        s = STATE_SYSTEM_FOCUSABLE;
        if (windowFocused && !tree_->notifier.current().focused()) s |= STATE_SYSTEM_FOCUSED;
      } else {
        const Element& e = element(i);
        if (!e.enabled) s |= STATE_SYSTEM_UNAVAILABLE;
        if (e.focusable) s |= STATE_SYSTEM_FOCUSABLE;
        if (e.focused && windowFocused) s |= STATE_SYSTEM_FOCUSED;
        if (e.role != Role::kButton && e.role != Role::kGrouping) s |= STATE_SYSTEM_READONLY;
      }
      out->vt = VT_I4;
      out->lVal = s;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (HRESULT h = alive(); h != S_OK) return h;
    if (GetFocus() != tree_->hwnd) return S_FALSE;
    const std::optional<size_t> f = tree_->notifier.current().focused();
    if (!f) {
      if (index_ != kClient) return S_FALSE;
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
      return S_OK;
    }
    if (LONG(*f) == index_) {
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
      return S_OK;
    }
    // The focused button, from the client area or from the card it is in.
    if (index_ == kClient || element(LONG(*f)).parent == std::optional<size_t>(size_t(index_))) {
      out->vt = VT_DISPATCH;
      out->pdispVal = nodeFor(tree_, LONG(*f));
      return S_OK;
    }
    return S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (HRESULT h = alive(); h != S_OK) return h;
    return S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    return answer(child, out, [&](LONG i) {
      if (i == kClient || element(i).role != Role::kButton) return giveNone(out);
      return giveText(std::string(base::tr("Press")), out);
    });
  }

  HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT) override {
    if (HRESULT h = alive(); h != S_OK) return h;
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT child) override {
    if (!x || !y || !w || !h) return E_POINTER;
    *x = *y = *w = *h = 0;
    if (HRESULT r = alive(); r != S_OK) return r;
    const std::optional<LONG> i = target(child);
    if (!i) return E_INVALIDARG;
    POINT origin{0, 0};
    ClientToScreen(tree_->hwnd, &origin);
    if (*i == kClient) {
      RECT c;
      GetClientRect(tree_->hwnd, &c);
      *x = origin.x, *y = origin.y, *w = c.right - c.left, *h = c.bottom - c.top;
      return S_OK;
    }
    const ui::layout::Box& b = element(*i).bounds;
    const double k = tree_->k;
    const LONG x0 = LONG(std::floor(b.x * k)), y0 = LONG(std::floor(b.y * k));
    *x = origin.x + x0;
    *y = origin.y + y0;
    *w = LONG(std::ceil((b.x + b.w) * k)) - x0;
    *h = LONG(std::ceil((b.y + b.h) * k)) - y0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accNavigate(LONG dir, VARIANT start, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (HRESULT h = alive(); h != S_OK) return h;
    const std::optional<LONG> from = target(start);
    if (!from) return E_INVALIDARG;
    std::optional<LONG> to;
    if (dir == NAVDIR_FIRSTCHILD || dir == NAVDIR_LASTCHILD) {
      const std::vector<LONG> kids = children(*from);
      if (!kids.empty()) to = dir == NAVDIR_FIRSTCHILD ? kids.front() : kids.back();
    } else if ((dir == NAVDIR_NEXT || dir == NAVDIR_PREVIOUS) && *from != kClient) {
      const std::optional<size_t> p = element(*from).parent;
      const std::vector<LONG> sibs = children(p ? LONG(*p) : kClient);
      for (size_t j = 0; j < sibs.size(); j++) {
        if (sibs[j] != *from) continue;
        if (dir == NAVDIR_NEXT && j + 1 < sibs.size()) to = sibs[j + 1];
        if (dir == NAVDIR_PREVIOUS && j > 0) to = sibs[j - 1];
      }
    } else if (dir < NAVDIR_UP || dir > NAVDIR_LASTCHILD) {
      return E_INVALIDARG;
    }
    if (!to) return S_FALSE;
    out->vt = VT_DISPATCH;
    out->pdispVal = nodeFor(tree_, *to);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accHitTest(LONG sx, LONG sy, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (HRESULT h = alive(); h != S_OK) return h;
    POINT p{sx, sy};
    ScreenToClient(tree_->hwnd, &p);
    RECT c;
    GetClientRect(tree_->hwnd, &c);
    if (!PtInRect(&c, p)) return S_FALSE;
    const double lx = p.x / tree_->k, ly = p.y / tree_->k;
    auto inside = [&](LONG i) {
      const ui::layout::Box& b = element(i).bounds;
      return b.x <= lx && lx < b.x + b.w && b.y <= ly && ly < b.y + b.h;
    };
    if (index_ != kClient && !inside(index_)) return S_FALSE;
    // The deepest element under the point; of overlapping ones, the one drawn last.
    LONG at = index_;
    for (;;) {
      std::optional<LONG> hit;
      for (LONG i : children(at)) {
        if (inside(i)) hit = i;
      }
      if (!hit) break;
      at = *hit;
    }
    if (at == index_) {
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
    } else {
      out->vt = VT_DISPATCH;
      out->pdispVal = nodeFor(tree_, at);
    }
    return S_OK;
  }

  // Presses the button as a click would: in the next tick, against the
  // areas of the frame that this description was made with.
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    if (HRESULT h = alive(); h != S_OK) return h;
    const std::optional<LONG> i = target(child);
    if (!i) return E_INVALIDARG;
    if (*i == kClient || element(*i).role != Role::kButton) return DISP_E_MEMBERNOTFOUND;
    const std::optional<ui::IRect>& area = element(*i).press;
    if (!area) return E_FAIL;  // disabled: a click does nothing either
    tree_->in->presses.push_back(*area);
    if (tree_->wake) tree_->wake();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  ~Node() = default;

  // S_OK while the window and the element this object stands for are there.
  HRESULT alive() const {
    if (!tree_->hwnd) return CO_E_OBJNOTCONNECTED;
    if (index_ != kClient && generation_ != tree_->notifier.generation()) return CO_E_OBJNOTCONNECTED;
    return S_OK;
  }
  const Element& element(LONG i) const { return tree_->elements()[size_t(i)]; }
  // The children of element i (kClient: of the client area), in drawing order.
  std::vector<LONG> children(LONG i) const {
    std::vector<LONG> out;
    const std::vector<Element>& all = tree_->elements();
    for (size_t j = 0; j < all.size(); j++) {
      const std::optional<size_t>& p = all[j].parent;
      if (i == kClient ? !p : p == std::optional<size_t>(size_t(i))) out.push_back(LONG(j));
    }
    return out;
  }
  // What a child id names, seen from this object: itself, its n-th child,
  // or an element by the id of a WinEvent.
  std::optional<LONG> target(const VARIANT& v) const {
    if (v.vt != VT_I4) return std::nullopt;
    const LONG id = v.lVal;
    if (id == CHILDID_SELF) return index_;
    if (id > 0) {
      const std::vector<LONG> kids = children(index_);
      return size_t(id) <= kids.size() ? std::optional(kids[size_t(id) - 1]) : std::nullopt;
    }
    const uint64_t bits = uint64_t(-int64_t(id));
    const size_t index = size_t(bits & ((1u << kIndexBits) - 1)) - 1;
    const uint64_t generation = bits >> kIndexBits;
    if (generation != (tree_->notifier.generation() & kGenerationMask) || index >= tree_->elements().size())
      return std::nullopt;
    return LONG(index);
  }
  // Runs f for the element child names, after the checks every getter makes.
  template <class Out, class F>
  HRESULT answer(const VARIANT& child, Out* out, F f) {
    if (!out) return E_POINTER;
    if constexpr (std::is_same_v<Out, VARIANT>) {
      VariantInit(out);
    } else {
      *out = nullptr;
    }
    if (HRESULT h = alive(); h != S_OK) return h;
    const std::optional<LONG> i = target(child);
    if (!i) return E_INVALIDARG;
    return f(*i);
  }

  const std::shared_ptr<MsaaTree> tree_;
  const LONG index_;
  const uint64_t generation_;  // of the elements, when it stands for one
  volatile LONG refs_ = 1;
};

}  // namespace

IDispatch* nodeFor(const std::shared_ptr<MsaaTree>& tree, LONG index) {
  IAccessible** slot = &tree->root;
  if (index != kClient) {
    if (tree->nodes.size() != tree->elements().size()) tree->nodes.resize(tree->elements().size(), nullptr);
    slot = &tree->nodes[size_t(index)];
  }
  if (!*slot) *slot = new Node(tree, index);
  (*slot)->AddRef();
  return *slot;
}


}  // namespace recomp::shell
