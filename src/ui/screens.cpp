// SPDX-License-Identifier: MIT
#include "ui/screens.h"

#include <algorithm>
#include <cmath>

#include "base/paths.h"
#include "base/text.h"

namespace recomp::ui {

using namespace base;

namespace {

constexpr FontKind kRegular = FontKind::kRegular, kBold = FontKind::kBold, kMono = FontKind::kMono;
// The work screen's line with the time so far: its top and size.
constexpr double kClockY = 222, kClockSize = 14;

void drawHeader(Kit& kit, Image& dst, const View& v, Actions& act) {
  kit.rect(dst, 0, 0, 900, 96, kBand);
  kit.rect(dst, 0, 92, 900, 4, kit.accent);
  kit.text(dst, v.title, 36, 20, 28, kBold, kInk);
  kit.text(dst, "Recompiled for your computer, from your own copy of the game", 36, 58, 15, kRegular, kDim);
  kit.text(dst, v.version, 864 - kit.width(v.version, 13, kMono), 26, 13, kMono, kDim);
  if (!v.newTag.empty()) {
    const std::string label = v.newTag + " is out: download";
    const double lw = kit.width(label, 15, kRegular);
    kit.button(dst, 864 - (lw + 32), 50, lw + 32, 30, label, false, true, [&act] { act.openRelease(); });
  }
}

void drawStart(Kit& kit, Image& dst, const View& v, Actions& act) {
  kit.card(dst, 120, 120, "Your game");
  kit.dot(dst, 62, 167, v.gameValid ? kGood : kWarn);
  if (v.gameValid) {
    kit.text(dst, v.found, 76, 156, 17, kBold, kInk);
    kit.fitText(dst, v.gameFolder, 56, 190, 13, kMono, kDim, 600);
  } else {
    kit.text(dst, v.gameName + " was not found yet", 76, 156, 17, kBold, kInk);
    kit.text(dst, "Choose the folder it is installed in: the one with " + v.filesText + ".", 56, 190, 14, kRegular,
             kDim);
  }
  kit.button(dst, layout::start::kChooseGame, "Choose folder\u2026", false, true, [&act] { act.chooseGame(); });

  kit.card(dst, 256, 100, "Where to build it");
  kit.fitText(dst, v.buildFolder, 56, 296, 13, kMono, kInk, 600);
  kit.text(dst, "The build stays here; your game folder is not changed.", 56, 320, 14, kRegular, kDim);
  kit.button(dst, layout::start::kChangeRoot, "Change\u2026", false, true, [&act] { act.chooseRoot(); });

  kit.paragraph(dst, v.note, 36, 376, 15, kRegular, kDim, 828, 22);
  kit.text(dst, "Nothing from the game is downloaded or shared.", 36, 506, 13, kRegular, kDim);
  kit.button(dst, layout::start::kBuild, "Build my recomp", true, v.gameValid && !v.building, [&act] { act.build(); });
}

void drawWork(Kit& kit, Image& dst, const View& v, Actions& act) {
  kit.text(dst, "Building your recomp", 36, 120, 24, kBold, kInk);
  kit.fitText(dst, stepLabel(v.step, v.steps, v.stepText), 36, 162, 16, kRegular, kInk, 828);
  kit.progressBar(dst, layout::work::kBar, progress(v.step, v.steps), v.frame, stepValue(v.step, v.steps));
  kit.text(dst, v.elapsed + " so far. The first build is long; you can leave it running.", 36, kClockY, kClockSize,
           kRegular, kDim);
  if (v.details) kit.outputBox(dst, {36, 256, 828, 250}, v.lastLines);
  kit.button(dst, layout::work::kDetails, v.details ? "Hide details" : "Show details", false, true,
             [&act] { act.toggleDetails(); });
  kit.button(dst, layout::work::kCancel, "Cancel", false, true, [&act] { act.cancel(); });
  kit.markEscape();
}

void drawDone(Kit& kit, Image& dst, const View& v, Actions& act) {
  kit.text(dst, "Ready to play", 36, 120, 24, kBold, kInk);
  kit.fitText(dst, "Built in " + v.buildFolder, 36, 156, 14, kRegular, kDim, 828);
  for (size_t i = 0; i < v.launchers.size(); i++) {
    const std::string p = v.launchers[i];
    kit.button(dst, layout::done::play(i), playLabel(p), true, true, [&act, p] { act.play(p); });
  }
  kit.button(dst, layout::done::kShortcuts, "Add shortcuts to the desktop", false, true,
             [&act] { act.makeShortcuts(); });
  kit.button(dst, layout::done::kOpenFolder, "Open the build folder", false, true, [&act] { act.openBuildFolder(); });
  kit.button(dst, layout::done::kRebuild, v.rebuild, false, true, [&act] { act.showStart(); });
  kit.text(dst, "In the game: F11 is fullscreen, F12 changes the scaling.", 36, 506, 14, kRegular, kDim);
}

void drawFail(Kit& kit, Image& dst, const View& v, Actions& act) {
  kit.text(dst, "The build stopped", 36, 120, 24, kBold, kBad);
  const std::vector<std::string> why = kit.paragraph(dst, v.reason, 36, 160, 16, kRegular, kInk, 828, 24, Role::kAlert);
  const double top = boxTop(why.size());
  kit.outputBox(dst, {36, top, 828, 506 - top}, v.tail);

  kit.button(dst, layout::fail::kBack, "Back", false, true, [&act] { act.showStart(); });
  kit.markEscape();
  kit.button(dst, layout::fail::kOpenLog, "Open the log", false, v.hasLog, [&act] { act.openLog(); });
  kit.button(dst, layout::fail::kTryAgain, "Try again", true, !v.building, [&act] { act.build(); });
}

}  // namespace

void drawFrame(Kit& kit, Image& dst, const View& v, Actions& act) {
  kit.description.page = int(v.screen);
  dst.fill(kBg);
  drawHeader(kit, dst, v, act);
  switch (v.screen) {
    case Screen::kStart: drawStart(kit, dst, v, act); break;
    case Screen::kWork: drawWork(kit, dst, v, act); break;
    case Screen::kDone: drawDone(kit, dst, v, act); break;
    case Screen::kFail: drawFail(kit, dst, v, act); break;
  }
  if (!v.msg.empty()) kit.fitText(dst, v.msg, 36, 548, 14, kRegular, kWarn, 828);
}

std::pair<int, int> barRows(double k) {
  const layout::Box bar = layout::work::kBar;
  return {int(std::floor(bar.y * k)) - 1, int(std::ceil((bar.y + bar.h) * k)) + 1};
}

IRect barChange(double k, const View& last, const View& next) {
  const double share = progress(next.step, next.steps);
  const layout::Box a = Kit::barHighlight(layout::work::kBar, share, last.frame);
  const layout::Box b = Kit::barHighlight(layout::work::kBar, share, next.frame);
  const auto [top, bottom] = barRows(k);
  // Two columns to spare on each side, for the rounded ends' anti-aliasing.
  return {int64_t(std::floor(std::min(a.x, b.x) * k)) - 2, top, int64_t(std::ceil(std::max(a.x + a.w, b.x + b.w) * k)) + 2,
          bottom};
}

std::pair<int, int> clockRows(double k) {
  return {int(std::floor((kClockY - kClockSize) * k)) - 1, int(std::ceil((kClockY + 2.5 * kClockSize) * k)) + 1};
}

std::string playLabel(const std::string& p) {
  std::string name = paths::base(p);
  if (size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  if (endsWith(name, "(recomp)")) name.resize(name.size() - 8);
  return "Play " + trimSpace(name);
}

std::string rebuildLabel(const std::string& built, const std::string& commit) {
  return !built.empty() && built != commit ? "Update to this version" : "Rebuild";
}

std::string stepLabel(int64_t step, int64_t steps, const std::string& text) {
  if (steps <= 0) return text;
  return stepValue(step, steps) + ":  " + text;
}

std::string stepValue(int64_t step, int64_t steps) {
  if (steps <= 0) return "";
  return strf("Step %lld of %lld", (long long)step, (long long)steps);
}

double progress(int64_t step, int64_t steps) {
  if (steps <= 0) return 0.02;
  return std::max(0.02, double(step - 1) / double(steps));
}

double boxTop(size_t reasonLines) { return std::max(160.0 + 24.0 * double(reasonLines) + 8, 220.0); }

std::vector<std::string> tailLines(const std::deque<std::string>& lines, size_t n) {
  std::vector<std::string> out;
  for (auto it = lines.rbegin(); it != lines.rend() && out.size() < n; ++it) {
    if (trimSpace(*it).empty()) continue;
    out.push_back(it->substr(0, it->find_last_not_of(' ') + 1));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::string> lastLines(const std::deque<std::string>& lines, size_t n) {
  const size_t from = lines.size() > n ? lines.size() - n : 0;
  return {lines.begin() + std::ptrdiff_t(from), lines.end()};
}

}  // namespace recomp::ui
