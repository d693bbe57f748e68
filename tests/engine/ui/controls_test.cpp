// Widgets: visibility through the tree, lookup by name, and which presses and values count.
#include "engine/ui/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine::ui {
namespace {

// root > panel > {row > button, label}
struct Tree {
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
  toggle.setIsOn(false, false);
  EXPECT_FALSE(toggle.isOn());
  toggle.interactable = false;
  EXPECT_FALSE(toggle.press());
  toggle.interactable = true;
  root.setActive(false);
  EXPECT_FALSE(toggle.press());
  EXPECT_FALSE(toggle.isOn());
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
  EXPECT_EQ(heard, (std::vector<float>{15, 20, 10}));
}

}  // namespace
}  // namespace engine::ui
