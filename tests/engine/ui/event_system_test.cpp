// Input routing: hits through the tree and its clips, presses and clicks, drags taking over from
// presses, hover, the wheel; keyboard focus order, scopes, arrows, Enter/Space and Escape.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

using testing::placed;
using testing::UiFixture;

TEST(EventSystem, HitsTheTopmostTargetWithinItsClips) {
  UiFixture ui({400, 300});
  auto& back = placed<Image>(ui.root(), "back", {0, 0, 200, 200});
  auto& front = placed<Image>(ui.root(), "front", {100, 100, 200, 200});
  auto& clipper = placed<Widget>(ui.root(), "clipper", {300, 0, 100, 100});
  clipper.clipChildren = true;
  auto& spill = placed<Image>(clipper, "spill", {-100, 0, 200, 100});  // half outside its clip
  auto& ghost = placed<Image>(ui.root(), "ghost", {0, 250, 50, 50});
  ghost.alpha = 0;                                       // faded out: takes no hits
  placed<Widget>(ui.root(), "plain", {0, 0, 400, 300});  // a container over all: lets hits through
  ui.canvas.layout();
  auto& in = ui.canvas.input();
  EXPECT_EQ(in.hitTest({50, 50}), &back);
  EXPECT_EQ(in.hitTest({150, 150}), &front) << "later siblings lie on top";
  EXPECT_EQ(in.hitTest({350, 50}), &spill);
  EXPECT_EQ(in.hitTest({250, 50}), nullptr) << "the part outside the clip is not there";
  EXPECT_EQ(in.hitTest({10, 260}), nullptr);
  // Visual transforms move the hit area with the picture.
  front.translation = {100, 0};
  EXPECT_EQ(in.hitTest({150, 150}), &back);
  EXPECT_EQ(in.hitTest({250, 150}), &front);
}

TEST(EventSystem, AClickNeedsPressAndReleaseOnTheSameControl) {
  UiFixture ui({400, 300});
  auto& a = placed<Button>(ui.root(), "a", {0, 0, 100, 100});
  auto& b = placed<Button>(ui.root(), "b", {200, 0, 100, 100});
  auto& label = placed<Text>(a, "label", {0, 0, 100, 100});
  label.raycastTarget = true;  // a hit on the label is a hit on its button
  int ca = 0, cb = 0;
  a.onClick.connect([&] { ++ca; });
  b.onClick.connect([&] { ++cb; });
  ui.canvas.layout();

  ui.click({50, 50});
  EXPECT_EQ(ca, 1);
  ui.down({50, 50});
  EXPECT_TRUE(a.isPressed());
  EXPECT_EQ(a.state(), SelectState::Pressed);
  ui.up({250, 50});  // released over another button: no click anywhere
  EXPECT_EQ(ca, 1);
  EXPECT_EQ(cb, 0);
  EXPECT_FALSE(a.isPressed());

  a.interactable = false;
  ui.click({50, 50});
  EXPECT_EQ(ca, 1);
  EXPECT_EQ(a.state(), SelectState::Disabled);
}

TEST(EventSystem, HoverEntersAndLeavesTheChainUnderTheMouse) {
  UiFixture ui({400, 300});
  auto& a = placed<Button>(ui.root(), "a", {0, 0, 100, 100});
  ui.canvas.layout();
  ui.move({50, 50});
  EXPECT_TRUE(a.hovered());
  EXPECT_EQ(a.state(), SelectState::Hover);
  ui.move({150, 50});
  EXPECT_FALSE(a.hovered());
  ui.move({50, 50});
  ui.canvas.handle(InputEvent::pointer(InputEvent::Type::PointerLeave, {}));
  EXPECT_FALSE(a.hovered());
  // A touch hovers only while down.
  ui.down({50, 50}, 1);
  ui.up({50, 50}, 1);
  EXPECT_FALSE(a.hovered());
}

// Records drags as a scroll view would take them.
struct DragProbe : Image {
  using Image::Image;
  std::vector<std::string> log;
  bool handlesDrag() const override { return true; }
  void onInitializePotentialDrag(const PointerEvent&) override { log.push_back("potential"); }
  void onBeginDrag(const PointerEvent& e) override {
    log.push_back("begin " + std::to_string(static_cast<int>(e.position.y - e.pressPosition.y)));
  }
  void onDrag(const PointerEvent&) override { log.push_back("drag"); }
  void onEndDrag(const PointerEvent&) override { log.push_back("end"); }
};

TEST(EventSystem, ADragPastTheThresholdTakesOverFromThePress) {
  UiFixture ui({400, 300});
  auto& list = placed<DragProbe>(ui.root(), "list", {0, 0, 400, 300});
  auto& row = placed<Button>(list, "row", {0, 100, 400, 50});
  int clicks = 0;
  row.onClick.connect([&] { ++clicks; });
  ui.canvas.layout();

  ui.down({100, 120});
  ui.move({100, 124});  // within the threshold: still a press
  EXPECT_TRUE(row.isPressed());
  ui.move({100, 140});
  EXPECT_FALSE(row.isPressed()) << "the drag took over";
  ui.move({100, 160});
  ui.up({100, 160});
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(list.log, (std::vector<std::string>{"potential", "begin 20", "drag", "drag", "end"}));

  list.log.clear();
  ui.click({100, 120});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list.log, (std::vector<std::string>{"potential"}));
}

TEST(EventSystem, TabWalksTheFocusOrderInsideTheTopScope) {
  UiFixture ui({400, 300});
  auto& a = placed<Button>(ui.root(), "a", {0, 0, 50, 50});
  auto& b = placed<Button>(ui.root(), "b", {100, 0, 50, 50});
  auto& c = placed<Button>(ui.root(), "c", {200, 0, 50, 50});
  auto& off = placed<Button>(ui.root(), "off", {300, 0, 50, 50});
  off.interactable = false;  // skipped
  c.tabIndex = 1;            // positive indexes first
  ui.canvas.layout();
  auto& in = ui.canvas.input();
  EXPECT_EQ(in.focusOrder(), (std::vector<Widget*>{&c, &a, &b}));
  ui.key(Key::Tab);
  EXPECT_EQ(in.focused(), &c);
  EXPECT_TRUE(in.focusVisible());
  ui.key(Key::Tab);
  ui.key(Key::Tab);
  ui.key(Key::Tab);
  EXPECT_EQ(in.focused(), &c) << "wraps around";
  ui.key(Key::Tab, kShift);
  EXPECT_EQ(in.focused(), &b);

  // A dialog holds the focus while it is shown.
  auto& dialog = placed<Widget>(ui.root(), "dialog", {0, 100, 400, 200});
  dialog.focusScope = true;
  auto& ok = placed<Button>(dialog, "ok", {0, 0, 50, 50});
  auto& cancel = placed<Button>(dialog, "cancel", {100, 0, 50, 50});
  ui.canvas.layout();
  ui.key(Key::Tab);
  EXPECT_EQ(in.focused(), &ok);
  ui.key(Key::Tab);
  EXPECT_EQ(in.focused(), &cancel);
  ui.key(Key::Tab);
  EXPECT_EQ(in.focused(), &ok);
  dialog.setActive(false);
  ui.frame();
  EXPECT_EQ(in.focused(), nullptr) << "a hidden widget loses the focus";
  ui.key(Key::Tab);
  EXPECT_EQ(in.focused(), &c);

  // A pointer press moves the focus without the ring.
  ui.click({25, 25});
  EXPECT_EQ(in.focused(), &a);
  EXPECT_FALSE(in.focusVisible());
}

TEST(EventSystem, EnterAndSpacePressArrowsMoveEscapeGoesBack) {
  UiFixture ui({400, 300});
  //  [up]
  // [left] [mid] [right]
  auto& mid = placed<Button>(ui.root(), "mid", {150, 100, 50, 50});
  auto& left = placed<Button>(ui.root(), "left", {50, 100, 50, 50});
  auto& right = placed<Button>(ui.root(), "right", {250, 110, 50, 50});
  auto& up = placed<Button>(ui.root(), "up", {60, 200, 50, 50});
  auto& slider = placed<Slider>(ui.root(), "slider", {150, 0, 100, 30});
  ui.canvas.layout();
  int clicks = 0, backs = 0;
  mid.onClick.connect([&] { ++clicks; });
  ui.canvas.input().onBack.connect([&] { ++backs; });
  auto& in = ui.canvas.input();
  in.setFocus(&mid, true);
  ui.key(Key::Enter);
  ui.key(Key::Space);
  EXPECT_EQ(clicks, 2);
  ui.key(Key::Right);
  EXPECT_EQ(in.focused(), &right);
  ui.key(Key::Left);
  EXPECT_EQ(in.focused(), &mid);
  ui.key(Key::Left);
  EXPECT_EQ(in.focused(), &left);
  ui.key(Key::Up);
  EXPECT_EQ(in.focused(), &up) << "straight above beats nearer but aside";
  ui.key(Key::Up);
  EXPECT_EQ(in.focused(), &up) << "nothing further: stays";
  // A control that uses the arrows keeps them.
  in.setFocus(&slider, true);
  ui.key(Key::Right);
  EXPECT_EQ(in.focused(), &slider);
  EXPECT_FLOAT_EQ(slider.value(), 0.05f);
  ui.key(Key::Escape);
  EXPECT_EQ(backs, 1);
}

TEST(EventSystem, TheWheelGoesToTheScrollerUnderTheMouse) {
  UiFixture ui({400, 300});
  auto& view = placed<ScrollView>(ui.root(), "view", {0, 0, 200, 300});
  Widget& content = view.add<Widget>("content");
  content.place({0, 1}, {0, 1}, {0, 0}, {200, 1000});
  ui.canvas.layout();
  ui.wheel({100, 150}, {0, -2});  // two notches toward the bottom
  EXPECT_FLOAT_EQ(content.anchoredPosition().y, 2 * view.wheelStep);
  ui.wheel({300, 150}, {0, -2});  // not over the view
  EXPECT_FLOAT_EQ(content.anchoredPosition().y, 2 * view.wheelStep);
  ui.wheel({100, 150}, {0, 100});  // far past the top: held at the end
  EXPECT_FLOAT_EQ(content.anchoredPosition().y, 0);
}

}  // namespace
}  // namespace engine::ui
