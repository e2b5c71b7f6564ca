// SPDX-License-Identifier: MIT
// Our AtkObjects: the application, its frame and the elements of the
// description on show, with the interfaces their roles have (a button's
// action, the bar's value, the output's text) and the callbacks through
// which the bridge reads them. Each answers from the bridge's description
// while the element it stands for is there, and as gone after.
#include <algorithm>
#include <cmath>

#include "base/lang.h"
#include "shell/atk_posix.h"

namespace recomp::shell {

using ui::Element;
using ui::Role;

namespace atk {

// Turns the bridge's current description into answers to ATK's callbacks. make creates an object
// of the type its role needs and ties it to a Node; each callback goes from the object to its
// Node, and from there to the bridge and the element. An element's Node holds only an index and a
// generation, so once the description has moved on the lookup fails and the callback gives its
// empty answer. Data flows the other way only in doAction, which queues a press in the bridge's
// input. The function table must be loaded before any type is registered or object made.
AtkBridge::Impl* current = nullptr;

namespace {

// --- AtkObject ---

const Element* elementOf(AtkObject* o) {
  // bridge is null for an object that a client still holds after the bridge has gone, so it is
  // tested before every use.
  Node* n = nodeOf(o);
  return n->bridge ? n->bridge->element(n) : nullptr;
}

const gchar* nameOf(AtkObject* o) {
  // The caller gets a pointer it does not own, so the string is kept in the node. It stays valid
  // until the next call for the same object, or until the object is finalized.
  Node* n = nodeOf(o);
  if (!n->bridge) return nullptr;
  switch (n->kind) {
    case Kind::kApp: n->text = base::tr("recomp installer"); break;
    case Kind::kFrame: n->text = n->bridge->title; break;
    case Kind::kElement: {
      const Element* e = n->bridge->element(n);
      n->text = e ? e->name : "";
      break;
    }
  }
  return n->text.empty() ? nullptr : n->text.c_str();
}

AtkObject* parentOf(AtkObject* o) {
  Node* n = nodeOf(o);
  if (!n->bridge) return nullptr;
  switch (n->kind) {
    case Kind::kApp: return nullptr;
    case Kind::kFrame: return n->bridge->app;
    case Kind::kElement: {
      const Element* e = n->bridge->element(n);
      return e ? n->bridge->objectOf(e->parent) : nullptr;
    }
  }
  return nullptr;
}

std::optional<std::vector<size_t>> childrenOf(Node* n) {
  // A result also tells the caller that the bridge is there, which refChild relies on. The
  // application gets nullopt because its one child, the frame, is no element; its callers handle
  // it first.
  if (!n->bridge) return std::nullopt;
  if (n->kind == Kind::kFrame) return n->bridge->children(std::nullopt);
  if (n->kind == Kind::kElement && n->bridge->element(n)) return n->bridge->children(n->index);
  return std::nullopt;
}

gint childCount(AtkObject* o) {
  Node* n = nodeOf(o);
  if (n->kind == Kind::kApp) return n->bridge ? 1 : 0;
  const std::optional<std::vector<size_t>> kids = childrenOf(n);
  return kids ? gint(kids->size()) : 0;
}

AtkObject* refChild(AtkObject* o, gint i) {
  Node* n = nodeOf(o);
  AtkObject* child = nullptr;
  if (n->kind == Kind::kApp) {
    if (n->bridge && i == 0) child = n->bridge->frame;
  } else if (const std::optional<std::vector<size_t>> kids = childrenOf(n); kids && i >= 0 && size_t(i) < kids->size()) {
    // i counts among the children, while elements is indexed by place in the description: with
    // children {2, 5}, i = 1 gives elements[5].
    child = n->bridge->elements[(*kids)[size_t(i)]];
  }
  // ref_child hands its caller a reference of its own, which the caller releases.
  if (child) (api().g_object_ref)(child);
  return child;
}

gint indexInParent(AtkObject* o) {
  Node* n = nodeOf(o);
  if (!n->bridge || n->kind == Kind::kApp) return -1;
  if (n->kind == Kind::kFrame) return 0;
  const Element* e = n->bridge->element(n);
  if (!e) return -1;
  // A live element is in its own parent's list, so the search finds it. The list is in drawing
  // order, the same that refChild counts in, so the two agree.
  const std::vector<size_t> sibs = n->bridge->children(e->parent);
  return gint(std::find(sibs.begin(), sibs.end(), n->index) - sibs.begin());
}

}  // namespace

AtkRole roleOf(Role r) {
  switch (r) {
    case Role::kGrouping: return ATK_ROLE_GROUPING;
    case Role::kStaticText: return ATK_ROLE_LABEL;
    case Role::kButton: return ATK_ROLE_PUSH_BUTTON;
    case Role::kProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case Role::kOutput: return ATK_ROLE_TEXT;
    // Said at once when it shows, by readers that say nothing of an alert
    // inside a window of no toolkit they know.
    case Role::kAlert: return ATK_ROLE_NOTIFICATION;
  }
  return ATK_ROLE_LABEL;
}

namespace {

AtkRole atkRole(AtkObject* o) {
  Node* n = nodeOf(o);
  switch (n->kind) {
    case Kind::kApp: return ATK_ROLE_APPLICATION;
    case Kind::kFrame: return ATK_ROLE_FRAME;
    case Kind::kElement: break;
  }
  return o->role;  // set when it was made; kept when the element has gone
}

AtkStateSet* states(AtkObject* o) {
  Api& a = api();
  // The new set belongs to the caller, on every path out of here.
  AtkStateSet* s = a.atk_state_set_new();
  Node* n = nodeOf(o);
  auto add = [&](AtkStateType t) { a.atk_state_set_add_state(s, t); };
  if (!n->bridge) {
    add(ATK_STATE_DEFUNCT);
    return s;
  }
  if (n->kind == Kind::kApp) return s;
  if (n->kind == Kind::kFrame) {
    for (AtkStateType t : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING}) add(t);
    if (n->bridge->focused) add(ATK_STATE_ACTIVE);
    return s;
  }
  const Element* e = n->bridge->element(n);
  if (!e) {
    add(ATK_STATE_DEFUNCT);
    return s;
  }
  add(ATK_STATE_VISIBLE);
  add(ATK_STATE_SHOWING);
  if (e->enabled) {
    add(ATK_STATE_ENABLED);
    add(ATK_STATE_SENSITIVE);
  }
  if (e->focusable) add(ATK_STATE_FOCUSABLE);
  // The description keeps its focused element while the window is in the background, so the
  // window's own focus must hold as well.
  if (e->focused && n->bridge->focused) add(ATK_STATE_FOCUSED);
  if (e->role == Role::kOutput) {
    add(ATK_STATE_READ_ONLY);
    add(ATK_STATE_MULTI_LINE);
  }
  return s;
}

// --- AtkComponent ---

void extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
  Node* n = nodeOf(c);
  AtkBridge::Impl::Rect r{0, 0, 0, 0};
  if (n->bridge) {
    // Everything starts in screen coordinates; for the other two systems the origin of the window
    // or the parent is then subtracted. The application's rectangle is at 0, 0, so a frame
    // relative to its parent keeps its screen position.
    r = n->bridge->screenRect(n);
    if (coords == ATK_XY_WINDOW) {
      const AtkBridge::Impl::Rect win = n->bridge->windowRect();
      r.x -= win.x, r.y -= win.y;
    } else if (coords == ATK_XY_PARENT) {
      if (AtkObject* p = parentOf(reinterpret_cast<AtkObject*>(c))) {
        const AtkBridge::Impl::Rect pr = n->bridge->screenRect(nodeOf(p));
        r.x -= pr.x, r.y -= pr.y;
      }
    }
  }
  // Rounds outwards so that the whole area is covered: x = 10.4 and w = 5.2 give x0 = 10 and a
  // width of ceil(15.6) - 10 = 6. Rounding the width by itself could cut off the right edge.
  const double x0 = std::floor(r.x), y0 = std::floor(r.y);
  if (x) *x = gint(x0);
  if (y) *y = gint(y0);
  if (w) *w = gint(std::ceil(r.x + r.w) - x0);
  if (h) *h = gint(std::ceil(r.y + r.h) - y0);
}

// --- AtkAction: the buttons ---

// Presses the button as a click would: in the next tick, against the areas
// of the frame that this description was made with.
gboolean doAction(AtkAction* a, gint i) {
  Node* n = nodeOf(a);
  const Element* e = n->bridge ? n->bridge->element(n) : nullptr;
  // An element of an earlier description is refused here, so an old object cannot press whatever
  // now has its index.
  if (!e || i != 0 || !e->press) return FALSE;
  n->bridge->in.presses.push_back(*e->press);
  n->bridge->pressed = true;
  return TRUE;
}
gint actionCount(AtkAction*) { return 1; }
const gchar* actionName(AtkAction*, gint i) { return i == 0 ? "click" : nullptr; }

// --- AtkValue: the progress bar, as a percentage with its text ---

double percent(AtkValue* v) {
  const Element* e = elementOf(reinterpret_cast<AtkObject*>(v));
  // level is a fraction: 0.25 is reported as 25, on the scale that minimumValue and maximumValue
  // give.
  return e ? 100 * e->level : 0;
}
void setDouble(GValue* out, double d) {
  // g_value_init needs a zeroed GValue that has no type yet, and the value can be set only after
  // it.
  api().g_value_init(out, G_TYPE_DOUBLE);
  api().g_value_set_double(out, d);
}
void currentValue(AtkValue* v, GValue* out) { setDouble(out, percent(v)); }
void maximumValue(AtkValue*, GValue* out) { setDouble(out, 100); }
void minimumValue(AtkValue*, GValue* out) { setDouble(out, 0); }
void valueAndText(AtkValue* v, gdouble* value, gchar** text) {
  if (value) *value = percent(v);
  if (!text) return;
  const Element* e = elementOf(reinterpret_cast<AtkObject*>(v));
  *text = e && !e->value.empty() ? (api().g_strdup)(e->value.c_str()) : nullptr;
}

// --- AtkText: the output box, its lines ---

std::string textOf(AtkText* t) {
  const Element* e = elementOf(reinterpret_cast<AtkObject*>(t));
  return e ? e->value : "";
}
// The byte at which character i starts (the end for i past it).
size_t byteOf(const std::string& s, gint i) {
  // ATK counts characters, the string holds UTF-8 bytes. Each step passes a lead byte and then its
  // continuation bytes (10xxxxxx): in "aéb", character 2 starts at byte 3.
  size_t b = 0;
  for (gint n = 0; b < s.size() && n < i; n++) {
    b++;
    while (b < s.size() && (uint8_t(s[b]) & 0xC0) == 0x80) b++;
  }
  return b;
}
// Counts the bytes that are not continuation bytes, one for each character: "aéb" has four bytes
// and gives 3.
gint characters(const std::string& s) {
  gint n = 0;
  for (char c : s) n += (uint8_t(c) & 0xC0) != 0x80;
  return n;
}
gchar* textRange(AtkText* t, gint start, gint end) {
  const std::string s = textOf(t);
  // A negative end means the end of the text. A range that is empty or runs backwards gives an
  // empty string, not null.
  const size_t from = byteOf(s, std::max(0, start)), to = end < 0 ? s.size() : byteOf(s, end);
  return (api().g_strndup)(s.data() + from, to > from ? to - from : 0);
}
gint characterCount(AtkText* t) { return characters(textOf(t)); }
gint caretOffset(AtkText*) { return 0; }
gunichar characterAt(AtkText* t, gint i) {
  const std::string s = textOf(t);
  const size_t b = byteOf(s, i);
  if (b >= s.size()) return 0;
  gunichar cp = uint8_t(s[b]);
  // The lead byte tells how many continuation bytes follow, and the mask strips its length bits.
  // For é (C3 A9), more is 1, C3 & 1F is 3, and 3 << 6 | 29 gives E9. The loop also stops at the
  // end of the string, so a cut-off sequence is not read past it.
  int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
  if (more) cp &= 0x3F >> more;
  for (size_t k = b + 1; more-- > 0 && k < s.size(); k++) cp = cp << 6 | (uint8_t(s[k]) & 0x3F);
  return cp;
}
// A character, or else the whole line, around offset.
gchar* stringAt(AtkText* t, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  const std::string s = textOf(t);
  const gint count = characters(s);
  // An offset at or past the end becomes count, which for a single character gives the empty range
  // from count to count.
  offset = std::clamp(offset, 0, count);
  gint from = offset, to = std::min(offset + 1, count);
  if (granularity != ATK_TEXT_GRANULARITY_CHAR) {
    const size_t b = byteOf(s, offset);
    // The search starts one byte before b, so a newline belongs to the line it ends. In "ab\ncd",
    // offsets 0 to 2 give the range 0 to 3 with its newline, and offsets 3 and 4 give 3 to 5. At b
    // = 0, b - 1 would wrap round and search the whole text.
    const size_t lineStart = b == 0 ? 0 : s.rfind('\n', b - 1) + 1;  // npos + 1 is 0
    size_t lineEnd = s.find('\n', b);
    lineEnd = lineEnd == std::string::npos ? s.size() : lineEnd + 1;
    // Back from bytes to characters, which is what start, end and textRange count in.
    from = characters(s.substr(0, lineStart));
    to = characters(s.substr(0, lineEnd));
  }
  if (start) *start = from;
  if (end) *end = to;
  return textRange(t, from, to);
}

// --- the types ---

AtkObjectClass* objectParent = nullptr;  // AtkObject's class, for finalize

void finalize(GObject* o) {
  // Runs when the last reference goes, which may be after the bridge has gone. While the bridge is
  // there the node must leave its set, or the set would keep a dangling pointer.
  Node* n = nodeOf(o);
  if (n->bridge) n->bridge->nodes.erase(n);
  delete n;
  // Comes last: the parent class still has to release what AtkObject itself holds.
  reinterpret_cast<GObjectClass*>(objectParent)->finalize(o);
}

void classInit(gpointer klass, gpointer) {
  // Runs for the base type alone; the derived types start from a copy of its class and so inherit
  // these callbacks.
  objectParent = static_cast<AtkObjectClass*>(api().g_type_class_peek_parent(klass));
  auto* k = static_cast<AtkObjectClass*>(klass);
  reinterpret_cast<GObjectClass*>(klass)->finalize = finalize;
  k->get_name = nameOf;
  k->get_parent = parentOf;
  k->get_n_children = childCount;
  k->ref_child = refChild;
  k->get_index_in_parent = indexInParent;
  k->get_role = atkRole;
  k->ref_state_set = states;
}

void componentInit(gpointer iface, gpointer) { static_cast<AtkComponentIface*>(iface)->get_extents = extents; }
void actionInit(gpointer iface, gpointer) {
  auto* a = static_cast<AtkActionIface*>(iface);
  a->do_action = doAction;
  a->get_n_actions = actionCount;
  a->get_name = actionName;
}
void valueInit(gpointer iface, gpointer) {
  auto* v = static_cast<AtkValueIface*>(iface);
  v->get_current_value = currentValue;
  v->get_maximum_value = maximumValue;
  v->get_minimum_value = minimumValue;
  v->get_value_and_text = valueAndText;
}
void textInit(gpointer iface, gpointer) {
  auto* t = static_cast<AtkTextIface*>(iface);
  t->get_text = textRange;
  t->get_character_count = characterCount;
  t->get_caret_offset = caretOffset;
  t->get_character_at_offset = characterAt;
  t->get_string_at_offset = stringAt;
}
// Nothing to fill in: the frame only has to implement the interface.
void windowInit(gpointer, gpointer) {}

struct Types {
  GType base, button, bar, output, frame;
};

// Our AtkObject types: every object is a component; buttons act, the bar
// has a value, the output box has text, the frame is a window.
const Types& types() {
  // A type name can be registered only once in a process, so this runs on first use and the result
  // is kept.
  static const Types t = [] {
    Api& a = api();
    // The instance size is Accessible's, which makes room for node behind the AtkObject. AtkObject
    // must stay its first member for the casts between the two to hold.
    const GTypeInfo info = {sizeof(AtkObjectClass), nullptr, nullptr, classInit, nullptr, nullptr,
                            sizeof(Accessible),     0,       nullptr, nullptr};
    Types t{};
    t.base = a.g_type_register_static(a.atk_object_get_type(), "RecompAccessible", &info, GTypeFlags(0));
    const GInterfaceInfo component = {componentInit, nullptr, nullptr};
    a.g_type_add_interface_static(t.base, a.atk_component_get_type(), &component);
    // No class initializer here: with classInit, objectParent would become our own base class, and
    // finalize would call itself without end.
    const GTypeInfo sub = {sizeof(AtkObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                           sizeof(Accessible),     0,       nullptr, nullptr};
    auto derived = [&](const char* name, GType iface, GInterfaceInitFunc init) {
      const GType type = a.g_type_register_static(t.base, name, &sub, GTypeFlags(0));
      const GInterfaceInfo i = {init, nullptr, nullptr};
      a.g_type_add_interface_static(type, iface, &i);
      return type;
    };
    t.button = derived("RecompAccessibleButton", a.atk_action_get_type(), actionInit);
    t.bar = derived("RecompAccessibleBar", a.atk_value_get_type(), valueInit);
    t.output = derived("RecompAccessibleOutput", a.atk_text_get_type(), textInit);
    t.frame = derived("RecompAccessibleFrame", a.atk_window_get_type(), windowInit);
    return t;
  }();
  return t;
}

// ATK's root is our application's object.
AtkObject* rootOfAll() { return current ? current->app : nullptr; }
const gchar* toolkitName() { return "recomp"; }
const gchar* toolkitVersion() { return "1"; }

}  // namespace

void hookAtk() {
  static const bool hooked = [] {
    // Changes ATK's own class in place, for the whole process. The class reference is never
    // released, so the class and these hooks stay.
    auto* util = static_cast<AtkUtilClass*>(api().g_type_class_ref(api().atk_util_get_type()));
    util->get_root = rootOfAll;
    util->get_toolkit_name = toolkitName;
    util->get_toolkit_version = toolkitVersion;
    return true;
  }();
  (void)hooked;
}

}  // namespace atk

using namespace atk;

AtkObject* AtkBridge::Impl::make(Kind kind, size_t index, Role role) {
  const Types& t = types();
  GType type = t.base;
  if (kind == Kind::kFrame) {
    type = t.frame;
  } else if (kind == Kind::kElement) {
    if (role == Role::kButton) type = t.button;
    if (role == Role::kProgressBar) type = t.bar;
    if (role == Role::kOutput) type = t.output;
  }
  auto* o = static_cast<AtkObject*>(api().g_object_new(type, nullptr));
  // Stamps the node with the notifier's generation at this moment, so the notifier must already
  // hold the description that index refers to.
  Node* n = new Node{this, kind, index, notifier.generation(), false, ""};
  // The callbacks follow node without a test, so nothing may query the object before this is set.
  reinterpret_cast<Accessible*>(o)->node = n;
  nodes.insert(n);
  // Stored in the object because atkRole must still answer when the element can no longer be
  // looked up.
  if (kind == Kind::kElement) o->role = roleOf(role);
  return o;
}

}  // namespace recomp::shell
