// Controls: visibility through the tree, lookup by name, which presses and values count; toggle
// groups, sliders under the pointer, the working button, state looks, the text effect.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

// root > panel > {row > button, label}
struct Tree {
  // The order of the members matters: each reference is initialised from one declared above it, so
  // root comes first and panel before row and label.
  Widget root{"root"};
  Widget& panel = root.add<Widget>("panel");
  Widget& row = panel.add<Widget>("row");
  Button& button = row.add<Button>("button");
  Text& label = panel.add<Text>("label");
};

TEST(Widgets, VisibleOnlyWhenEveryAncestorIsActive) {
  Tree t;
  EXPECT_TRUE(t.button.visible());
  t.panel.setActive(false);
  EXPECT_FALSE(t.button.visible());
  EXPECT_FALSE(t.label.visible());
  // activeSelf() is the button's own flag. Hiding an ancestor leaves it alone, which is why the
  // button comes back once the panel is active again.
  EXPECT_TRUE(t.button.activeSelf());
  t.panel.setActive(true);
  t.button.setActive(false);
  EXPECT_FALSE(t.button.visible());
  EXPECT_TRUE(t.row.visible());
}

TEST(Widgets, FindSearchesDescendantsDepthFirst) {
  Tree t;
  // A second "button" later in the tree must not shadow the first one found depth first.
  auto& later = t.root.add<Button>("button");
  EXPECT_EQ(t.root.find("button"), &t.button);
  EXPECT_EQ(t.root.find("label"), &t.label);
  EXPECT_EQ(t.row.find("label"), nullptr);
  EXPECT_EQ(t.root.find("root"), nullptr);  // descendants only
  EXPECT_EQ(t.root.find("missing"), nullptr);
  // This takes the first button out of the tree together with its row, so the search now goes on
  // to the later one.
  t.panel.clearChildren();
  EXPECT_EQ(t.root.find("button"), &later);
}

TEST(Widgets, ButtonClicksOnlyWhenVisibleAndInteractable) {
  struct Case {
    bool panelActive;
    bool buttonActive;
    bool interactable;
    bool clicks;
  };
  // All three conditions hold in the first row; each later row turns off a single one, so a
  // failure points at the condition that was not checked.
  const Case cases[] = {
      {true, true, true, true},
      {false, true, true, false},
      {true, false, true, false},
      {true, true, false, false},
  };
  for (const auto& c : cases) {
    Tree t;
    int clicks = 0;
    t.button.onClick.connect([&] { ++clicks; });
    t.panel.setActive(c.panelActive);
    t.button.setActive(c.buttonActive);
    t.button.interactable = c.interactable;
    EXPECT_EQ(t.button.press(), c.clicks);
    // The return value of press() and the signal must agree: a refused press returns false and
    // calls no listener.
    EXPECT_EQ(clicks, c.clicks ? 1 : 0);
  }
}

TEST(Widgets, ToggleFlipsOnPressAndNotifiesOnlyChanges) {
  Widget root;
  auto& toggle = root.add<Toggle>("toggle");
  std::vector<bool> heard;
  toggle.onValueChanged.connect([&](bool on) { heard.push_back(on); });

  EXPECT_TRUE(toggle.press());
  EXPECT_TRUE(toggle.isOn());
  toggle.setIsOn(true);  // no change, no event
  // The second argument turns the notification off: the value changes, but heard gets nothing.
  toggle.setIsOn(false, false);
  EXPECT_FALSE(toggle.isOn());
  toggle.interactable = false;
  EXPECT_FALSE(toggle.press());
  toggle.interactable = true;
  // Hiding the parent is enough to refuse the press, though the toggle itself is active and
  // interactable.
  root.setActive(false);
  EXPECT_FALSE(toggle.press());
  EXPECT_FALSE(toggle.isOn());
  // One entry, from the first press: setting the same value, the silent change and the two refused
  // presses add none.
  EXPECT_EQ(heard, std::vector<bool>{true});
}

TEST(Widgets, SliderClampsAndNotifiesOnChange) {
  Slider s;
  s.minValue = 10;
  s.maxValue = 20;
  std::vector<float> heard;
  s.onValueChanged.connect([&](float v) { heard.push_back(v); });

  s.setValue(15);
  s.setValue(15);  // unchanged
  s.setValue(99);
  s.setValue(-5);
  s.setValue(12, false);
  s.setValue(std::nanf(""));  // ignored
  EXPECT_EQ(s.value(), 12.0f);
  // 15 is heard once, 99 is clamped to 20 and -5 to 10. The silent 12 is stored but not heard, and
  // the NaN leaves it in place.
  EXPECT_EQ(heard, (std::vector<float>{15, 20, 10}));
}

TEST(Widgets, AToggleGroupKeepsExactlyOneOn) {
  Widget root;
  auto& group = root.attach<ToggleGroup>();
  auto& home = root.add<Toggle>("home");
  auto& profile = root.add<Toggle>("profile");
  auto& settings = root.add<Toggle>("settings");
  std::vector<std::string> heard;
  for (Toggle* t : {&home, &profile, &settings}) {
    t->setGroup(&group);
    // The pointer t is captured by value because the loop variable changes and is gone when the
    // events arrive; heard outlives the calls below and is captured by reference.
    t->onValueChanged.connect(
        [&heard, t](bool on) { heard.push_back(t->name() + (on ? "+" : "-")); });
  }
  home.setIsOn(true);
  EXPECT_TRUE(profile.press());
  // The first event is home going on with nothing else to switch off. The press on profile then
  // gives two: the old toggle reports off before the new one reports on.
  EXPECT_EQ(heard, (std::vector<std::string>{"home+", "home-", "profile+"}));
  EXPECT_EQ(group.activeToggle(), &profile);
  // Pressing the tab that is on keeps it on.
  EXPECT_TRUE(profile.press());
  EXPECT_TRUE(profile.isOn());
  // With this set, pressing the toggle that is on may turn it off, so the group can end up with no
  // active toggle.
  group.allowSwitchOff = true;
  profile.press();
  EXPECT_EQ(group.activeToggle(), nullptr);
  // A toggle leaving the tree leaves its group.
  root.destroyChild(settings);
  EXPECT_EQ(group.toggles().size(), 2u);
}

TEST(Widgets, ASliderFollowsThePointerAndStepsInWholeNumbers) {
  testing::UiFixture ui({400, 300});
  auto& s = testing::placed<Slider>(ui.root(), "s", {100, 100, 200, 40});
  s.minValue = 0;
  s.maxValue = 10;
  s.wholeNumbers = true;
  ui.frame();
  // The track runs from x 100 to 300, so 160 is 60 of 200 units along: 0.3 of the range 0 to 10,
  // which is 3.
  ui.click({160, 120});
  EXPECT_FLOAT_EQ(s.value(), 3);
  ui.drag({160, 120}, {500, 120});
  EXPECT_FLOAT_EQ(s.value(), 10) << "held at the end beyond the track";
  ui.canvas.input().setFocus(&s, true);
  // Each key press takes one whole step, from 10 to 9 and then to 8.
  ui.key(Key::Left);
  ui.key(Key::Left);
  EXPECT_FLOAT_EQ(s.value(), 8);
  // A progress bar has no knob and takes no input.
  s.showKnob = false;
  // On a live slider this point, 10 of 200 units along, would give 1 at most, so the 8 that stays
  // shows the click was ignored.
  ui.click({110, 120});
  EXPECT_FLOAT_EQ(s.value(), 8);
}

TEST(Widgets, AWorkingButtonIgnoresPressesAndEasesBetweenStateLooks) {
  testing::UiFixture ui({400, 300});
  auto& b = testing::placed<Button>(ui.root(), "b", {0, 0, 200, 60});
  b.color = Color{1, 0, 0, 1};
  b.hover.fill = Color{0, 0, 1, 1};
  b.hover.set = true;
  b.transitionSeconds = 0.1f;
  int clicks = 0;
  b.onClick.connect([&] { ++clicks; });
  b.working = true;
  EXPECT_FALSE(b.press());
  b.working = false;
  EXPECT_TRUE(b.press());
  // One click for two presses: the one made while working was refused and not queued for later.
  EXPECT_EQ(clicks, 1);

  ui.frame();
  EXPECT_EQ(b.fillColor(), (Color{1, 0, 0, 1}));
  ui.move({50, 30});
  // A fifth of the 0.1 s transition, so both the red it leaves and the blue it heads for must
  // still show.
  ui.frame(0.02);
  EXPECT_GT(b.fillColor().b, 0.1f) << "on its way to the hover colour";
  EXPECT_GT(b.fillColor().r, 0.1f);
  ui.frames(30);
  EXPECT_NEAR(b.fillColor().b, 1, 0.01);
  b.pressedScale = 0.98f;
  ui.down({50, 30});
  EXPECT_FLOAT_EQ(b.stateScale(), 0.98f) << "pressed, it shrinks a little";
}

TEST(Widgets, TheTextEffectShowsItsTextForAWhile) {
  testing::UiFixture ui;
  auto& fx = ui.root().add<TextEffect>("caption");
  fx.items.at(0) = "JAB + CROSS";
  fx.showFor = 1;
  ui.frame();
  EXPECT_TRUE(fx.showing()) << "not yet played: as it is";
  fx.play();
  // play() copies the item into the drawn text and sets the alpha to 0 at once, before a frame has
  // run.
  EXPECT_EQ(fx.text, "JAB + CROSS");
  EXPECT_FLOAT_EQ(fx.alpha, 0);
  ui.frames(30);  // 0.5 s: popped in
  EXPECT_FLOAT_EQ(fx.alpha, 1);
  EXPECT_EQ(fx.scale, (Vec2{1, 1}));
  // With the 30 frames before, these two calls make 120 frames or 2 s, against 1 s of showing,
  // which leaves time for the effect to fade out.
  ui.frames(60);  // past its second
  ui.frames(30);
  EXPECT_FALSE(fx.showing());
  EXPECT_FLOAT_EQ(fx.alpha, 0);
  // Running on past the end does not start the effect again.
  EXPECT_EQ(fx.playCount, 1);
}

}  // namespace
}  // namespace engine::ui
