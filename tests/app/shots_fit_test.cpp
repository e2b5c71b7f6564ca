// SPDX-License-Identifier: MIT
// Every text of the six screenshots fits, in every language: the screenshot
// mode's scenes staged in each catalog's language and in English, at scales
// 1, 1.5 and 2, and each captured frame's description checked as the
// screens' scenes are (tests/ui/fit_test.cpp). The frames are looked at,
// not written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shots.h"
#include "base/lang.h"
#include "support/fit.h"
#include "uitest.h"

namespace recomp::app {
namespace {

class ShotsFit : public UiTest {};

TEST_F(ShotsFit, EveryTextOfTheSixScreenshotsInEveryLanguage) {
  std::vector<std::string> languages = base::catalogLanguages();
  languages.insert(languages.begin(), "");
  for (const std::string& lang : languages) {
    base::useLanguage(lang);
    for (double k : {1.0, 1.5, 2.0}) {
      ASSERT_OK(newApp(a));
      int captured = 0;
      ShotDirector shots(*a, "", [&](const ui::Image&, int64_t n) {
        captured++;
        for (const std::string& fault : ui::fitFaults(a->description()))
          ADD_FAILURE() << (lang.empty() ? "en" : lang) << ", k " << k << ", screen-" << n << ": " << fault;
      });
      for (int ticks = 0; ticks < 100; ticks++) {
        setScale(k);
        auto [w, h] = shots.layout(ui::kLogicalWidth, ui::kLogicalHeight);
        if (!shots.update()) break;
        if (img.w != w || img.h != h) img.resize(w, h);
        shots.draw(img);
      }
      EXPECT_EQ(captured, 6) << lang << ", k " << k;
    }
  }
  base::useLanguage("");
}

}  // namespace
}  // namespace recomp::app
