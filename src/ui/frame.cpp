// The frame loop's three callbacks: Layout, Update (input, queued work,
// shut-down) and Draw (the header, the current screen, the message line).
#include <cmath>

#include "core/app.h"
#include "desktop/desktop.h"
#include "term/term.h"
#include "ui/kit.h"
#include "ui/raster.h"

std::pair<int, int> App::Layout(int ow, int oh) {
  k = in.scale;
  return {int(std::trunc(ow * k)), int(std::trunc(oh * k))};
}

bool App::Update() {
  frame++;
  if (in.closed || quitting) {
    int64_t running;
    {
      std::lock_guard<std::mutex> lock(mu);
      running = pid;
    }
    if (running != 0) Kill(running);
    return false;
  }

  std::vector<std::function<void()>> run;
  {
    std::lock_guard<std::mutex> lock(mu);
    run.swap(later);
  }
  for (auto& fn : run) fn();

  if (!shots.empty()) shotScene();

  // Clicks go to what the last drawn frame showed, even if a closure above
  // has changed the screen since.
  hits = nextHits;
  if (in.leftTicks == 1) {
    const auto [px, py] = logicalCursor(in, k);
    for (const hit& h : hits) {
      if (h.r.contains(px, py)) {
        std::function<void()> fn = h.fn;
        fn();
        break;
      }
    }
  }
  pointer = hover;
  return true;
}

void App::Draw(Image& dst) {
  nextHits = std::vector<hit>();
  hover = false;
  dst.fill(bg);

  rect(dst, 0, 0, 900, 96, Color{0x0b, 0x0e, 0x14, 255});
  rect(dst, 0, 92, 900, 4, accent);
  text(dst, m.Title, 36, 20, 28, bold, ink);
  text(dst, "Recompiled for your computer, from your own copy of the game", 36, 58, 15, regular, dim);
  text(dst, version, 864 - width(version, 13, mono), 26, 13, mono, dim);

  {
    // One consistent view of what the build and the release check share.
    std::lock_guard<std::mutex> lock(mu);
    if (!newTag.empty()) {
      const std::string label = newTag + " is out: download";
      const double lw = width(label, 15, regular);
      // newURL was stored with newTag, before this frame saw the tag.
      button(dst, 864 - (lw + 32), 50, lw + 32, 30, label, false, true, [this] { open(newURL); });
    }
    switch (scr) {
      case scStart: drawStart(dst); break;
      case scWork: drawWork(dst); break;
      case scDone: drawDone(dst); break;
      case scFail: drawFail(dst); break;
      default: break;
    }
  }

  if (!msg.empty()) text(dst, fit(msg, 14, regular, 828), 36, 548, 14, regular, warn);

  // Several frames may be drawn in one tick; the scene is captured once.
  if (!shots.empty() && frame % 8 == 7 && shotSavedFrame != frame) {
    shotSavedFrame = frame;
    saveShot(dst);
  }
}
