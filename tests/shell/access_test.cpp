// SPDX-License-Identifier: MIT
// Which events the bridges raise as frames' descriptions follow each other.
#include "shell/access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace recomp::shell {
namespace {

using namespace std::chrono_literals;
using Clock = AccessNotifier::Clock;
using ui::Description;
using ui::Element;
using ui::Role;

constexpr AccessChange kReorder = AccessChange::kReorder, kFocus = AccessChange::kFocus,
                       kState = AccessChange::kState, kName = AccessChange::kName, kValue = AccessChange::kValue,
                       kAlert = AccessChange::kAlert;

Element el(Role role, std::string name, std::string value = "") {
  Element e;
  e.role = role;
  e.name = std::move(name);
  e.value = std::move(value);
  if (role == Role::kButton) e.focusable = true;
  return e;
}

// The work screen: the step line, the bar, the elapsed line, two buttons.
Description work(const std::string& step, const std::string& value, const std::string& elapsed) {
  Description d;
  d.page = 1;
  d.elements = {el(Role::kStaticText, step), el(Role::kProgressBar, "", value), el(Role::kStaticText, elapsed),
                el(Role::kButton, "Show details"), el(Role::kButton, "Cancel")};
  return d;
}

Description failure(const std::string& reason) {
  Description d;
  d.page = 3;
  d.elements = {el(Role::kStaticText, "The build stopped"), el(Role::kAlert, reason), el(Role::kButton, "Back")};
  return d;
}

TEST(AccessNotifier, EachNewScreenIsAReorderWithItsFocusAndAlerts) {
  AccessNotifier n;
  const Clock::time_point t0{};
  EXPECT_EQ(n.frame(work("Step 1", "Step 1 of 2", "1s"), t0), (std::vector<AccessEvent>{{kReorder, 0}}));
  EXPECT_EQ(n.generation(), 1u);
  EXPECT_EQ(n.frame(work("Step 1", "Step 1 of 2", "1s"), t0 + 10ms), std::vector<AccessEvent>{})
      << "the same frame again";
  Description f = failure("Missing tools");
  f.elements[2].focused = true;
  EXPECT_EQ(n.frame(f, t0 + 20ms), (std::vector<AccessEvent>{{kReorder, 0}, {kFocus, 2}, {kAlert, 1}}));
  EXPECT_EQ(n.generation(), 2u);
  EXPECT_EQ(n.current(), f);
  // Another reason on the same screen (a new build that failed again).
  f.elements[1].name = "Setup stopped";
  EXPECT_EQ(n.frame(f, t0 + 30ms), (std::vector<AccessEvent>{{kAlert, 1}}));
  // Another page with the same elements is another screen too.
  f.page = 0;
  EXPECT_EQ(n.frame(f, t0 + 40ms), (std::vector<AccessEvent>{{kReorder, 0}, {kFocus, 2}, {kAlert, 1}}));
  EXPECT_EQ(n.generation(), 3u);
}

TEST(AccessNotifier, FocusAndStatesAreToldAtOnce) {
  AccessNotifier n;
  const Clock::time_point t0{};
  Description d = work("Step 1", "", "1s");
  n.frame(d, t0);
  d.elements[3].focused = true;
  EXPECT_EQ(n.frame(d, t0 + 1ms), (std::vector<AccessEvent>{{kState, 3}, {kFocus, 3}}));
  d.elements[3].focused = false;
  d.elements[4].focused = true;
  EXPECT_EQ(n.frame(d, t0 + 2ms), (std::vector<AccessEvent>{{kState, 3}, {kState, 4}, {kFocus, 4}}));
  d.elements[3].enabled = d.elements[3].focusable = false;
  EXPECT_EQ(n.frame(d, t0 + 3ms), (std::vector<AccessEvent>{{kState, 3}}));
  EXPECT_EQ(n.generation(), 1u);
}

TEST(AccessNotifier, NamesAndValuesAtMostTwiceASecond) {
  AccessNotifier n;
  const Clock::time_point t0{};
  n.frame(work("Step 1", "Step 1 of 3", "1s"), t0);
  // The first change after a quiet while goes at once.
  EXPECT_EQ(n.frame(work("Step 2", "Step 2 of 3", "1s"), t0 + 1s),
            (std::vector<AccessEvent>{{kName, 0}, {kValue, 1}}));
  // Changes within the gap wait for its end, and go once.
  EXPECT_EQ(n.frame(work("Step 3", "Step 3 of 3", "1s"), t0 + 1s + 100ms), std::vector<AccessEvent>{});
  EXPECT_EQ(n.frame(work("Step 3", "Step 3 of 3", "2s"), t0 + 1s + 200ms), std::vector<AccessEvent>{});
  EXPECT_EQ(n.due(t0 + 1s + 499ms), std::vector<AccessEvent>{});
  EXPECT_EQ(n.due(t0 + 1s + 500ms), (std::vector<AccessEvent>{{kName, 0}, {kName, 2}, {kValue, 1}}));
  EXPECT_EQ(n.due(t0 + 3s), std::vector<AccessEvent>{}) << "told once";
  // A frame after the gap brings the held changes with its own.
  n.frame(work("Step 3", "Step 3 of 3", "3s"), t0 + 3s);
  EXPECT_EQ(n.frame(work("Step 3", "Step 3 of 3", "4s"), t0 + 3s + 100ms), std::vector<AccessEvent>{});
  EXPECT_EQ(n.frame(work("Step 3", "Step 3 of 3", "5s"), t0 + 3s + 600ms), (std::vector<AccessEvent>{{kName, 2}}));
  // Thirty frames a second, each with another name: two rounds a second.
  int rounds = 0;
  for (int i = 0; i < 60; i++) {
    const Clock::time_point t = t0 + 10s + i * 33ms;
    if (!n.frame(work("Step 3", "Step 3 of 3", std::to_string(i) + "s"), t).empty()) rounds++;
    if (!n.due(t + 1ms).empty()) rounds++;
  }
  EXPECT_EQ(rounds, 4);
  // A new screen drops what was held for the old one.
  n.frame(work("Step 3", "Step 3 of 3", "x"), t0 + 20s);
  n.frame(work("Step 3", "Step 3 of 3", "y"), t0 + 20s + 1ms);
  n.frame(failure("Missing tools"), t0 + 20s + 2ms);
  EXPECT_EQ(n.due(t0 + 30s), std::vector<AccessEvent>{});
}

}  // namespace
}  // namespace recomp::shell
