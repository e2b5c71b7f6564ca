// SPDX-License-Identifier: MIT
// The screenshot mode: a director between the window's loop and App that
// stages each screen with sample data through App's public calls, captures
// it into screen-<n>.png, then ends the loop.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "app/app.h"
#include "ui/frame.h"

namespace recomp::app {

class ShotDirector final : public ui::FrameCallbacks {
 public:
  // What a capture does with scene n's frame, instead of writing its picture.
  using Capture = std::function<void(const ui::Image& frame, int64_t n)>;
  // The pictures go into folder, made when needed; or each frame to capture.
  ShotDirector(App& app, std::string folder, Capture capture = nullptr)
      : app_(app), folder_(std::move(folder)), capture_(std::move(capture)) {}

  ui::Input& input() override { return app_.input(); }
  std::pair<int, int> layout(int w, int h) override { return app_.layout(w, h); }
  // App's tick; every eighth tick stages the next scene, and once every
  // scene is captured the tick after ends the loop as closing the window
  // does.
  bool update() override;
  // App's frame; six ticks after a scene was staged it is captured, once
  // even when a tick draws several frames.
  bool draw(ui::Image& dst) override;
  ui::IRect drawnArea() const override { return app_.drawnArea(); }
  bool pointer() const override { return app_.pointer(); }
  const ui::Description& description() const override { return app_.description(); }
  // Nothing: the staged screens are no build's.
  const ui::Outside& outside() const override { return nothing_; }

  // The next scene and file.
  int64_t next() const { return next_; }

 private:
  void stage();
  void capture(const ui::Image& dst);

  App& app_;
  const std::string folder_;
  const Capture capture_;
  int64_t next_ = 0;
  int64_t captured_ = -1;  // the tick of the last capture
  bool quitting_ = false;
  const ui::Outside nothing_;
};

}  // namespace recomp::app
