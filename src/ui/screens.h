// SPDX-License-Identifier: MIT
// The screens and the header and message line around them. They draw
// a View, a plain copy of everything they show, and turn clicks into calls
// of Actions; they hold no state of their own and take no lock.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/kit.h"
#include "ui/outbox.h"
#include "ui/remove.h"

namespace recomp::ui {

enum class Screen { kStart, kWork, kDone, kFail, kRemove };

// A question drawn in place of the screen (ui/questions.h): closing while a
// build runs, building with less room on the disk than the build needs.
enum class Ask { kNone, kClose, kRoom };

// What one frame shows. Equal views draw equal pixels.
struct View {
  Screen screen = Screen::kStart;
  // Every screen: the header and the message line.
  std::string title, version;
  std::string newTag;  // a newer release's tag; empty for none
  std::string msg;
  // The start and failure screens: the last build's task has not ended yet,
  // so no new build can start.
  bool building = false;
  // The start screen.
  bool gameValid = false;
  std::string found, gameFolder, gameName, filesText, buildFolder, note;
  // The room free on the build folder's disk ("41.2 GB free"), empty when
  // not known; short when it is less than the build needs (drawn in warn).
  std::string room;
  bool roomShort = false;
  // The work screen.
  int64_t step = 0, steps = 0;
  std::string stepText;
  // A tool's count inside the step, shown beneath it; toolSteps 0 for none.
  int64_t toolStep = 0, toolSteps = 0;
  std::string toolText;
  double stepDone = 0;  // the share of the step that the tool's count has done
  std::string elapsed;  // "12m34s"
  int64_t frame = 0;    // moves the progress bar's highlight
  bool details = false;
  // The work screen's output box (when details) and the failure screen's.
  OutputView output;
  // The done screen.
  std::vector<std::string> launchers;
  std::string rebuild;  // the rebuild button's label
  // The failure screen.
  std::string reason;
  bool hasLog = false;
  // Any screen: the question asked over it, and its words.
  Ask ask = Ask::kNone;
  std::string question;
  // The removal's screen.
  RemoveView remove;

  bool operator==(const View&) const = default;
};

// What the buttons do.
class Actions {
 public:
  virtual ~Actions() = default;
  virtual void openRelease() = 0;
  virtual void chooseGame() = 0;
  virtual void chooseRoot() = 0;
  virtual void build() = 0;
  virtual void toggleDetails() = 0;
  virtual void cancel() = 0;
  virtual void play(const std::string& launcher) = 0;
  virtual void makeShortcuts() = 0;
  virtual void openBuildFolder() = 0;
  virtual void showStart() = 0;  // Back, Rebuild
  virtual void openLog() = 0;
  // The output box is to stand at top (the wheel, its keys, "First error").
  virtual void scrollOutput(OutputTop top) = 0;
  // A question's answer: yes stops the build and closes, or builds anyway;
  // no keeps building, or goes back.
  virtual void answer(bool yes) = 0;
  // "Remove…" (the done and failure screens), then "Remove" and "Keep".
  virtual void askRemove() = 0;
  virtual void remove() = 0;
  virtual void keep() = 0;
};

// Draws the whole frame: background, header, the view's screen, message
// line; the kit describes it as it goes (Kit::description, page: the screen).
void drawFrame(Kit& kit, Image& dst, const View& v, Actions& act);

// The device rows [first, second) that the work screen's progress bar
// touches at scale k (with a row to spare on each side). A frame whose view
// differs from the last only in frame changes nothing outside them.
std::pair<int, int> barRows(double k);
// The device pixels, within barRows(k), that a frame of view next can differ
// in from one of last when the two differ only in frame: around the bar's
// highlight in either.
IRect barChange(double k, const View& last, const View& next);
// The same for the line under the bar that gives the time so far (its line
// box, with half a line to spare above and below): a view that differs in
// elapsed too changes nothing outside these rows and the bar's.
std::pair<int, int> clockRows(double k);

// Lines the work screen's output box has room for, and the most the
// failure screen's has (below a reason of one or two lines).
inline constexpr size_t kWorkLines = 14, kFailLines = 16;

// "Play " and the launcher's file name without its extension and a final
// "(recomp)": .../Dravenhold (recomp).cmd gives "Play Dravenhold".
std::string playLabel(const std::string& p);
// "Update to this version" when the last build was of another commit than
// this installer's, else "Rebuild".
std::string rebuildLabel(const std::string& built, const std::string& commit);
// "Step n of m:  text", or the text alone before the first progress line.
std::string stepLabel(int64_t step, int64_t steps, const std::string& text);
// "k of j: text", a tool's count beneath the step label; empty for none.
std::string toolLabel(int64_t toolStep, int64_t toolSteps, const std::string& text);
// "Step n of m", the progress bar's value, with ", k of j" while a tool's
// count runs in the step; empty before the first progress line.
std::string stepValue(int64_t step, int64_t steps, int64_t toolStep = 0, int64_t toolSteps = 0);
// Share of the progress bar to fill: at least 0.02, the current step not
// done but for the share stepDone (0 to 1) that a tool's count inside it
// has shown, so step n of m fills between (n - 1) / m and n / m.
double progress(int64_t step, int64_t steps, double stepDone = 0);
// The work screen's bar as a share known, for the taskbar too: none while
// no step is known (the bar shows its least share then).
std::optional<double> barShare(const View& v);
// Top of the failure screen's log box below n reason lines.
double boxTop(size_t reasonLines);

}  // namespace recomp::ui
