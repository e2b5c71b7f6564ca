#include <cmath>

#include "core/app.h"
#include "ui/raster.h"

std::pair<int, int> App::Layout(int ow, int oh) {
  k = in.scale;
  return {int(std::trunc(ow * k)), int(std::trunc(oh * k))};
}

bool App::Update() {
  frame++;
  if (in.closed || quitting) return false;
  std::vector<std::function<void()>> run;
  {
    std::lock_guard<std::mutex> lock(mu);
    run.swap(later);
  }
  for (auto& fn : run) fn();
  pointer = hover;
  return true;
}

void App::Draw(Image& dst) {
  nextHits.clear();
  hover = false;
  dst.fill(bg);
}
