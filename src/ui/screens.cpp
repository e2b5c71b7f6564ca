// The four screens. Draw calls them with mu held, so each reads one
// consistent snapshot of what the build task writes.
#include "ui/screens.h"

#include <algorithm>
#include <chrono>

#include "core/app.h"
#include "core/paths.h"
#include "core/text.h"
#include "desktop/desktop.h"
#include "ui/kit.h"
#include "ui/raster.h"

namespace {

constexpr Color logBox{0x0a, 0x0c, 0x11, 255};

}  // namespace

std::string playLabel(const std::string& p) {
  std::string name = paths::base(p);
  if (size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  if (endsWith(name, "(recomp)")) name.resize(name.size() - 8);
  return "Play " + trimSpace(name);
}

std::string rebuildLabel(const std::string& built) {
  return !built.empty() && built != commit ? "Update to this version" : "Rebuild";
}

std::string stepLabel(int64_t step, int64_t steps, const std::string& text) {
  if (steps <= 0) return text;
  return strf("Step %lld of %lld:  %s", (long long)step, (long long)steps, text.c_str());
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

void App::drawStart(Image& dst) {
  card(dst, 120, 120, "YOUR GAME");
  const bool valid = m.isGame(st.Game);
  dot(dst, 62, 167, valid ? good : warn);
  if (valid) {
    text(dst, found, 76, 156, 17, bold, ink);
    text(dst, fit(st.Game, 13, mono, 600), 56, 190, 13, mono, dim);
  } else {
    text(dst, m.Game.Name + " was not found yet", 76, 156, 17, bold, ink);
    text(dst, "Choose the folder it is installed in: the one with " + m.filesText() + ".", 56, 190, 14, regular,
         dim);
  }
  button(dst, 674, 162, 170, 40, "Choose folder\u2026", false, true, [this] { chooseGame(); });

  card(dst, 256, 100, "WHERE TO BUILD IT");
  text(dst, fit(repoDir(), 13, mono, 600), 56, 296, 13, mono, ink);
  text(dst, "The build stays here; your game folder is not changed.", 56, 320, 14, regular, dim);
  button(dst, 674, 288, 170, 40, "Change\u2026", false, true, [this] { chooseRoot(); });

  const std::vector<std::string> note = wrap(perOS(m.Note), 15, regular, 828);
  for (size_t i = 0; i < note.size(); i++) text(dst, note[i], 36, 376 + 22.0 * double(i), 15, regular, dim);
  text(dst, "Nothing from the game is downloaded or shared.", 36, 506, 13, regular, dim);
  // The folder is tested again: it may have changed on disk since the card.
  button(dst, 634, 478, 230, 54, "Build my recomp", true, m.isGame(st.Game), [this] { build(); });
}

void App::drawWork(Image& dst) {
  text(dst, "Building your recomp", 36, 120, 24, bold, ink);
  text(dst, fit(stepLabel(step, steps, stepText), 16, regular, 828), 36, 162, 16, regular, ink);

  const double fill = progress(step, steps) * 828;
  round(dst, 36, 196, 828, 14, 7, panel);
  round(dst, 36, 196, fill, 14, 7, accent);
  round(dst, 36 + double(frame % 90) / 90 * fill, 196, std::min(60.0, fill), 14, 7, lighten(accent, 50));

  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  text(dst, durationText(elapsed) + " so far. The first build is long; you can leave it running.", 36, 222, 14,
       regular, dim);

  if (details) {
    round(dst, 36, 256, 828, 250, 8, logBox);
    const size_t from = lines.size() > 14 ? lines.size() - 14 : 0;
    for (size_t i = from; i < lines.size(); i++)
      text(dst, fit(lines[i], 12, mono, 796), 52, 268 + 16.5 * double(i - from), 12, mono, dim);
  }
  button(dst, 36, 518, 160, 40, details ? "Hide details" : "Show details", false, true, [this] { details = !details; });
  button(dst, 704, 518, 160, 40, "Cancel", false, true, [this] { cancel(); });
}

// Back to the start screen. The build task reads scr under mu, and a
// cancelled build may still be running, so the write takes it too.
static void showStart(App& a) {
  std::lock_guard<std::mutex> lock(a.mu);
  a.scr = scStart;
}

void App::drawDone(Image& dst) {
  text(dst, "Ready to play", 36, 120, 24, bold, ink);
  text(dst, fit("Built in " + repoDir(), 14, regular, 828), 36, 156, 14, regular, dim);
  for (size_t i = 0; i < launchers.size(); i++) {
    const std::string p = launchers[i];
    button(dst, 36, 196 + 72.0 * double(i), 420, 58, playLabel(p), true, true, [this, p] { play(p); });
  }
  button(dst, 614, 196, 250, 42, "Add shortcuts to the desktop", false, true, [this] { desktop(); });
  button(dst, 614, 250, 250, 42, "Open the build folder", false, true, [this] { open(repoDir()); });
  button(dst, 614, 304, 250, 42, rebuildLabel(st.Built), false, true, [this] { showStart(*this); });
  text(dst, "In the game: F11 is fullscreen, F12 changes the scaling.", 36, 506, 14, regular, dim);
}

void App::drawFail(Image& dst) {
  text(dst, "The build stopped", 36, 120, 24, bold, bad);
  const std::vector<std::string> why = wrap(reason, 16, regular, 828);
  for (size_t j = 0; j < why.size(); j++) text(dst, why[j], 36, 160 + 24.0 * double(j), 16, regular, ink);

  const double top = boxTop(why.size());
  round(dst, 36, top, 828, 506 - top, 8, logBox);
  const std::vector<std::string> tail = tailLines(lines, 12);
  for (size_t i = 0; i < tail.size(); i++) {
    const double y = top + 12 + 16.5 * double(i);
    if (y < 490) text(dst, fit(tail[i], 12, mono, 796), 52, y, 12, mono, dim);
  }

  button(dst, 36, 518, 160, 40, "Back", false, true, [this] { showStart(*this); });
  button(dst, 208, 518, 160, 40, "Open the log", false, !logPath.empty(), [this] {
    if (!logPath.empty()) open(logPath);
  });
  button(dst, 664, 518, 200, 40, "Try again", true, true, [this] { build(); });
}
