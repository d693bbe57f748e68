// The UI driver on canvases that share names and change under it.
#include "engine/ui/driver.h"

#include <gtest/gtest.h>

#include "engine/ui/widgets.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

// Two panels with a button of the same name; only the second one shows.
Button& AddPanel(Widget& root, const char* panel, bool shown, int& clicks) {
  auto& p = root.add<Widget>(panel);
  p.stretch();
  p.setActive(shown);
  auto& b = p.add<Button>("backButton");
  b.place({0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50});
  b.onClick.connect([&clicks] { ++clicks; });
  return b;
}

TEST(UiDriver, PressesTheShownOneOfWidgetsThatShareAName) {
  testing::UiFixture ui;
  int hidden = 0, shown = 0;
  AddPanel(ui.root(), "first", false, hidden);
  AddPanel(ui.root(), "second", true, shown);
  ui.frame();
  UiDriver driver(ui.canvas, [&ui](double dt) { ui.frame(dt); });
  ASSERT_TRUE(driver.press("backButton"));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(hidden, 0);
  // A path still names exactly one, shown or not.
  EXPECT_FALSE(driver.press("first/backButton")) << "hidden";
}

TEST(UiDriver, FollowsTheCanvasItIsToldTakesTheInput) {
  testing::UiFixture a, b;
  int aClicks = 0, bClicks = 0;
  AddPanel(a.root(), "panel", true, aClicks);
  AddPanel(b.root(), "panel", true, bClicks);
  a.frame();
  b.frame();
  Canvas* current = &a.canvas;
  UiDriver driver([&current]() -> Canvas& { return *current; },
                  [&](double dt) {
                    a.frame(dt);
                    b.frame(dt);
                  });
  ASSERT_TRUE(driver.press("backButton"));
  current = &b.canvas;
  ASSERT_TRUE(driver.press("backButton"));
  EXPECT_EQ(aClicks, 1);
  EXPECT_EQ(bClicks, 1);
}

}  // namespace
}  // namespace engine::ui
