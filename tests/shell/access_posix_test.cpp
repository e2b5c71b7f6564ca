// SPDX-License-Identifier: MIT
// The ATK tree as the bridge to the bus reads it, without the bus: the
// application, its frame, the elements with their roles, names, states and
// places, the button's action, the bar's value, the output's text, and
// objects that outlive their screen or the bridge.
#include "shell/access_posix.h"

#include <atk/atk.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "elements.h"

namespace recomp::shell {
namespace {

using Clock = AtkBridge::Clock;
using ui::Description;
using ui::Element;
using ui::Role;

// Gives both tests' screens: six elements, the last two with parent index 3, which puts them
// inside the card. Their boxes overlap (Cancel covers y 340 to 380, Try again 360 to 400), so a
// point meant for one of them has to be picked with care.
Description work() {
  Description d;
  d.page = 1;
  d.elements = {el(Role::kStaticText, "Building your recomp", {36, 120, 240, 33}),
                el(Role::kProgressBar, "", {36, 196, 828, 14}), el(Role::kOutput, "", {36, 220, 828, 60}),
                el(Role::kGrouping, "Your game", {36, 300, 828, 100}),
                el(Role::kButton, "Cancel", {704, 340, 160, 40}, 3),
                el(Role::kButton, "Try again", {664, 360, 200, 40}, 3)};
  d.elements[1].value = "Step 4 of 11";
  d.elements[1].level = 3.0 / 11;
  // The accented letters take two bytes each in UTF-8, so offsets counted in bytes and in
  // characters differ from here on: 24 bytes, 22 characters.
  d.elements[2].value = "first\n\u00e9t\u00e9 second\nthird";
  // el() made this button focusable and gave it a press box because of its role; a disabled button
  // needs both taken away again, along with enabled.
  d.elements[5].enabled = d.elements[5].focusable = false;
  d.elements[5].press.reset();
  return d;
}

// atk_object_ref_state_set hands over a new reference, so the answer is read out before the set is
// released.
bool has(AtkObject* o, AtkStateType t) {
  AtkStateSet* s = atk_object_ref_state_set(o);
  const bool in = atk_state_set_contains_state(s, t);
  g_object_unref(s);
  return in;
}

// Takes over a string the caller must free, as the ATK text calls return it. A null comes back as
// "", so use it where the two need not be told apart.
std::string str(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

class Atk : public ::testing::Test {
 protected:
  ui::Input in;
  std::unique_ptr<AtkBridge> bridge =
      std::make_unique<AtkBridge>(nullptr, "Skarncliff \u2014 recomp installer v0.1.0", in);
  // Borrowed from the bridge and not released here, unlike frame, which is a reference the fixture
  // owns.
  AtkObject* app = nullptr;
  AtkObject* frame = nullptr;

  void SetUp() override {
    // The tree has to be started and given a description before the root is asked for its child.
    ASSERT_TRUE(bridge->startTree());
    bridge->frame(work(), 1.5, Clock::now());
    app = static_cast<AtkObject*>(bridge->root());
    frame = atk_object_ref_accessible_child(app, 0);
    ASSERT_TRUE(frame);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed assertion, and frame may still be null
    // then.
    if (frame) g_object_unref(frame);
  }
  // The reference is kept in children_ until the fixture goes, so tests can use the pointer freely
  // and must not release it. Holding it also keeps the address from being reused, which
  // comparisons of old and new objects depend on.
  AtkObject* child(AtkObject* o, int i) {
    AtkObject* c = atk_object_ref_accessible_child(o, i);
    children_.push_back(c);
    return c;
  }
  std::vector<AtkObject*> children_;
  // The body runs before the members are destroyed, so these references are dropped while the
  // bridge still exists, unless the test has reset it.
  ~Atk() override {
    for (AtkObject* c : children_)
      if (c) g_object_unref(c);
  }
};

TEST_F(Atk, TheApplicationHoldsTheFrameAndTheElements) {
  EXPECT_EQ(atk_get_root(), app);
  EXPECT_STREQ(atk_object_get_name(app), "recomp installer");
  EXPECT_EQ(atk_object_get_role(app), ATK_ROLE_APPLICATION);
  EXPECT_EQ(atk_object_get_n_accessible_children(app), 1);
  EXPECT_STREQ(atk_object_get_name(frame), "Skarncliff \u2014 recomp installer v0.1.0");
  EXPECT_EQ(atk_object_get_role(frame), ATK_ROLE_FRAME);
  EXPECT_EQ(atk_object_get_parent(frame), app);
  EXPECT_TRUE(ATK_IS_WINDOW(frame));
  ASSERT_EQ(atk_object_get_n_accessible_children(frame), 4) << "the card holds two buttons";

  AtkObject* title = child(frame, 0);
  AtkObject* bar = child(frame, 1);
  AtkObject* box = child(frame, 2);
  AtkObject* card = child(frame, 3);
  EXPECT_STREQ(atk_object_get_name(title), "Building your recomp");
  EXPECT_EQ(atk_object_get_role(title), ATK_ROLE_LABEL);
  EXPECT_TRUE(has(title, ATK_STATE_SHOWING));
  EXPECT_EQ(atk_object_get_role(bar), ATK_ROLE_PROGRESS_BAR);
  // An empty name in the description reads as null, not as an empty string.
  EXPECT_EQ(atk_object_get_name(bar), nullptr);
  EXPECT_EQ(atk_object_get_role(box), ATK_ROLE_TEXT);
  EXPECT_TRUE(has(box, ATK_STATE_READ_ONLY));
  EXPECT_TRUE(has(box, ATK_STATE_MULTI_LINE));
  EXPECT_STREQ(atk_object_get_name(card), "Your game");
  EXPECT_EQ(atk_object_get_role(card), ATK_ROLE_GROUPING);
  ASSERT_EQ(atk_object_get_n_accessible_children(card), 2);
  AtkObject* cancel = child(card, 0);
  AtkObject* again = child(card, 1);
  EXPECT_EQ(atk_object_get_parent(cancel), card);
  // The index counts among the siblings: Try again is element 5 of the description but child 1 of
  // the card.
  EXPECT_EQ(atk_object_get_index_in_parent(again), 1);
  EXPECT_EQ(atk_object_get_index_in_parent(card), 3);
  EXPECT_EQ(atk_object_get_role(cancel), ATK_ROLE_PUSH_BUTTON);
  EXPECT_TRUE(has(cancel, ATK_STATE_ENABLED));
  EXPECT_TRUE(has(cancel, ATK_STATE_SENSITIVE));
  EXPECT_TRUE(has(cancel, ATK_STATE_FOCUSABLE));
  EXPECT_FALSE(has(again, ATK_STATE_ENABLED));
  EXPECT_FALSE(has(again, ATK_STATE_SENSITIVE));
  EXPECT_FALSE(has(again, ATK_STATE_FOCUSABLE));

  // Places at 1.5 window units a logical pixel; the window at 0,0 (none).
  gint x, y, w, h;
  atk_component_get_extents(ATK_COMPONENT(cancel), &x, &y, &w, &h, ATK_XY_WINDOW);
  EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({1056, 510, 240, 60}));
  // Relative to the card, whose corner (36, 300) lies at (54, 450) in window units: Cancel at
  // (1056, 510) becomes (1002, 60).
  atk_component_get_extents(ATK_COMPONENT(cancel), &x, &y, &w, &h, ATK_XY_PARENT);
  EXPECT_EQ(std::vector<gint>({x, y}), std::vector<gint>({1056 - 54, 510 - 450}));
  // The frame's size is the whole window, 900 by 580 logical pixels times 1.5, not the area its
  // elements cover.
  atk_component_get_extents(ATK_COMPONENT(frame), &x, &y, &w, &h, ATK_XY_SCREEN);
  EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({0, 0, 1350, 870}));
  // The point is about (707, 347) in logical pixels, inside both the card and Cancel. The frame
  // answers with its direct child; a reader asks the card in turn to get further down. The result
  // is a new reference, released below.
  AtkObject* at = atk_component_ref_accessible_at_point(ATK_COMPONENT(frame), 1060, 520, ATK_XY_WINDOW);
  EXPECT_EQ(at, card);
  if (at) g_object_unref(at);
}

TEST_F(Atk, ButtonsBarAndOutput) {
  AtkObject* bar = child(frame, 1);
  AtkObject* box = child(frame, 2);
  AtkObject* card = child(frame, 3);
  AtkObject* cancel = child(card, 0);
  AtkObject* again = child(card, 1);

  ASSERT_TRUE(ATK_IS_ACTION(cancel));
  EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(cancel)), 1);
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(cancel), 0), "click");
  // The action puts the button's press box into the input and does nothing more itself. The box is
  // stored as left, top, right, bottom in logical pixels: 704 + 160 = 864 and 340 + 40 = 380,
  // without the scale of 1.5.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(cancel), 0));
  EXPECT_EQ(in.presses, (std::vector<ui::IRect>{{704, 340, 864, 380}})) << "for the next tick";
  // A disabled button still has the action interface, but doing the action fails and leaves the
  // queue as it was.
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(again), 0)) << "disabled";
  EXPECT_EQ(in.presses.size(), 1u);
  EXPECT_FALSE(ATK_IS_ACTION(bar));

  ASSERT_TRUE(ATK_IS_VALUE(bar));
  gdouble v = 0;
  gchar* text = nullptr;
  atk_value_get_value_and_text(ATK_VALUE(bar), &v, &text);
  // The level is a fraction and the value a percentage: 3 / 11 becomes about 27.27.
  EXPECT_NEAR(v, 300.0 / 11, 1e-9);
  EXPECT_EQ(str(text), "Step 4 of 11");

  ASSERT_TRUE(ATK_IS_TEXT(box));
  // Characters, not bytes: 6 for the first line with its newline, 11 for the second, 5 for the
  // third.
  EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(box)), 22);
  EXPECT_EQ(str(atk_text_get_text(ATK_TEXT(box), 0, -1)), "first\n\u00e9t\u00e9 second\nthird");
  EXPECT_EQ(str(atk_text_get_text(ATK_TEXT(box), 6, 9)), "\u00e9t\u00e9");
  // Offset 8 is the second accented letter: the line starts at 6, and t is at 7.
  EXPECT_EQ(atk_text_get_character_at_offset(ATK_TEXT(box), 8), gunichar(0xe9));
  gint start = 0, end = 0;
  // Offset 10 is the s of "second". The line runs from 6 up to but not including 17 and takes its
  // newline with it; the last line, asked for next, has none to take.
  EXPECT_EQ(str(atk_text_get_string_at_offset(ATK_TEXT(box), 10, ATK_TEXT_GRANULARITY_LINE, &start, &end)),
            "\u00e9t\u00e9 second\n");
  EXPECT_EQ(std::vector<gint>({start, end}), std::vector<gint>({6, 17}));
  EXPECT_EQ(str(atk_text_get_string_at_offset(ATK_TEXT(box), 20, ATK_TEXT_GRANULARITY_LINE, &start, &end)), "third");
  EXPECT_EQ(str(atk_text_get_string_at_offset(ATK_TEXT(box), 1, ATK_TEXT_GRANULARITY_CHAR, &start, &end)), "i");
}

TEST_F(Atk, ObjectsOfAnotherScreenOrAGoneBridgeAreDefunct) {
  AtkObject* title = child(frame, 0);
  AtkObject* card = child(frame, 3);
  Description d = work();
  // A changed name alone keeps the screen, so the object held from before must show the new text.
  d.elements[0].name = "Step 5 of 11";
  bridge->frame(d, 1.5, Clock::now() + std::chrono::seconds(1));
  EXPECT_STREQ(atk_object_get_name(title), "Step 5 of 11") << "the same screen: the same objects";
  // The elements stay exactly as they were; the page number alone makes this another screen and
  // retires its objects.
  d.page = 3;
  bridge->frame(d, 1.5, Clock::now() + std::chrono::seconds(2));
  EXPECT_TRUE(has(title, ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_name(title), nullptr);
  // The card had two buttons a moment ago; a defunct object gives up its children as well as its
  // name.
  EXPECT_EQ(atk_object_get_n_accessible_children(card), 0);
  AtkObject* fresh = child(frame, 0);
  EXPECT_NE(fresh, title);
  EXPECT_STREQ(atk_object_get_name(fresh), "Step 5 of 11");

  bridge.reset();  // the window has gone: what readers still hold answers as gone
  EXPECT_EQ(atk_get_root(), nullptr);
  EXPECT_TRUE(has(fresh, ATK_STATE_DEFUNCT));
  // The frame lived through the change of page, unlike the elements, but it does not outlive the
  // bridge.
  EXPECT_TRUE(has(frame, ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_name(frame), nullptr);
  EXPECT_EQ(atk_object_get_n_accessible_children(frame), 0);
  EXPECT_EQ(atk_object_get_parent(fresh), nullptr);
}

}  // namespace
}  // namespace recomp::shell
