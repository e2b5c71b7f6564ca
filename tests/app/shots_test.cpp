// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "app/shots.h"
#include "game/manifest.h"
#include "ui/kit.h"
#include "ui/layout.h"
#include "ui/png.h"
#include "uitest.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace recomp::app {
namespace {

using namespace base;
using namespace ui;

constexpr Color logBox{0x0a, 0x0c, 0x11, 255};

struct Png {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  double k = 1;
  Color at(double x, double y) const {
    const size_t i = (size_t(int(y * k)) * size_t(w) + size_t(int(x * k))) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

bool readPng(const std::string& path, Png& out) {
  std::string bytes;
  if (readFile(path, bytes)) return false;
  int n = 0;
  stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &out.w,
                                      &out.h, &n, 4);
  if (!px) return false;
  out.rgba.assign(px, px + size_t(out.w) * size_t(out.h) * 4);
  stbi_image_free(px);
  return true;
}

// Each picture shows its scene: probes at points the screens fix.
void expectScenes(const std::string& dir, Color accent, double k) {
  const int w = int(LW * k), h = int(LH * k);
  Png p[6];
  for (int i = 0; i < 6; i++) {
    ASSERT_TRUE(readPng(paths::join({dir, "screen-" + std::to_string(i) + ".png"}), p[i])) << "screen-" << i;
    EXPECT_EQ(p[i].w, w);
    EXPECT_EQ(p[i].h, h);
    p[i].k = k;
    EXPECT_EQ(p[i].at(450, 3), (Color{0x0b, 0x0e, 0x14, 255})) << "screen-" << i;
    EXPECT_EQ(p[i].at(450, 93), accent) << "screen-" << i;
    EXPECT_EQ(p[i].at(5, 300), bg) << "screen-" << i;
    EXPECT_EQ(p[i].at(300, 560), bg) << "screen-" << i << ": no message line";
  }
  // A button's fill, inside its named box.
  auto fill = [](const Png& png, const layout::Box& b) { return png.at(b.x + b.w / 2, b.y + 4); };
  // 0: the game found, the build button enabled.
  EXPECT_EQ(p[0].at(62, 167), good);
  EXPECT_EQ(fill(p[0], layout::start::kBuild), accent);
  EXPECT_EQ(fill(p[0], layout::start::kChooseGame), edge);
  // 1: not found, the build button disabled.
  EXPECT_EQ(p[1].at(62, 167), warn);
  EXPECT_EQ(fill(p[1], layout::start::kBuild), panel);
  // 2 and 3: the work screen at step 4 of 11, without and with the output box.
  const layout::Box bar = layout::work::kBar;
  const double barY = bar.y + bar.h / 2, filled = bar.x + 3.0 / 11 * bar.w;
  for (int i : {2, 3}) {
    EXPECT_EQ(p[i].at(600, barY), panel);
    EXPECT_EQ(p[i].at(bar.x + 4, barY), accent);
    EXPECT_EQ(p[i].at(filled - 3, barY), accent);
    EXPECT_EQ(p[i].at(filled + 3, barY), panel);
    EXPECT_EQ(fill(p[i], layout::work::kDetails), edge);
    EXPECT_EQ(fill(p[i], layout::work::kCancel), edge);
  }
  EXPECT_EQ(p[2].at(800, 300), bg);
  EXPECT_EQ(p[3].at(800, 300), logBox);
  // 4: two play buttons and the three buttons on the right.
  EXPECT_EQ(fill(p[4], layout::done::play(0)), accent);
  EXPECT_EQ(fill(p[4], layout::done::play(1)), accent);
  EXPECT_EQ(fill(p[4], layout::done::play(2)), bg);
  for (const layout::Box& b :
       {layout::done::kShortcuts, layout::done::kOpenFolder, layout::done::kRebuild, layout::done::kRemove})
    EXPECT_EQ(fill(p[4], b), edge);
  // 5: the failure screen with its log box and "Open the log" enabled.
  EXPECT_EQ(p[5].at(450, 225), logBox);
  EXPECT_EQ(fill(p[5], layout::fail::kBack), edge);
  EXPECT_EQ(fill(p[5], layout::fail::kOpenLog), edge);
  EXPECT_EQ(fill(p[5], layout::fail::kFirstError), panel) << "the sample output reports no error";
  EXPECT_EQ(fill(p[5], layout::fail::kRemove), edge);
  EXPECT_EQ(fill(p[5], layout::fail::kTryAgain), accent);
}

class Shots : public UiTest {
 protected:
  std::unique_ptr<ShotDirector> shots;
  std::string folder;

  void direct(const std::string& dir) {
    folder = dir;
    shots = std::make_unique<ShotDirector>(*a, folder);
  }
  // Runs ticks as the shell does, with `draws` frames per tick (none where
  // skip says so), until the director ends the loop; returns the number of
  // ticks. The shell says each tick stands for two, as a calm window's
  // would: the director counts them one by one all the same.
  int run(int draws, double k = 1, std::function<bool(int64_t)> skip = nullptr) {
    int ticks = 0;
    while (ticks < 1000) {
      ticks++;
      setScale(k);
      a->input().ticks = 2;
      auto [w, h] = shots->layout(LW, LH);
      if (!shots->update()) break;
      if (img.w != w || img.h != h) img.resize(w, h);
      if (skip && skip(a->ticks())) continue;
      for (int i = 0; i < draws; i++) shots->draw(img);
    }
    return ticks;
  }
  // Ticks until the director has staged scene n (with the one before captured).
  void stageScene(int64_t n) {
    while (shots->next() < n) ASSERT_LT(run1(), 1000);
    while (a->ticks() % 8 != 1) run1();
  }
  int run1() {
    setScale(1);
    auto [w, h] = shots->layout(LW, LH);
    EXPECT_TRUE(shots->update());
    if (img.w != w || img.h != h) img.resize(w, h);
    shots->draw(img);
    return int(a->ticks());
  }
  std::vector<std::string> files(const std::string& dir) {
    std::vector<std::string> names;
    for (const DirEntry& e : listDir(dir)) names.push_back(e.name);
    return names;
  }
  const std::vector<std::string> six{"screen-0.png", "screen-1.png", "screen-2.png",
                                     "screen-3.png", "screen-4.png", "screen-5.png"};
};

TEST_F(Shots, EachSceneIsCapturedOnceThenTheLoopEnds) {
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    ASSERT_OK(newApp(a));
    direct(paths::join({tmp.path(), "k" + std::to_string(int(k * 100)), "made", "for", "it"}));
    EXPECT_EQ(run(2, k), 50);  // two drawings per tick, as on a fast display
    EXPECT_EQ(shots->next(), 6);
    EXPECT_EQ(files(folder), six);
    expectScenes(folder, a->kit().accent, k);
  }
}

TEST_F(Shots, AMissedCaptureStagesTheSceneAgain) {
  direct(tmp.path() + "/out");
  // The drawing of tick 7 is lost: scene 0 comes again in tick 9, is captured at 15.
  EXPECT_EQ(run(1, 1, [](int64_t f) { return f == 7; }), 58);
  EXPECT_EQ(files(folder), six);
  expectScenes(folder, a->kit().accent, 1);
}

TEST_F(Shots, AnUnwritableFolderStillEndsTheRun) {
  const std::string blocker = tmp.file("blocker", "x");
  direct(blocker + "/out");
  EXPECT_EQ(run(1), 50);
  EXPECT_EQ(shots->next(), 6);
  EXPECT_FALSE(isDir(folder));
}

TEST_F(Shots, ExistingPicturesAreOverwritten) {
  direct(tmp.sub("out"));
  tmp.file("out/screen-3.png", "not a picture");
  run(1);
  Png p;
  EXPECT_TRUE(readPng(folder + "/screen-3.png", p));
}

// What a screen reader is told of each scene: every element in drawing
// order with its role, its whole name and its state, one row per scene.
TEST_F(Shots, EachSceneIsDescribed) {
  direct(tmp.path() + "/out");
  const std::string repo = a->flow().repoDir();
  const std::string game = paths::join({tmp.path(), "SteamLibrary", "steamapps", "common", "Dravenhold"});
  const std::string note = game::perOS(a->flow().manifest().note);
  const std::vector<std::string> header = {
      "text Dravenhold", "text Recompiled for your computer, from your own copy of the game",
      "text " + std::string(kVersion)};
  const std::string elapsed = "text 12m34s so far. The first build is long; you can leave it running.";
  const std::string step = "Step 4 of 11:  Vostrel: finding every function (about 15 minutes, once)";
  const std::vector<std::vector<std::string>> scenes = {
      {"group Your game", "  text Found in your Steam library", "  text " + game,
       "  button Choose folder\u2026 [focusable]", "group Where to build it", "  text " + repo,
       "  text The build stays here; your game folder is not changed.", "  button Change\u2026 [focusable]",
       "text " + note, "text Nothing from the game is downloaded or shared.", "button Build my recomp [focusable]"},
      {"group Your game", "  text Dravenhold was not found yet",
       "  text Choose the folder it is installed in: the one with System/Dravenhold.exe.",
       "  button Choose folder\u2026 [focusable]", "group Where to build it", "  text " + repo,
       "  text The build stays here; your game folder is not changed.", "  button Change\u2026 [focusable]",
       "text " + note, "text Nothing from the game is downloaded or shared.", "button Build my recomp [disabled]"},
      {"text Building your recomp", "text " + step, "progress = Step 4 of 11", elapsed,
       "button Show details [focusable]", "button Cancel [focusable]"},
      {"text Building your recomp", "text " + step, "progress = Step 4 of 11", elapsed,
       "output = [2/11] Copying your copy of Skarncliff into game\\\n  Already in game\\ (skipping).\n\n"
       "[3/11] Vostrel: analysing vostmain.exe (seconds)\n  Already done (skipping).\n\n"
       "[4/11] Vostrel: finding every function (about 15 minutes, once)\n  Disassembling...",
       "button Hide details [focusable]", "button Cancel [focusable]"},
      {"text Ready to play", "text Built in " + repo, "button Play Vostrel [focusable]",
       "button Play Skarncliff [focusable]", "button Add shortcuts to the desktop [focusable]",
       "button Open the build folder [focusable]", "button Rebuild [focusable]", "button Remove\u2026 [focusable]",
       "text In the game: F11 is fullscreen, F12 changes the scaling."},
      {"text The build stopped",
       "alert the Visual Studio Build Tools did not install. Install them with 'Desktop development with C++', "
       "then run Setup.cmd again.",
       "output = [2/11] Copying your copy of Skarncliff into game\\\n  Already in game\\ (skipping).\n\n"
       "[3/11] Vostrel: analysing vostmain.exe (seconds)\n  Already done (skipping).\n\n"
       "[4/11] Vostrel: finding every function (about 15 minutes, once)\n  Disassembling...\n\n"
       "[1/11] Checking the tools the pipeline needs\n  Python: py -3\n"
       "  Visual Studio 2022 with the C++ tools is not installed.\n"
       "  Install the Visual Studio 2022 Build Tools with the C++ workload now (winget, about 3 GB, asks for admin)? "
       "yes\n\n"
       "Setup stopped: the Visual Studio Build Tools did not install. Install them with 'Desktop development with "
       "C++', then run Setup.cmd again.",
       "button Back [focusable]", "button Open the log [focusable]", "button First error [disabled]",
       "button Remove\u2026 [focusable]", "button Try again [focusable]"},
  };
  for (size_t n = 0; n < scenes.size(); n++) {
    SCOPED_TRACE(testing::Message() << "scene " << n);
    stageScene(int64_t(n));
    std::vector<std::string> want = header;
    want.insert(want.end(), scenes[n].begin(), scenes[n].end());
    EXPECT_EQ(describedLines(a->description()), want);
    EXPECT_EQ(a->description().page, int(a->flow().screen()));
  }
}

TEST_F(Shots, StagingClearsTheMessageAndReplacesTheOutput) {
  direct(tmp.path() + "/out");
  a->flow().folderChosen(Folder::kGame, tmp.path());  // a message left over
  ASSERT_NE(a->flow().message(), "");
  stageScene(5);
  const pipeline::Progress p = a->buildRun().progress();
  EXPECT_EQ(a->flow().screen(), Screen::kFail);
  EXPECT_EQ(a->flow().message(), "");
  EXPECT_EQ(a->buildRun().logPath(), "x");
  EXPECT_EQ(p.step, 4);
  EXPECT_EQ(p.steps, 11);
  EXPECT_EQ(p.stepText, "Vostrel: finding every function (about 15 minutes, once)");
  ASSERT_EQ(p.lines.size(), 15u);
  EXPECT_EQ(p.lines[0], "[2/11] Copying your copy of Skarncliff into game\\");
  EXPECT_EQ(p.lines[14].substr(0, 15), "Setup stopped: ");
  EXPECT_EQ(p.reason.substr(0, 45), "the Visual Studio Build Tools did not install");
  const double elapsed = std::chrono::duration<double>(pipeline::Clock::now() - p.start).count();
  EXPECT_GE(elapsed, 754);
  EXPECT_LT(elapsed, 755);
}

TEST_F(Shots, SampleLaunchersInTheirOrder) {
  direct(tmp.path() + "/out");
  stageScene(4);
  const std::string dir = a->flow().repoDir();
  EXPECT_EQ(a->flow().screen(), Screen::kDone);
  EXPECT_EQ(a->flow().launchers(), (std::vector<std::string>{paths::join({dir, "Vostrel (recomp).cmd"}),
                                                             paths::join({dir, "Skarncliff (recomp).cmd"})}));
}

TEST_F(Shots, SampleGameFolderPassesTheFileTest) {
  const char* manifest = R"({
    "title": "Skarncliff", "repo": "someone/skarncliff-recomp", "accent": "#336699",
    "note": {"default": "n"},
    "game": {"name": "Skarncliff", "files": ["*.exe|game.bin", "level?.dat", "data/level?.dat"], "steam": "Skarn"},
    "sources": [], "setup": {"default": ["true"]}, "play": "*.sh"
  })";
  ASSERT_OK(newAppFrom(manifest, a));
  direct(tmp.path() + "/out");
  stageScene(0);
  const std::string dir = paths::join({tmp.path(), "SteamLibrary", "steamapps", "common", "Skarn"});
  EXPECT_EQ(a->flow().state().game, dir);
  EXPECT_EQ(a->flow().found(), "Found in your Steam library");
  for (const char* f : {"game.exe", "levelx.dat", "data/levelx.dat"}) EXPECT_TRUE(fileExists(dir + "/" + f)) << f;
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat((dir + "/data/levelx.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0644u & ~0022u);
#endif
}

TEST_F(Shots, NoBuildStartsAndNothingIsSaved) {
  direct(tmp.path() + "/out");
  run(1);
  EXPECT_FALSE(a->buildRun().running());
  EXPECT_FALSE(fileExists(a->statePath()));
}

#ifndef _WIN32
TEST_F(Shots, PicturesAreMadeWithMode0666BeforeTheMask) {
  direct(tmp.path() + "/out");
  const mode_t old = umask(0);
  run(1);
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat((folder + "/screen-0.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}
#endif

#if defined(INSTALLER_EXE) && !defined(_WIN32)
// The real program under SDL's dummy video driver, with no display at all,
// in a clean environment with extra added; its exit status.
int runShots(const TempDir& tmp, const std::string& out, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env = {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.path() + "/config",
                                  "TMPDIR=" + tmp.path(), "SDL_VIDEODRIVER=dummy", "PATH=/usr/bin:/bin"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (auto v = envValue(keep)) env.push_back(std::string(keep) + "=" + *v);
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = INSTALLER_EXE, flag = "-shots", dir = out;
  char* argv[] = {exe.data(), flag.data(), dir.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

TEST_F(Shots, TheProgramWritesSixPicturesAndExits) {
  const std::string out = tmp.path() + "/shots";
  (void)makeDirs(out);
  (void)writeFile(out + "/screen-0.png", "stale", 0644);
  EXPECT_EQ(runShots(tmp, out), 0);
  EXPECT_EQ(files(out), six);
  Color accent = kDefaultAccent;
  parseAccent(a->flow().manifest().accent, accent);
  expectScenes(out, accent, 1);
  EXPECT_TRUE(fileExists(tmp.path() + "/SteamLibrary/steamapps/common/Dravenhold/System/Dravenhold.exe"));
}

// LANGUAGE (or the locale) picks the pictures' language; English, asked
// for or not, gives the very same bytes.
TEST_F(Shots, TheProgramWritesThePicturesInTheLanguageAsked) {
  struct Run {
    std::string name;
    std::vector<std::string> env;
  } runs[] = {{"none", {}}, {"en", {"LANGUAGE=en_GB:ja", "LANG=ja_JP.UTF-8"}}, {"ja", {"LANG=ja_JP.UTF-8"}}};
  std::map<std::string, std::vector<std::string>> bytes;
  Color accent = kDefaultAccent;
  parseAccent(a->flow().manifest().accent, accent);
  for (const Run& r : runs) {
    const std::string out = tmp.path() + "/" + r.name;
    ASSERT_EQ(runShots(tmp, out, r.env), 0) << r.name;
    expectScenes(out, accent, 1);
    for (const std::string& f : six) {
      std::string b;
      EXPECT_OK(readFile(out + "/" + f, b));
      bytes[r.name].push_back(b);
    }
  }
  EXPECT_EQ(bytes["en"], bytes["none"]);
  for (size_t i = 0; i < six.size(); i++) EXPECT_NE(bytes["ja"][i], bytes["none"][i]) << six[i];
}
#endif

}  // namespace
}  // namespace recomp::app
