// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "ui/kit.h"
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
#include <stb/stb_image.h>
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
  // 0: the game found, the build button enabled.
  EXPECT_EQ(p[0].at(62, 167), good);
  EXPECT_EQ(p[0].at(640, 484), accent);
  // 1: not found, the build button disabled.
  EXPECT_EQ(p[1].at(62, 167), warn);
  EXPECT_EQ(p[1].at(640, 484), panel);
  // 2 and 3: the work screen at step 4 of 11, without and with the output box.
  for (int i : {2, 3}) {
    EXPECT_EQ(p[i].at(600, 203), panel);
    EXPECT_EQ(p[i].at(40, 203), accent);
    EXPECT_EQ(p[i].at(36 + 3.0 / 11 * 828 - 3, 203), accent);
    EXPECT_EQ(p[i].at(36 + 3.0 / 11 * 828 + 3, 203), panel);
    EXPECT_EQ(p[i].at(42, 540), edge);  // Show / Hide details
  }
  EXPECT_EQ(p[2].at(800, 300), bg);
  EXPECT_EQ(p[3].at(800, 300), logBox);
  // 4: two play buttons and the three buttons on the right.
  EXPECT_EQ(p[4].at(40, 200), accent);
  EXPECT_EQ(p[4].at(40, 272), accent);
  EXPECT_EQ(p[4].at(40, 344), bg);
  EXPECT_EQ(p[4].at(620, 200), edge);
  // 5: the failure screen with its log box and "Open the log" enabled.
  EXPECT_EQ(p[5].at(450, 225), logBox);
  EXPECT_EQ(p[5].at(212, 522), edge);
  EXPECT_EQ(p[5].at(668, 522), accent);
}

class Shots : public UiTest {
 protected:
  // Runs ticks as the shell does, with `draws` frames per tick (none where
  // skip says so), until Update ends the loop; returns the number of ticks.
  int run(int draws, double k = 1, std::function<bool(int64_t)> skip = nullptr) {
    int ticks = 0;
    while (ticks < 1000) {
      ticks++;
      setScale(k);
      auto [w, h] = a->layout(LW, LH);
      if (!a->update()) break;
      if (img.w != w || img.h != h) img.resize(w, h);
      if (skip && skip(a->frame)) continue;
      for (int i = 0; i < draws; i++) a->draw(img);
    }
    return ticks;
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
    a->shots.folder = paths::join({tmp.path(), "k" + std::to_string(int(k * 100)), "made", "for", "it"});
    EXPECT_EQ(run(2, k), 50);  // two drawings per tick, as on a fast display
    EXPECT_EQ(a->shots.next, 6);
    EXPECT_TRUE(a->shots.quitting);
    EXPECT_EQ(files(a->shots.folder), six);
    expectScenes(a->shots.folder, a->kit.accent, k);
  }
}

TEST_F(Shots, AMissedCaptureStagesTheSceneAgain) {
  a->shots.folder = tmp.path() + "/out";
  // The drawing of tick 7 is lost: scene 0 comes again in tick 9, is captured at 15.
  EXPECT_EQ(run(1, 1, [](int64_t f) { return f == 7; }), 58);
  EXPECT_EQ(files(a->shots.folder), six);
  expectScenes(a->shots.folder, a->kit.accent, 1);
}

TEST_F(Shots, AnUnwritableFolderStillEndsTheRun) {
  const std::string blocker = tmp.file("blocker", "x");
  a->shots.folder = blocker + "/out";
  EXPECT_EQ(run(1), 50);
  EXPECT_EQ(a->shots.next, 6);
  EXPECT_FALSE(isDir(a->shots.folder));
}

TEST_F(Shots, ExistingPicturesAreOverwritten) {
  a->shots.folder = tmp.sub("out");
  tmp.file("out/screen-3.png", "not a picture");
  run(1);
  Png p;
  EXPECT_TRUE(readPng(a->shots.folder + "/screen-3.png", p));
}

TEST_F(Shots, StagingClearsTheMessageAndReplacesTheOutput) {
  a->shots.folder = tmp.path() + "/out";
  a->msg = "left over";
  showProgress(*a, [](pipeline::Progress& p) { p.lines = {"old"}; });
  a->frame = 40;  // the next tick is 41: scene shotN is staged
  a->shots.next = 5;
  tick();
  const pipeline::Progress p = a->run.progress();
  EXPECT_EQ(a->screen, Screen::kFail);
  EXPECT_EQ(a->msg, "");
  EXPECT_EQ(a->run.logPath(), "x");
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
  a->shots.folder = tmp.path() + "/out";
  a->frame = 32;
  a->shots.next = 4;
  tick();
  EXPECT_EQ(a->launchers, (std::vector<std::string>{paths::join({a->repoDir(), "Vostrel (recomp).cmd"}),
                                                    paths::join({a->repoDir(), "Skarncliff (recomp).cmd"})}));
}

TEST_F(Shots, SampleGameFolderPassesTheFileTest) {
  const char* manifest = R"({
    "title": "Skarncliff", "repo": "someone/skarncliff-recomp", "accent": "#336699",
    "note": {"default": "n"},
    "game": {"name": "Skarncliff", "files": ["*.exe|game.bin", "level?.dat", "data/level?.dat"], "steam": "Skarn"},
    "sources": [], "setup": {"default": ["true"]}, "play": "*.sh"
  })";
  ASSERT_OK(newAppFrom(manifest, a));
  a->shots.folder = tmp.path() + "/out";
  tick();
  const std::string dir = paths::join({tmp.path(), "SteamLibrary", "steamapps", "common", "Skarn"});
  EXPECT_EQ(a->st.game, dir);
  EXPECT_EQ(a->found, "Found in your Steam library");
  for (const char* f : {"game.exe", "levelx.dat", "data/levelx.dat"}) EXPECT_TRUE(fileExists(dir + "/" + f)) << f;
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat((dir + "/data/levelx.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0644u & ~0022u);
#endif
}

#ifndef _WIN32
TEST_F(Shots, PicturesAreMadeWithMode0666BeforeTheMask) {
  a->shots.folder = tmp.path() + "/out";
  const mode_t old = umask(0);
  run(1);
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat((a->shots.folder + "/screen-0.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}
#endif

#if defined(INSTALLER_EXE) && !defined(_WIN32)
// The real program under SDL's dummy video driver, with no display at all.
TEST_F(Shots, TheProgramWritesSixPicturesAndExits) {
  const std::string out = tmp.path() + "/shots";
  (void)makeDirs(out);
  (void)writeFile(out + "/screen-0.png", "stale", 0644);
  std::vector<std::string> env = {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.path() + "/config",
                                  "TMPDIR=" + tmp.path(), "SDL_VIDEODRIVER=dummy", "PATH=/usr/bin:/bin"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (auto v = envValue(keep)) env.push_back(std::string(keep) + "=" + *v);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = INSTALLER_EXE, flag = "-shots", dir = out;
  char* argv[] = {exe.data(), flag.data(), dir.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(files(out), six);
  Color accent = kDefaultAccent;
  parseAccent(a->m.accent, accent);
  expectScenes(out, accent, 1);
  EXPECT_TRUE(fileExists(tmp.path() + "/SteamLibrary/steamapps/common/Dravenhold/System/Dravenhold.exe"));
}
#endif

}  // namespace
}  // namespace recomp::app
