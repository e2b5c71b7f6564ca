// SPDX-License-Identifier: MIT
// The four screens and the header and message line around them. They draw
// a View, a plain copy of everything they show, and turn clicks into calls
// of Actions; they hold no state of their own and take no lock.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "ui/kit.h"

namespace recomp::ui {

enum class Screen { kStart, kWork, kDone, kFail };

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
  // The work screen.
  int64_t step = 0, steps = 0;
  std::string stepText;
  std::string elapsed;  // "12m34s"
  int64_t frame = 0;    // moves the progress bar's highlight
  bool details = false;
  std::vector<std::string> lastLines;  // the output's last lines, oldest first
  // The done screen.
  std::vector<std::string> launchers;
  std::string rebuild;  // the rebuild button's label
  // The failure screen.
  std::string reason;
  std::vector<std::string> tail;  // the output's last lines with text
  bool hasLog = false;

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

// Lines of the work screen's output box, and of the failure screen's tail.
inline constexpr size_t kWorkLines = 14, kTailLines = 12;

// "Play " and the launcher's file name without its extension and a final
// "(recomp)": .../Dravenhold (recomp).cmd gives "Play Dravenhold".
std::string playLabel(const std::string& p);
// "Update to this version" when the last build was of another commit than
// this installer's, else "Rebuild".
std::string rebuildLabel(const std::string& built, const std::string& commit);
// "Step n of m:  text", or the text alone before the first progress line.
std::string stepLabel(int64_t step, int64_t steps, const std::string& text);
// "Step n of m", the progress bar's value; empty before the first progress line.
std::string stepValue(int64_t step, int64_t steps);
// Share of the progress bar to fill: at least 0.02, the current step not done.
double progress(int64_t step, int64_t steps);
// Top of the failure screen's log box below n reason lines.
double boxTop(size_t reasonLines);
// The last n output lines that hold text, oldest first, without trailing spaces.
std::vector<std::string> tailLines(const std::deque<std::string>& lines, size_t n);
// The last n output lines, oldest first.
std::vector<std::string> lastLines(const std::deque<std::string>& lines, size_t n);

}  // namespace recomp::ui
