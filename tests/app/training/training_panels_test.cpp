// The training's panels without a scene: the clock texts and the layout by orientation.
#include "app/training/training_panels.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/ui/widgets.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

// Both clocks round to whole seconds first and split into minutes afterwards, with halves going to
// the even second. So 125.4 becomes 125, which is 2 × 60 + 5, and 3599.6 becomes 3600, shown as 60
// minutes because there is no hours field.
TEST(TrainingPanels, ClocksShowMinutesAndRoundedSeconds) {
  engine::testing::TestRuntime runtime;
  TrainingPanelRefs refs;
  TrainingPanelsPresenter panels(refs);
  struct Case {
    double left;
    const char* training;
    const char* section;
  };
  const Case cases[] = {
      {0, "00\n00", "00:<size=40>00</size>"},
      {0.5, "00\n00", "00:<size=40>00</size>"},  // halves to even
      {1.5, "00\n02", "00:<size=40>02</size>"},
      {59.5, "01\n00", "01:<size=40>00</size>"},  // 60 seconds carry into the minutes
      {125.4, "02\n05", "02:<size=40>05</size>"},
      {3599.6, "60\n00", "60:<size=40>00</size>"},
  };
  for (const auto& c : cases) {
    // One value feeds both clocks, so each row also proves that the two texts round alike though
    // their markup differs.
    panels.showClocks(c.left, c.left);
    EXPECT_EQ(refs.timerLeftText->text, c.training) << c.left;
    EXPECT_EQ(refs.sliderTimerText->text, c.section) << c.left;
  }
}

// The pause text prefers the time the clock last showed over the time passed in, so the two never
// disagree on screen. 872.4 rounds to 872, which is 14:32, while the later 871.3 on its own would
// read 14:31.
TEST(TrainingPanels, ThePauseInfoSaysTheTimeTheClockShows) {
  engine::testing::TestRuntime runtime;
  TrainingPanelRefs refs;
  TrainingPanelsPresenter panels(refs);
  auto* info = dynamic_cast<engine::ui::Text*>(panels.find("pauseInfoText"));
  ASSERT_NE(info, nullptr);
  panels.showPauseInfo("Jab Foundations", "Round 1/3", 90.4);
  EXPECT_NE(info->text.find("01:30"), std::string::npos) << "no clock yet: the time given";

  // The clock last showed 14:32; the training has since moved on a little.
  panels.showClocks(872.4, 100);
  panels.showPauseInfo("Jab Foundations", "Round 1/3", 871.3);
  EXPECT_NE(info->text.find("14:32"), std::string::npos) << info->text;
  // Rounding this half upwards would give 00:01 beside a clock reading 00:00.
  panels.showClocks(0.5, 0);  // halves to even, as the clock
  panels.showPauseInfo("Jab Foundations", "Round 3/3", 0.5);
  EXPECT_NE(info->text.find("00:00"), std::string::npos) << info->text;
}

TEST(TrainingPanels, LayoutFollowsTheOrientation) {
  engine::testing::TestRuntime runtime;
  TrainingPanelRefs refs;
  TrainingPanelsPresenter panels(refs);
  EXPECT_EQ(panels.find("skipComboButton"), refs.skipComboButton) << "found by name";
  // The first argument picks the vertical or the horizontal combo panel and the number of option
  // columns. The second is seen to matter below, where the horizontal layout reserves 480 on the
  // right with it and 30 without.
  panels.AdjustPanels(true, true);
  EXPECT_TRUE(refs.comboPanelVertical->activeSelf());
  EXPECT_FALSE(refs.comboPanelHorizontal->activeSelf());
  EXPECT_EQ(refs.optionsPanelGridLayout->columns(), 1);
  panels.AdjustPanels(false, true);
  EXPECT_TRUE(refs.comboPanelHorizontal->activeSelf());
  EXPECT_EQ(refs.optionsPanelGridLayout->columns(), 3);
  EXPECT_EQ(refs.topPanel->offsetMax.x, -480.0f) << "room for the icons beside the clocks";
  panels.AdjustPanels(false, false);
  EXPECT_EQ(refs.topPanel->offsetMax.x, -30.0f);
}

}  // namespace
}  // namespace kavro
