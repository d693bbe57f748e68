// Panels that turn with the screen: the training's overlays laid out from their file in
// landscape, turned to portrait and back, on a real canvas.
#include "app/training/orientation_layout.h"

#include <gtest/gtest.h>

#include "app/shell/ui_panels.h"
#include "app/training/training_ui.h"
#include "engine/ui/canvas.h"
#include "engine/ui/widgets.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

class OrientationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto panel = loadTrainingPanel("training");
    ASSERT_TRUE(panel.ok()) << panel.message();
    panel_ = std::move(panel).value();
    canvas_.setTheme(appTheme());
    canvas_.root().adopt(panel_->takeRoot());
    canvas_.scaler.referenceResolution = {720, 720};
  }
  // Units follow the shorter side, as the training's canvas does.
  void Screen(float w, float h) {
    canvas_.setPixelSize({w, h});
    canvas_.scaler.matchWidthOrHeight = w > h ? 1.0f : 0.0f;
    canvas_.update({1.0 / 60, 1.0 / 60, 0, 0});
  }
  engine::ui::Widget& W(const char* name) { return *canvas_.root().find(name); }

  engine::testing::TestRuntime rt_;
  std::unique_ptr<engine::ui::Panel> panel_;
  engine::ui::Canvas canvas_;
};

TEST_F(OrientationTest, ThePortraitShapeAppliesWhenTheScreenTurnsAndTheLandscapeOneComesBack) {
  Screen(1280, 720);
  const auto landscapeClock = W("clock").rect();
  const auto landscapeTitle = W("roundText").rect();
  const auto landscapeRow = W("comboListTextsH").rect();
  EXPECT_EQ(landscapeClock.w, 176);
  EXPECT_EQ(landscapeRow.y, 32) << "the tiles sit above the bottom edge";
  EXPECT_EQ(landscapeRow.h, 150);

  Screen(720, 1280);
  EXPECT_EQ(W("clock").rect().w, 232) << "a bigger clock for a taller screen";
  EXPECT_GT(W("roundText").rect().x, landscapeTitle.x);
  EXPECT_FLOAT_EQ(static_cast<engine::ui::Text&>(W("timerLeftText")).font.size, 88);

  Screen(1280, 720);
  EXPECT_EQ(W("clock").rect(), landscapeClock);
  EXPECT_EQ(W("roundText").rect(), landscapeTitle);
  EXPECT_FLOAT_EQ(static_cast<engine::ui::Text&>(W("timerLeftText")).font.size, 60);
}

}  // namespace
}  // namespace kavro
