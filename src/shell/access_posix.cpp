// SPDX-License-Identifier: MIT
#include "shell/access_posix.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "shell/atk_posix.h"

namespace recomp::shell {

using ui::Element;
using ui::Role;
using namespace atk;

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
