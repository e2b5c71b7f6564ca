// SPDX-License-Identifier: MIT
// The inside of the AT-SPI bridge (access_posix.h), shared by its pieces:
// the table of ATK, GLib and bridge functions loaded when the desktop's
// accessibility is on (atk_posix.cpp), what each of our AtkObjects stands
// for and the bridge's state (access_posix.cpp), and the AtkObject types
// and their callbacks (atkobjects_posix.cpp).
#pragma once
#include <SDL.h>
#include <atk-bridge.h>
#include <atk/atk.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/access_posix.h"
#include "shell/accessbus_posix.h"

namespace recomp::shell {

namespace atk {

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
  bool load();
};

// The one table of the process.
Api& api();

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

inline Node* nodeOf(void* object) { return reinterpret_cast<Accessible*>(object)->node; }

// Hooks ATK's root (our application's object) and toolkit names, once.
void hookAtk();
// ATK's role for an element's.
AtkRole roleOf(ui::Role r);

}  // namespace atk

struct AtkBridge::Impl {
  using Kind = atk::Kind;
  using Node = atk::Node;
  using Element = ui::Element;
  using Role = ui::Role;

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

namespace atk {
// The bridge whose tree ATK's root is.
extern AtkBridge::Impl* current;
}  // namespace atk

}  // namespace recomp::shell
