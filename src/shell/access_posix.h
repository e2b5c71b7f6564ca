// SPDX-License-Identifier: MIT
// The SDL2 shell's accessibility: AT-SPI, the desktop's accessibility bus,
// through ATK and its bridge to the bus (at-spi2-atk). The window is not a
// toolkit's, so the bridge gets a tree of ATK objects of our own: the
// application, its frame (the window, named by its title) and the elements
// of the last drawn frame's description (ui/access.h), with the events
// that shell/access.h decides.
//
// Nothing of it costs an ordinary start: ATK, GLib and the bridge are
// loaded (dlopen) only once the desktop's accessibility is found on, which
// is asked of the session bus once the first frame is on screen (never
// starting a bus or the accessibility service), and watched from then on.
// The bridge's requests are served on the UI thread, in the GLib context
// that the shell iterates in its loop (tick, waitUntil).
#pragma once
#include <memory>
#include <string>

#include "shell/access.h"
#include "ui/access.h"
#include "ui/input.h"

struct SDL_Window;

namespace recomp::shell {

class AtkBridge {
 public:
  using Clock = AccessNotifier::Clock;

  // window: where the window is on screen (null: at 0,0). A button pressed
  // through the bus lands in in.presses for the next tick.
  AtkBridge(SDL_Window* window, std::string title, ui::Input& in);
  ~AtkBridge();
  AtkBridge(const AtkBridge&) = delete;
  AtkBridge& operator=(const AtkBridge&) = delete;

  // Once the first frame is on screen: whether the desktop's accessibility
  // is on (org.a11y.Status on the session bus's org.a11y.Bus: IsEnabled or
  // ScreenReaderEnabled; NO_AT_BRIDGE=1 keeps it off), starting the bridge
  // if it is. Without a session bus, nothing happens.
  void watchDesktop();
  // Loads ATK and makes the tree, without the bus: what watchDesktop does
  // before it starts the bridge. False when ATK cannot be loaded.
  bool startTree();
  // The tree exists: frames are described to it.
  bool active() const;
  // The application's AtkObject (for tests); null before startTree.
  void* root() const;

  // A newly drawn frame; unitsPerLogical converts its bounds to the
  // window's coordinates (the scale on X11).
  void frame(const ui::Description& d, double unitsPerLogical, Clock::time_point now);
  // Each tick: the desktop's switch, the bus's pending requests, the name
  // and value events held back.
  void tick(Clock::time_point now);
  // The window got or lost the keyboard focus.
  void focus(bool focused);
  // Serves the bus until due. Returns early, true, when fd (if >= 0) can
  // be read or a button was pressed through the bus.
  bool waitUntil(Clock::time_point due, int fd);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace recomp::shell
