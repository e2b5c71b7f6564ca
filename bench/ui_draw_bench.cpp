// SPDX-License-Identifier: MIT
// Draw of each screen in steady state (faces and glyphs cached), at k = 1
// and k = 2: screen 0 start, 1 work (output box shown), 2 done, 3 failure.
// BM_Draw draws every frame in full (the kit records its description for
// screen readers as it draws); BM_StillFrame is the tick of a window nobody
// touches: the check that skips the drawing, or on the work screen, whose
// bar's highlight moves with every tick, the rows around the bar.
// BM_DrawForReader adds what a shell does with each drawn frame while a
// screen reader may be listening: the notifier takes the description and
// works out the events. BM_DrawInJapanese is BM_Draw in Japanese (its
// glyphs from the system's fallback font); BM_LookUp is the look-up of one
// text in the language in use, English or Japanese, as each frame does for
// each of its texts.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/catalog.h"
#include "base/files.h"
#include "base/lang.h"
#include "base/paths.h"
#include "shell/access.h"
#include "ui/raster.h"

namespace {

using namespace recomp;
using app::App;
using ui::Screen;

// A private home so nothing of the user's is read, and a valid game folder.
const std::string& sandbox() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/ui-bench-XXXXXX";
    std::string d = mkdtemp(tmpl);
    setenv("HOME", d.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
    if (base::makeDirs(d + "/game/System") || base::writeFile(d + "/game/System/Dravenhold.exe", "", 0644)) std::abort();
    return d;
  }();
  return dir;
}

void stage(App& a, Screen s) {
  a.flow().folderChosen(app::Folder::kGame, sandbox() + "/game");
  const std::string repo = a.flow().repoDir();
  a.flow().stage({s, sandbox() + "/game", "Found in your Steam library", true,
                  {repo + "/Vostrel (recomp).sh", repo + "/Skarncliff (recomp).sh"}});
  pipeline::Progress p;
  p.step = 4;
  p.steps = 11;
  p.stepText = "Vostrel: finding every function (about 15 minutes, once)";
  p.start = pipeline::Clock::now() - std::chrono::seconds(754);
  p.lines.clear();
  for (int i = 0; i < 40; i++)
    p.lines.push_back("[" + std::to_string(i) + "/40] compiling recompiled function group " + std::to_string(i * 37) +
                      " of the game's program, with a line long enough to be shortened in the box");
  p.reason = "the Visual Studio Build Tools did not install. Install them with 'Desktop development with C++', then "
             "run Setup.cmd again.";
  a.showProgress(std::move(p), "/tmp/x.log");
  // The message line, as making shortcuts leaves it.
  a.flow().shortcutsMade({Error(), desktop::ShortcutPlaces::kDesktop});
}

// Runs one draw per iteration; full forgets the last frame first, so that
// the frame is drawn even when nothing has changed; reader hands each
// drawn frame's description to a notifier.
void drawLoop(benchmark::State& state, bool full, bool reader = false, const char* lang = "") {
  sandbox();
  base::useLanguage(lang);
  std::unique_ptr<App> a;
  if (Error e = app::newApp(a)) {
    state.SkipWithError(e.text().c_str());
    return;
  }
  const Screen s = Screen(state.range(0));
  a->input().scale = double(state.range(1)) / 100;
  auto [w, h] = a->layout(ui::kLogicalWidth, ui::kLogicalHeight);
  ui::Image img;
  img.resize(w, h);
  stage(*a, s);
  for (int i = 0; i < 3; i++) a->draw(img);  // warm the face and glyph caches
  shell::AccessNotifier notifier;
  for (auto _ : state) {
    // A tick: the work screen's bar moves with it; the other screens show
    // nothing that depends on it.
    if (s == Screen::kWork) a->update();
    if (full) a->forgetFrame();
    const bool drew = a->draw(img);
    if (reader && drew) benchmark::DoNotOptimize(notifier.frame(a->description(), shell::AccessNotifier::Clock::now()));
    benchmark::DoNotOptimize(img.px.data());
  }
}

void BM_Draw(benchmark::State& state) { drawLoop(state, true); }
void BM_StillFrame(benchmark::State& state) { drawLoop(state, false); }
void BM_DrawForReader(benchmark::State& state) { drawLoop(state, true, true); }
void BM_DrawInJapanese(benchmark::State& state) { drawLoop(state, true, false, "ja"); }

// Every message id of the catalogs, looked up in turn.
void BM_LookUp(benchmark::State& state) {
  base::useLanguage(state.range(0) ? "ja" : "");
  base::Catalog c;
  const base::EmbeddedCatalog& e = base::embeddedCatalogs()[0];
  if (base::Catalog::read({reinterpret_cast<const char*>(e.data), e.size}, c)) std::abort();
  std::vector<std::string> ids;
  for (std::string_view id : c.ids()) ids.emplace_back(id);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(base::tr(ids[i]).data());
    i = (i + 1) % ids.size();
  }
  base::useLanguage("");
}

void args(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < 4; s++)
    for (int k : {100, 200}) b->Args({s, k});
  b->ArgNames({"screen", "k100"});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Draw)->Apply(args);
BENCHMARK(BM_StillFrame)->Apply(args);
BENCHMARK(BM_DrawForReader)->Apply(args);
BENCHMARK(BM_DrawInJapanese)->Apply(args);
BENCHMARK(BM_LookUp)->Arg(0)->Arg(1)->ArgName("ja");

}  // namespace

BENCHMARK_MAIN();
