// Draw of each screen in steady state (faces and glyphs cached), at k = 1
// and k = 2: screen 0 start, 1 work (output box shown), 2 done, 3 failure.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/app.h"
#include "core/files.h"
#include "core/paths.h"
#include "ui/raster.h"

namespace {

// A private home so nothing of the user's is read, and a valid game folder.
const std::string& sandbox() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/ui-bench-XXXXXX";
    std::string d = mkdtemp(tmpl);
    setenv("HOME", d.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
    (void)makeDirs(d + "/game/System");
    (void)writeFile(d + "/game/System/Dravenhold.exe", "", 0644);
    return d;
  }();
  return dir;
}

void stage(App& a, screen s) {
  std::lock_guard<std::mutex> lock(a.mu);
  a.scr = s;
  a.st.Game = sandbox() + "/game";
  a.found = "Found in your Steam library";
  a.details = true;
  a.step = 4;
  a.steps = 11;
  a.stepText = "Vostrel: finding every function (about 15 minutes, once)";
  a.start = Clock::now() - std::chrono::seconds(754);
  a.lines.clear();
  for (int i = 0; i < 40; i++)
    a.lines.push_back("[" + std::to_string(i) + "/40] compiling recompiled function group " + std::to_string(i * 37) +
                      " of the game's program, with a line long enough to be shortened in the box");
  a.reason = "the Visual Studio Build Tools did not install. Install them with 'Desktop development with C++', then "
             "run Setup.cmd again.";
  a.logPath = "/tmp/x.log";
  a.launchers = {a.repoDir() + "/Vostrel (recomp).sh", a.repoDir() + "/Skarncliff (recomp).sh"};
  a.msg = "The shortcuts are on your desktop.";
}

void BM_Draw(benchmark::State& state) {
  sandbox();
  std::unique_ptr<App> a;
  if (Error e = newApp(a)) {
    state.SkipWithError(e.text().c_str());
    return;
  }
  const screen s = state.range(0);
  a->in.scale = double(state.range(1)) / 100;
  auto [w, h] = a->Layout(LW, LH);
  Image img;
  img.resize(w, h);
  stage(*a, s);
  for (int i = 0; i < 3; i++) a->Draw(img);  // warm the face and glyph caches
  for (auto _ : state) {
    a->frame++;
    a->Draw(img);
    benchmark::DoNotOptimize(img.px.data());
  }
}

void args(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < 4; s++)
    for (int k : {100, 200}) b->Args({s, k});
  b->ArgNames({"screen", "k100"});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Draw)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
