// SPDX-License-Identifier: MIT
// The system's keys and wheel as the frame sees them: each key the frame
// acts on, Shift with Tab, what an auto-repeat does, and the wheel's turn.
#include "shell/keys.h"

#include <gtest/gtest.h>

#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <SDL.h>
#endif

namespace recomp::shell {
namespace {

using ui::Key;

#ifdef _WIN32
constexpr int64_t kTab = VK_TAB, kReturn = VK_RETURN, kPadEnter = VK_RETURN, kSpace = VK_SPACE, kEscape = VK_ESCAPE,
                  kPageUp = VK_PRIOR, kPageDown = VK_NEXT, kHome = VK_HOME, kEnd = VK_END, kOther = 'A';
constexpr double kNotch = WHEEL_DELTA;
#else
constexpr int64_t kTab = SDLK_TAB, kReturn = SDLK_RETURN, kPadEnter = SDLK_KP_ENTER, kSpace = SDLK_SPACE,
                  kEscape = SDLK_ESCAPE, kPageUp = SDLK_PAGEUP, kPageDown = SDLK_PAGEDOWN, kHome = SDLK_HOME,
                  kEnd = SDLK_END, kOther = SDLK_a;
constexpr double kNotch = 1;
#endif

TEST(Keys, EachKeyTheFrameActsOn) {
  struct Case {
    int64_t code;
    bool shift;
    std::optional<Key> key, repeated;
  } cases[] = {
      {kTab, false, Key::kTab, Key::kTab},
      {kTab, true, Key::kBackTab, Key::kBackTab},
      {kReturn, false, Key::kEnter, std::nullopt},
      {kPadEnter, false, Key::kEnter, std::nullopt},
      {kSpace, true, Key::kSpace, std::nullopt},
      {kEscape, false, Key::kEscape, std::nullopt},
      {kPageUp, false, Key::kPageUp, Key::kPageUp},
      {kPageDown, true, Key::kPageDown, Key::kPageDown},
      {kHome, false, Key::kHome, Key::kHome},
      {kEnd, false, Key::kEnd, Key::kEnd},
      {kOther, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyOf(c.code, c.shift, false), c.key) << c.code;
    EXPECT_EQ(keyOf(c.code, c.shift, true), c.repeated) << c.code << ", repeated";
  }
}

TEST(Keys, TheWheelInNotchesUpIsPositive) {
  EXPECT_EQ(wheelNotches(kNotch), 1);
  EXPECT_EQ(wheelNotches(-2 * kNotch), -2);
  EXPECT_EQ(wheelNotches(kNotch / 4), 0.25) << "a fine wheel's part of a notch";
}

}  // namespace
}  // namespace recomp::shell
