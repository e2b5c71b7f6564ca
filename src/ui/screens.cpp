// SPDX-License-Identifier: MIT
#include "ui/screens.h"

#include <algorithm>
#include <cmath>

#include "base/lang.h"
#include "base/paths.h"
#include "base/text.h"
#include "ui/grow.h"
#include "ui/questions.h"

namespace recomp::ui {

using namespace base;

namespace {

constexpr FontKind kRegular = FontKind::kRegular, kBold = FontKind::kBold, kMono = FontKind::kMono;
// The work screen's line with the time so far: its top and size.
constexpr double kClockY = 222, kClockSize = 14;
// The failure screen's message line, above its row of buttons.
constexpr double kFailMessageY = 492;

// The room of n lines of a text at size, a line every step, from (x, y).
layout::Box lines(double x, double y, double w, double size, double step, int n) {
  return {x, y, w, step * (n - 1) + 1.4 * size};
}

// The screens' titles: one line, smaller where a language needs it.
void title(Kit& kit, Image& dst, std::string_view s, Color c) {
  kit.block(dst, s, lines(36, 120, 828, 24, 24, 1), 24, kBold, c, 24, 16);
}

void drawHeader(Kit& kit, Image& dst, const View& v, Actions& act) {
  kit.rect(dst, 0, 0, 900, 96, kBand);
  kit.rect(dst, 0, 92, 900, 4, kit.accent);
  const double versionX = 864 - kit.width(v.version, 13, kMono);
  kit.block(dst, v.title, lines(36, 20, versionX - 24 - 36, 28, 28, 1), 28, kBold, kInk, 28, 18);
  // TRANSLATORS: the header's button when a newer installer is out; {tag} is its version, such as v0.2.0.
  const std::string label = v.newTag.empty() ? "" : tr("{tag} is out: download", {{"tag", v.newTag}});
  const double lw = kit.width(label, 15, kRegular);
  const double subtitleEnd = v.newTag.empty() ? 864 : 864 - (lw + 32) - 16;
  kit.block(dst, tr("Recompiled for your computer, from your own copy of the game"),
            lines(36, 58, subtitleEnd - 36, 15, 15, 1), 15, kRegular, kDim, 15, 11);
  kit.text(dst, v.version, versionX, 26, 13, kMono, kDim);
  if (!v.newTag.empty())
    kit.button(dst, 864 - (lw + 32), 50, lw + 32, 30, label, false, true, [&act] { act.openRelease(); });
}

void drawStart(Kit& kit, Image& dst, const View& v, Actions& act) {
  kit.card(dst, 120, 120, tr("Your game"));
  kit.dot(dst, 62, 167, v.gameValid ? kGood : kWarn);
  const layout::Box choose = grow(kit, layout::start::kChooseGame, tr("Choose folder\u2026"), false, Anchor::kRight, 340);
  const double inside = choose.x - 16;  // where the card's texts end
  if (v.gameValid) {
    kit.block(dst, v.found, lines(76, 156, inside - 76, 17, 17, 1), 17, kBold, kInk, 17, 13);
    kit.fitText(dst, v.gameFolder, 56, 190, 13, kMono, kDim, std::min(600.0, inside - 56));
  } else {
    kit.block(dst, tr("{game} was not found yet", {{"game", v.gameName}}), lines(76, 156, inside - 76, 17, 17, 1), 17,
              kBold, kInk, 17, 13);
    // TRANSLATORS: {files} names the game's files, such as System/Dravenhold.exe.
    kit.block(dst, tr("Choose the folder it is installed in: the one with {files}.", {{"files", v.filesText}}),
              lines(56, 190, inside - 56, 14, 18, 2), 14, kRegular, kDim, 18, 11);
  }
  kit.button(dst, choose, tr("Choose folder\u2026"), false, true, [&act] { act.chooseGame(); });

  kit.card(dst, 256, 100, tr("Where to build it"));
  if (!v.room.empty())
    kit.text(dst, v.room, 844 - kit.width(v.room, 13, kRegular), 269, 13, kRegular, v.roomShort ? kWarn : kDim);
  const layout::Box change = grow(kit, layout::start::kChangeRoot, tr("Change\u2026"), false, Anchor::kRight, 340);
  kit.fitText(dst, v.buildFolder, 56, 296, 13, kMono, kInk, std::min(600.0, change.x - 16 - 56));
  kit.block(dst, tr("The build stays here; your game folder is not changed."),
            lines(56, 320, change.x - 16 - 56, 14, 14, 1), 14, kRegular, kDim, 14, 11);
  kit.button(dst, change, tr("Change\u2026"), false, true, [&act] { act.chooseRoot(); });

  const layout::Box build = grow(kit, layout::start::kBuild, tr("Build my recomp"), true, Anchor::kRight, 420);
  kit.block(dst, v.note, {36, 376, 828, build.y - 8 - 376}, 15, kRegular, kDim, 22, 12);
  kit.block(dst, tr("Nothing from the game is downloaded or shared."), lines(36, 506, build.x - 16 - 36, 13, 16, 2),
            13, kRegular, kDim, 16, 11);
  kit.button(dst, build, tr("Build my recomp"), true, v.gameValid && !v.building, [&act] { act.build(); });
}

void drawWork(Kit& kit, Image& dst, const View& v, Actions& act) {
  title(kit, dst, tr("Building your recomp"), kInk);
  const std::string tool = toolLabel(v.toolStep, v.toolSteps, v.toolText);
  if (tool.empty()) {
    kit.fitText(dst, stepLabel(v.step, v.steps, v.stepText), 36, 162, 16, kRegular, kInk, 828);
  } else {
    // The tool's count beneath the step, both above the bar.
    kit.fitText(dst, stepLabel(v.step, v.steps, v.stepText), 36, 156, 16, kRegular, kInk, 828);
    kit.fitText(dst, tool, 36, 177, 13, kRegular, kDim, 828);
  }
  kit.progressBar(dst, layout::work::kBar, progress(v.step, v.steps, v.stepDone), v.frame,
                  stepValue(v.step, v.steps, v.toolStep, v.toolSteps));
  // TRANSLATORS: {elapsed} is the time the build has run, such as 12m34s.
  kit.block(dst, tr("{elapsed} so far. The first build is long; you can leave it running.", {{"elapsed", v.elapsed}}),
            lines(36, kClockY, 828, kClockSize, kClockSize, 1), kClockSize, kRegular, kDim, kClockSize, 11);
  if (v.details) kit.outputBox(dst, layout::work::kOutput, v.output, [&act](OutputTop top) { act.scrollOutput(top); });
  const std::string_view details = v.details ? tr("Hide details") : tr("Show details");
  const std::vector<layout::Box> row =
      ui::row(kit, {{layout::work::kDetails, details}}, {layout::work::kCancel, tr("Cancel")});
  kit.button(dst, row[0], details, false, true, [&act] { act.toggleDetails(); });
  kit.button(dst, row[1], tr("Cancel"), false, true, [&act] { act.cancel(); });
  kit.markEscape();
}

void drawDone(Kit& kit, Image& dst, const View& v, Actions& act) {
  title(kit, dst, tr("Ready to play"), kInk);
  kit.fitText(dst, tr("Built in {folder}", {{"folder", v.buildFolder}}), 36, 156, 14, kRegular, kDim, 828);
  // The column on the right: its three buttons as wide as the widest needs.
  const std::string_view shortcuts = tr("Add shortcuts to the desktop"), open = tr("Open the build folder"),
                         removeLabel = tr("Remove\u2026");
  const layout::Box& s = layout::done::kShortcuts;
  const double most = s.x + s.w - (layout::done::kPlay.x + 300 + 16);
  double column = s.w;
  for (std::string_view l : {shortcuts, open, std::string_view(v.rebuild), removeLabel})
    column = std::max(column, std::min(most, buttonNeed(kit, s, l, false)));
  const double playMost = s.x + s.w - column - 16 - layout::done::kPlay.x;
  for (size_t i = 0; i < v.launchers.size(); i++) {
    const std::string p = v.launchers[i], label = playLabel(p);
    const layout::Box b = grow(kit, layout::done::play(i), label, true, Anchor::kLeft, playMost);
    kit.button(dst, b, label, true, true, [&act, p] { act.play(p); });
  }
  kit.button(dst, widen(layout::done::kShortcuts, column, Anchor::kRight), shortcuts, false, true,
             [&act] { act.makeShortcuts(); });
  kit.button(dst, widen(layout::done::kOpenFolder, column, Anchor::kRight), open, false, true,
             [&act] { act.openBuildFolder(); });
  kit.button(dst, widen(layout::done::kRebuild, column, Anchor::kRight), v.rebuild, false, true,
             [&act] { act.showStart(); });
  kit.button(dst, widen(layout::done::kRemove, column, Anchor::kRight), removeLabel, false, true,
             [&act] { act.askRemove(); });
  kit.block(dst, tr("In the game: F11 is fullscreen, F12 changes the scaling."), lines(36, 506, 828, 14, 17, 2), 14,
            kRegular, kDim, 17, 11);
}

void drawFail(Kit& kit, Image& dst, const View& v, Actions& act) {
  title(kit, dst, tr("The build stopped"), kBad);
  const std::vector<std::string> why = kit.paragraph(dst, v.reason, 36, 160, 16, kRegular, kInk, 828, 24, Role::kAlert);
  const double top = boxTop(why.size());
  // A message goes above the buttons, the box giving up its room.
  const double bottom = v.msg.empty() ? 506 : kFailMessageY - 6;
  const OutputShown shown =
      kit.outputBox(dst, {36, top, 828, bottom - top}, v.output, [&act](OutputTop to) { act.scrollOutput(to); });

  const std::string_view back = tr("Back"), log = tr("Open the log"), first = tr("First error"),
                         removeLabel = tr("Remove\u2026"), again = tr("Try again");
  const std::vector<layout::Box> row = ui::row(kit,
                                               {{layout::fail::kBack, back},
                                                {layout::fail::kOpenLog, log},
                                                {layout::fail::kFirstError, first},
                                                {layout::fail::kRemove, removeLabel}},
                                               {layout::fail::kTryAgain, again, true});
  kit.button(dst, row[0], back, false, true, [&act] { act.showStart(); });
  kit.markEscape();
  kit.button(dst, row[1], log, false, v.hasLog, [&act] { act.openLog(); });
  const OutputTop error = v.output.firstError ? scrolledTo(shown, *v.output.firstError) : std::nullopt;
  kit.button(dst, row[2], first, false, v.output.firstError.has_value(), [&act, error] { act.scrollOutput(error); });
  kit.button(dst, row[3], removeLabel, false, !v.building, [&act] { act.askRemove(); });
  kit.button(dst, row[4], again, true, !v.building, [&act] { act.build(); });
}

}  // namespace

void drawFrame(Kit& kit, Image& dst, const View& v, Actions& act) {
  kit.description.page = int(v.screen);
  dst.fill(kBg);
  drawHeader(kit, dst, v, act);
  if (v.ask != Ask::kNone) return drawQuestion(kit, dst, v, act);  // in place of the screen and its message
  switch (v.screen) {
    case Screen::kStart: drawStart(kit, dst, v, act); break;
    case Screen::kWork: drawWork(kit, dst, v, act); break;
    case Screen::kDone: drawDone(kit, dst, v, act); break;
    case Screen::kFail: drawFail(kit, dst, v, act); break;
    case Screen::kRemove: drawRemove(kit, dst, v.remove, act); break;
  }
  if (!v.msg.empty()) {
    // One line: a sentence a language makes longer is drawn a size smaller
    // (its line box kept centred), down to 11, before its middle is cut.
    const double size = kit.fitSize(v.msg, 14, 11, kRegular, 828);
    const double y = v.screen == Screen::kFail ? kFailMessageY : 548;  // there the buttons are at the foot
    kit.fitText(dst, v.msg, 36, y + 0.7 * (14 - size), size, kRegular, kWarn, 828);
  }
}

std::pair<int, int> barRows(double k) {
  const layout::Box bar = layout::work::kBar;
  return {int(std::floor(bar.y * k)) - 1, int(std::ceil((bar.y + bar.h) * k)) + 1};
}

IRect barChange(double k, const View& last, const View& next) {
  // The share the bar is drawn with, a tool's part of its step included.
  const double share = progress(next.step, next.steps, next.stepDone);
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
  // TRANSLATORS: a button that starts the game built; {name} is the launcher's name, such as Dravenhold.
  return tr("Play {name}", {{"name", trimSpace(name)}});
}

std::string rebuildLabel(const std::string& built, const std::string& commit) {
  return std::string(!built.empty() && built != commit ? tr("Update to this version") : tr("Rebuild"));
}

std::string stepLabel(int64_t step, int64_t steps, const std::string& text) {
  if (steps <= 0) return text;
  // TRANSLATORS: the step line above the progress bar; {step} is "Step 3 of 12", {text} the setup's own words.
  return tr("{step}:  {text}", {{"step", stepValue(step, steps)}, {"text", text}});
}

std::string toolLabel(int64_t toolStep, int64_t toolSteps, const std::string& text) {
  if (toolSteps <= 0) return "";
  // TRANSLATORS: a tool's count inside a step, beneath the step line: "156 of 683: Building C object ...";
  // {text} is the tool's own words.
  return tr("{done} of {total}: {text}",
            {{"done", std::to_string(toolStep)}, {"total", std::to_string(toolSteps)}, {"text", text}});
}

std::string stepValue(int64_t step, int64_t steps, int64_t toolStep, int64_t toolSteps) {
  if (steps <= 0) return "";
  const std::string n = std::to_string(step), of = std::to_string(steps);
  if (toolSteps <= 0) return tr("Step {step} of {steps}", {{"step", n}, {"steps", of}});
  // TRANSLATORS: the progress bar's value for screen readers: the step, then a tool's count inside it.
  return tr("Step {step} of {steps}, {done} of {total}",
            {{"step", n}, {"steps", of}, {"done", std::to_string(toolStep)}, {"total", std::to_string(toolSteps)}});
}

double progress(int64_t step, int64_t steps, double stepDone) {
  if (steps <= 0) return 0.02;
  return std::max(0.02, (double(step - 1) + stepDone) / double(steps));
}

std::optional<double> barShare(const View& v) {
  if (v.steps <= 0) return std::nullopt;
  return progress(v.step, v.steps, v.stepDone);
}

double boxTop(size_t reasonLines) { return std::max(160.0 + 24.0 * double(reasonLines) + 8, 220.0); }

}  // namespace recomp::ui
