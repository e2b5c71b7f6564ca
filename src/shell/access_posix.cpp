// SPDX-License-Identifier: MIT
#include "shell/access_posix.h"

#include <SDL.h>
#include <atk-bridge.h>
#include <atk/atk.h>
#include <dbus/dbus.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/log.h"

namespace recomp::shell {

using ui::Element;
using ui::Role;

namespace {

// --- the libraries, loaded when the desktop's accessibility is on ---

// Every function of GLib, GObject, ATK and the bridge that is called, by
// the library that has it. Called through Api only (a few of them are
// macros too, which a call through a member in parentheses avoids).
#define RECOMP_ATK_CALLS(X)                                                                                           \
  X(glib, g_main_context_default)                                                                                     \
  X(glib, g_main_context_iteration)                                                                                   \
  X(glib, g_main_context_acquire)                                                                                     \
  X(glib, g_main_context_release)                                                                                     \
  X(glib, g_main_context_prepare)                                                                                     \
  X(glib, g_main_context_query)                                                                                       \
  X(glib, g_main_context_check)                                                                                       \
  X(glib, g_main_context_dispatch)                                                                                    \
  X(glib, g_strdup)                                                                                                   \
  X(glib, g_strndup)                                                                                                  \
  X(gobject, g_type_register_static)                                                                                  \
  X(gobject, g_type_add_interface_static)                                                                             \
  X(gobject, g_type_class_ref)                                                                                        \
  X(gobject, g_type_class_peek_parent)                                                                                \
  X(gobject, g_object_new)                                                                                            \
  X(gobject, g_object_ref)                                                                                            \
  X(gobject, g_object_unref)                                                                                          \
  X(gobject, g_object_notify)                                                                                         \
  X(gobject, g_signal_emit_by_name)                                                                                   \
  X(gobject, g_value_init)                                                                                            \
  X(gobject, g_value_set_double)                                                                                      \
  X(atk, atk_object_get_type)                                                                                         \
  X(atk, atk_util_get_type)                                                                                           \
  X(atk, atk_component_get_type)                                                                                      \
  X(atk, atk_action_get_type)                                                                                         \
  X(atk, atk_value_get_type)                                                                                          \
  X(atk, atk_text_get_type)                                                                                           \
  X(atk, atk_window_get_type)                                                                                         \
  X(atk, atk_state_set_new)                                                                                           \
  X(atk, atk_state_set_add_state)                                                                                     \
  X(atk, atk_object_notify_state_change)                                                                              \
  X(bridge, atk_bridge_adaptor_init)                                                                                  \
  X(bridge, atk_bridge_adaptor_cleanup)

struct Api {
#define RECOMP_MEMBER(lib, f) decltype(&::f) f = nullptr;
  RECOMP_ATK_CALLS(RECOMP_MEMBER)
#undef RECOMP_MEMBER
  bool loaded = false;

  // Loads the libraries once (never unloaded: GLib's types stay). The
  // bridge's library brings ATK, GLib and GObject with it.
  bool load() {
    if (loaded) return true;
    void* bridge = dlopen("libatk-bridge-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    void* atk = dlopen("libatk-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    void* gobject = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!bridge || !atk || !gobject || !glib) {
      base::note(std::string("accessibility: cannot load ATK and its bridge: ") + dlerror());
      return false;
    }
#define RECOMP_LOAD(lib, f)                                                  \
  f = reinterpret_cast<decltype(f)>(dlsym(lib, #f));                         \
  if (!f) {                                                                  \
    base::note("accessibility: " #f " is missing from its library");         \
    return false;                                                            \
  }
    RECOMP_ATK_CALLS(RECOMP_LOAD)
#undef RECOMP_LOAD
    loaded = true;
    return true;
  }
};

Api& api() {
  static Api a;
  return a;
}

// --- the desktop's switch ---

// The session bus, if there is one, never started here: its address from
// the environment, or the user's bus in XDG_RUNTIME_DIR.
std::optional<std::string> sessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return std::string(address);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  const std::string path = std::string(runtime) + "/bus";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return "unix:path=" + path;
}

// org.a11y.Status of the accessibility bus's launcher (org.a11y.Bus), as
// desktops and screen readers set it. Asked without activation: when the
// launcher is not running, no reader can be listening.
class DesktopSwitch {
 public:
  ~DesktopSwitch() { close(); }

  // Connects to the session bus, once; false when there is none.
  bool open() {
    if (conn_) return true;
    const std::optional<std::string> address = sessionBus();
    if (!address) return false;
    DBusError err;
    dbus_error_init(&err);
    conn_ = dbus_connection_open_private(address->c_str(), &err);
    if (conn_) {
      dbus_connection_set_exit_on_disconnect(conn_, FALSE);
      if (!dbus_bus_register(conn_, &err)) {
        dbus_connection_close(conn_);
        dbus_connection_unref(conn_);
        conn_ = nullptr;
      }
    }
    if (dbus_error_is_set(&err)) dbus_error_free(&err);
    if (!conn_) return false;
    // Turning it on later is heard too; no reply is waited for.
    dbus_bus_add_match(conn_,
                       "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                       "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'",
                       nullptr);
    dbus_connection_flush(conn_);
    return true;
  }

  bool on() { return property("IsEnabled") || property("ScreenReaderEnabled"); }

  // Once the bridge is on the bus, nothing more is asked or heard.
  void close() {
    if (!conn_) return;
    dbus_connection_close(conn_);
    dbus_connection_unref(conn_);
    conn_ = nullptr;
  }

  // Whether the status may have changed since the last call; never waits.
  bool changed() {
    if (!conn_ || !dbus_connection_read_write(conn_, 0)) return false;
    bool any = false;
    while (DBusMessage* m = dbus_connection_pop_message(conn_)) {
      any = any || dbus_message_is_signal(m, "org.freedesktop.DBus.Properties", "PropertiesChanged");
      dbus_message_unref(m);
    }
    return any;
  }

 private:
  bool property(const char* name) {
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                     "org.freedesktop.DBus.Properties", "Get");
    if (!call) return false;
    const char* iface = "org.a11y.Status";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    dbus_message_set_auto_start(call, FALSE);
    DBusError err;
    dbus_error_init(&err);
    // The launcher answers at once; one that hangs costs the UI thread half a second, once.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn_, call, 500, &err);
    dbus_message_unref(call);
    if (dbus_error_is_set(&err)) dbus_error_free(&err);
    if (!reply) return false;
    dbus_bool_t value = FALSE;
    DBusMessageIter it, variant;
    if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
      dbus_message_iter_recurse(&it, &variant);
      if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) dbus_message_iter_get_basic(&variant, &value);
    }
    dbus_message_unref(reply);
    return value;
  }

  DBusConnection* conn_ = nullptr;
};

// --- the objects ---

enum class Kind { kApp, kFrame, kElement };

// What one AtkObject stands for.
struct Node {
  AtkBridge::Impl* bridge;  // null once the bridge has gone
  Kind kind;
  size_t index = 0;         // an element's, in its description
  uint64_t generation = 0;  // an element's: of the description it was made for
  bool topLevel = false;    // an element's: a child of the frame
  std::string text;         // the last text handed out, kept for the caller
};

// The instance: an AtkObject and what it stands for.
struct Accessible {
  AtkObject atk;
  Node* node;
};

Node* nodeOf(void* object) { return reinterpret_cast<Accessible*>(object)->node; }

}  // namespace

struct AtkBridge::Impl {
  SDL_Window* window;
  std::string title;
  ui::Input& in;
  AccessNotifier notifier;
  double units = 1;       // window coordinates per logical pixel
  bool focused = false;   // the window has the keyboard focus
  bool pressed = false;   // a button was pressed through the bus since waitUntil began
  bool watching = false;  // watchDesktop has run
  bool bridged = false;   // the bridge is on the bus
  DesktopSwitch desktop;
  AtkObject* app = nullptr;
  AtkObject* frame = nullptr;
  std::vector<AtkObject*> elements;  // the current generation's
  std::set<Node*> nodes;             // every node alive

  Impl(SDL_Window* w, std::string t, ui::Input& i) : window(w), title(std::move(t)), in(i) {}

  const std::vector<Element>& described() const { return notifier.current().elements; }
  // The element that n stands for, if it is still there.
  const Element* element(const Node* n) const {
    if (n->kind != Kind::kElement || n->generation != notifier.generation() || n->index >= described().size())
      return nullptr;
    return &described()[n->index];
  }
  AtkObject* objectOf(std::optional<size_t> index) const { return index ? elements[*index] : frame; }
  // The children of element index (none: of the frame), in drawing order.
  std::vector<size_t> children(std::optional<size_t> index) const {
    std::vector<size_t> out;
    for (size_t i = 0; i < described().size(); i++) {
      if (described()[i].parent == index) out.push_back(i);
    }
    return out;
  }
  struct Rect {
    double x, y, w, h;
  };
  Rect windowRect() const {
    int x = 0, y = 0;
    if (window) SDL_GetWindowPosition(window, &x, &y);
    return {double(x), double(y), ui::kLogicalWidth * units, ui::kLogicalHeight * units};
  }
  // Where n is in screen coordinates.
  Rect screenRect(const Node* n) const {
    if (n->kind == Kind::kApp) return {0, 0, 0, 0};
    const Rect w = windowRect();
    if (n->kind == Kind::kFrame) return w;
    const Element* e = element(n);
    if (!e) return {0, 0, 0, 0};
    return {w.x + e->bounds.x * units, w.y + e->bounds.y * units, e->bounds.w * units, e->bounds.h * units};
  }

  AtkObject* make(Kind kind, size_t index, Role role);
  void rebuild();
  void raise(const std::vector<AccessEvent>& events);
  void forget();
};

namespace {

AtkBridge::Impl* current = nullptr;  // the bridge whose tree ATK's root is

// --- AtkObject ---

const Element* elementOf(AtkObject* o) {
  Node* n = nodeOf(o);
  return n->bridge ? n->bridge->element(n) : nullptr;
}

const gchar* nameOf(AtkObject* o) {
  Node* n = nodeOf(o);
  if (!n->bridge) return nullptr;
  switch (n->kind) {
    case Kind::kApp: n->text = "recomp installer"; break;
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
    child = n->bridge->elements[(*kids)[size_t(i)]];
  }
  if (child) (api().g_object_ref)(child);
  return child;
}

gint indexInParent(AtkObject* o) {
  Node* n = nodeOf(o);
  if (!n->bridge || n->kind == Kind::kApp) return -1;
  if (n->kind == Kind::kFrame) return 0;
  const Element* e = n->bridge->element(n);
  if (!e) return -1;
  const std::vector<size_t> sibs = n->bridge->children(e->parent);
  return gint(std::find(sibs.begin(), sibs.end(), n->index) - sibs.begin());
}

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
  return e ? 100 * e->level : 0;
}
void setDouble(GValue* out, double d) {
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
  size_t b = 0;
  for (gint n = 0; b < s.size() && n < i; n++) {
    b++;
    while (b < s.size() && (uint8_t(s[b]) & 0xC0) == 0x80) b++;
  }
  return b;
}
gint characters(const std::string& s) {
  gint n = 0;
  for (char c : s) n += (uint8_t(c) & 0xC0) != 0x80;
  return n;
}
gchar* textRange(AtkText* t, gint start, gint end) {
  const std::string s = textOf(t);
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
  int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
  if (more) cp &= 0x3F >> more;
  for (size_t k = b + 1; more-- > 0 && k < s.size(); k++) cp = cp << 6 | (uint8_t(s[k]) & 0x3F);
  return cp;
}
// A character, or else the whole line, around offset.
gchar* stringAt(AtkText* t, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  const std::string s = textOf(t);
  const gint count = characters(s);
  offset = std::clamp(offset, 0, count);
  gint from = offset, to = std::min(offset + 1, count);
  if (granularity != ATK_TEXT_GRANULARITY_CHAR) {
    const size_t b = byteOf(s, offset);
    const size_t lineStart = b == 0 ? 0 : s.rfind('\n', b - 1) + 1;  // npos + 1 is 0
    size_t lineEnd = s.find('\n', b);
    lineEnd = lineEnd == std::string::npos ? s.size() : lineEnd + 1;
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
  Node* n = nodeOf(o);
  if (n->bridge) n->bridge->nodes.erase(n);
  delete n;
  reinterpret_cast<GObjectClass*>(objectParent)->finalize(o);
}

void classInit(gpointer klass, gpointer) {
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
void windowInit(gpointer, gpointer) {}

struct Types {
  GType base, button, bar, output, frame;
};

// Our AtkObject types: every object is a component; buttons act, the bar
// has a value, the output box has text, the frame is a window.
const Types& types() {
  static const Types t = [] {
    Api& a = api();
    const GTypeInfo info = {sizeof(AtkObjectClass), nullptr, nullptr, classInit, nullptr, nullptr,
                            sizeof(Accessible),     0,       nullptr, nullptr};
    Types t{};
    t.base = a.g_type_register_static(a.atk_object_get_type(), "RecompAccessible", &info, GTypeFlags(0));
    const GInterfaceInfo component = {componentInit, nullptr, nullptr};
    a.g_type_add_interface_static(t.base, a.atk_component_get_type(), &component);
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

void hookAtk() {
  static const bool hooked = [] {
    auto* util = static_cast<AtkUtilClass*>(api().g_type_class_ref(api().atk_util_get_type()));
    util->get_root = rootOfAll;
    util->get_toolkit_name = toolkitName;
    util->get_toolkit_version = toolkitVersion;
    return true;
  }();
  (void)hooked;
}

}  // namespace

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
  Node* n = new Node{this, kind, index, notifier.generation(), false, ""};
  reinterpret_cast<Accessible*>(o)->node = n;
  nodes.insert(n);
  if (kind == Kind::kElement) o->role = roleOf(role);
  return o;
}

// A new set of elements: objects of the new generation take the place of
// the old, which answer as gone from now on; the frame tells its readers
// which children went and which came.
void AtkBridge::Impl::rebuild() {
  Api& a = api();
  std::vector<AtkObject*> old = std::move(elements);
  elements.clear();
  for (size_t i = 0; i < described().size(); i++) {
    elements.push_back(make(Kind::kElement, i, described()[i].role));
    nodeOf(elements.back())->topLevel = !described()[i].parent;
  }
  std::vector<AtkObject*> oldTop;
  for (AtkObject* o : old) {
    if (nodeOf(o)->topLevel) oldTop.push_back(o);
  }
  for (size_t j = oldTop.size(); j-- > 0;)
    a.g_signal_emit_by_name(frame, "children-changed::remove", guint(j), gpointer(oldTop[j]));
  const std::vector<size_t> top = children(std::nullopt);
  for (size_t j = 0; j < top.size(); j++)
    a.g_signal_emit_by_name(frame, "children-changed::add", guint(j), gpointer(elements[top[j]]));
  for (AtkObject* o : old) a.g_object_unref(o);
}

void AtkBridge::Impl::raise(const std::vector<AccessEvent>& events) {
  Api& a = api();
  for (const AccessEvent& e : events) {
    if (e.change == AccessChange::kReorder) {
      rebuild();
      continue;
    }
    if (e.element >= elements.size()) continue;
    AtkObject* o = elements[e.element];
    const Element& el = described()[e.element];
    switch (e.change) {
      case AccessChange::kReorder: break;
      case AccessChange::kFocus:
        if (focused) a.atk_object_notify_state_change(o, ATK_STATE_FOCUSED, TRUE);
        break;
      case AccessChange::kState:
        a.atk_object_notify_state_change(o, ATK_STATE_ENABLED, el.enabled);
        a.atk_object_notify_state_change(o, ATK_STATE_SENSITIVE, el.enabled);
        a.atk_object_notify_state_change(o, ATK_STATE_FOCUSED, el.focused && focused);
        break;
      case AccessChange::kName: a.g_object_notify(reinterpret_cast<GObject*>(o), "accessible-name"); break;
      case AccessChange::kValue:
        if (el.role == Role::kProgressBar) {
          a.g_object_notify(reinterpret_cast<GObject*>(o), "accessible-value");
        } else {
          a.g_signal_emit_by_name(o, "visible-data-changed");
        }
        break;
      case AccessChange::kAlert: a.atk_object_notify_state_change(o, ATK_STATE_SHOWING, TRUE); break;
    }
  }
}

// Every object left answers as gone; ours are let go.
void AtkBridge::Impl::forget() {
  if (!app) return;
  if (current == this) current = nullptr;
  for (Node* n : nodes) n->bridge = nullptr;
  nodes.clear();
  Api& a = api();
  for (AtkObject* o : elements) a.g_object_unref(o);
  elements.clear();
  a.g_object_unref(frame);
  a.g_object_unref(app);
  frame = app = nullptr;
}

AtkBridge::AtkBridge(SDL_Window* window, std::string title, ui::Input& in)
    : impl_(std::make_unique<Impl>(window, std::move(title), in)) {}

AtkBridge::~AtkBridge() {
  if (impl_->bridged) api().atk_bridge_adaptor_cleanup();
  impl_->forget();
}

bool AtkBridge::active() const { return impl_->app != nullptr; }

void* AtkBridge::root() const { return impl_->app; }

bool AtkBridge::startTree() {
  Impl& b = *impl_;
  if (b.app) return true;
  if (current || !api().load()) return false;
  hookAtk();
  b.app = b.make(Kind::kApp, 0, Role::kGrouping);
  b.frame = b.make(Kind::kFrame, 0, Role::kGrouping);
  current = &b;
  return true;
}

void AtkBridge::watchDesktop() {
  Impl& b = *impl_;
  if (b.watching) return;
  b.watching = true;
  const char* no = std::getenv("NO_AT_BRIDGE");
  if (no && std::strcmp(no, "1") == 0) return;
  if (!b.desktop.open() || !b.desktop.on()) return;
  if (!startTree()) return;
  // The bridge finds the accessibility bus, registers the application on
  // it and serves its requests from GLib's default context.
  if (api().atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
    base::note("accessibility: the bridge to the accessibility bus did not start");
    b.forget();
    return;
  }
  b.bridged = true;
  b.desktop.close();
  base::note("accessibility: on the accessibility bus");
}

void AtkBridge::frame(const ui::Description& d, double unitsPerLogical, Clock::time_point now) {
  Impl& b = *impl_;
  if (!b.app) return;
  b.units = unitsPerLogical;
  b.raise(b.notifier.frame(d, now));
}

void AtkBridge::tick(Clock::time_point now) {
  Impl& b = *impl_;
  if (b.watching && !b.bridged && b.desktop.changed()) {
    b.watching = false;  // ask again
    watchDesktop();
  }
  if (!b.app) return;
  if (b.bridged) {
    for (int i = 0; i < 64 && api().g_main_context_iteration(nullptr, FALSE); i++) {
    }
  }
  b.raise(b.notifier.due(now));
}

void AtkBridge::focus(bool focused) {
  Impl& b = *impl_;
  if (b.focused == focused) return;
  b.focused = focused;
  if (!b.app) return;
  Api& a = api();
  a.atk_object_notify_state_change(b.frame, ATK_STATE_ACTIVE, focused);
  a.g_signal_emit_by_name(b.frame, focused ? "activate" : "deactivate");
  if (std::optional<size_t> f = b.notifier.current().focused(); f && *f < b.elements.size())
    a.atk_object_notify_state_change(b.elements[*f], ATK_STATE_FOCUSED, focused);
}

bool AtkBridge::waitUntil(Clock::time_point due, int fd) {
  Impl& b = *impl_;
  b.pressed = false;
  Api& a = api();
  // GLib's default context: the bridge's connection to the bus is in it.
  GMainContext* ctx = b.bridged ? a.g_main_context_default() : nullptr;
  if (ctx && !a.g_main_context_acquire(ctx)) ctx = nullptr;
  std::vector<GPollFD> fds(8);
  std::vector<pollfd> polled;
  bool early = false;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    if (left <= 0) break;
    gint priority = 0, timeout = -1, n = 0;
    if (ctx) {
      a.g_main_context_prepare(ctx, &priority);
      n = a.g_main_context_query(ctx, priority, &timeout, fds.data(), gint(fds.size()));
      if (size_t(n) > fds.size()) {
        fds.resize(size_t(n));
        n = a.g_main_context_query(ctx, priority, &timeout, fds.data(), n);
      }
    }
    polled.clear();
    for (gint i = 0; i < n; i++) polled.push_back({fds[size_t(i)].fd, short(fds[size_t(i)].events), 0});
    if (fd >= 0) polled.push_back({fd, POLLIN, 0});
    const int wait = timeout < 0 ? int(left) : std::min(int(left), int(timeout));
    const int ready = poll(polled.data(), nfds_t(polled.size()), wait);
    for (gint i = 0; i < n; i++) fds[size_t(i)].revents = gushort(ready > 0 ? polled[size_t(i)].revents : 0);
    if (ctx && a.g_main_context_check(ctx, priority, fds.data(), n)) a.g_main_context_dispatch(ctx);
    if (b.pressed || (fd >= 0 && ready > 0 && polled.back().revents)) {
      early = true;
      break;
    }
  }
  if (ctx) a.g_main_context_release(ctx);
  return early;
}

}  // namespace recomp::shell
