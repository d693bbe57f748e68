// The section panel: the plan as configured with the line playing now marked, what picking an
// item hands back, and the gloves time picker of the settings.
#include "app/training/section_panel.h"

#include <gtest/gtest.h>

#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/training/gloves_time_panel.h"
#include "app/training/headless_session.h"
#include "engine/scene/runtime.h"
#include "engine/ui/widgets.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

// The fixture "t3": warm-up of three lines, three rounds of a combo line, two exercises and a
// rest, a cool-down of two lines.
class SectionPanelTest : public ::testing::Test {
 protected:
  // The selection is made before the plan is loaded, since LoadWorkout is given
  // GameData::workoutInfo. Whatever workout id the caller's options hold is replaced by "t3"; the
  // other options pass through.
  void Open(HeadlessOptions o = {}) {
    o.workoutId = "t3";
    ASSERT_TRUE(SelectWorkout(o).ok());
    auto workout = WorkoutBase::LoadWorkout(GameData::workoutInfo, true);
    ASSERT_TRUE(workout.ok());
    // Copied into the fixture because the tests hand Setup pointers to these lines, and the loaded
    // workout ends with this function.
    lines_ = workout->workoutLineList;
    rt_.rt().scenes().registerScene("Gym", [this](engine::Scene& s) {
      panel_ = &s.createObject("Sections")
                    .addComponent<ChangeWorkoutSection_PanelViewPresenter>(nullptr);
    });
    auto op = rt_.rt().scenes().loadSceneAsync("Gym");
    ASSERT_TRUE(rt_.runUntil([&] { return op->done; }, 2));
  }
  // Each callback leaves one string with its kind and arguments, so a single comparison shows
  // which ones ran, with what and in which order. It can be called again on the same panel after a
  // pick has closed it.
  void Setup(const WorkoutLine* current) {
    panel_->Setup(
        current,
        [this](const WorkoutLine& l, int p) {
          calls_.push_back("line " + l.combos + " " + std::to_string(p));
        },
        [this](const std::string& r, int p) {
          calls_.push_back("round " + r + " " + std::to_string(p));
        },
        [this] { calls_.push_back("close"); });
  }
  std::vector<std::string> Labels(const RoundSection_ItemViewPresenter& round) {
    std::vector<std::string> out;
    for (auto* item : round.items()) out.push_back(item->workoutSectionNameText->text);
    return out;
  }

  // The resources folder is set before the runtime starts, so the workout comes from the test
  // data.
  engine::testing::TestRuntime rt_{
      [](engine::Runtime::Config& c) { c.resourcesDir = KAVRO_TEST_DATA_DIR "/training"; }};
  ChangeWorkoutSection_PanelViewPresenter* panel_ = nullptr;
  // With warm-up and cool-down the order is: warm-up 0 to 2, round 1 from 3, round 2 from 7, round
  // 3 from 11, cool-down 15 and 16.
  std::vector<WorkoutLine> lines_;
  std::vector<std::string> calls_;
};

TEST_F(SectionPanelTest, ListsTheWarmupTheRoundsWithTheirLinesAndTheCooldown) {
  Open();
  Setup(&lines_[8]);  // round 2's first exercise
  EXPECT_TRUE(panel_->shown());
  EXPECT_EQ(panel_->workoutNameText->text, "Three rounds");
  ASSERT_EQ(panel_->blockItems().size(), 2u);
  EXPECT_EQ(panel_->blockItems()[0]->workoutSectionNameText->text, "Warm up");
  EXPECT_EQ(panel_->blockItems()[1]->workoutSectionNameText->text, "Cool down");
  // The block item stands for all three warm-up lines, so it shows their sum, 75 seconds.
  EXPECT_EQ(panel_->blockItems()[0]->timeText->text, "01:15") << "the warm-up's whole time";
  ASSERT_EQ(panel_->roundItems().size(), 3u);
  EXPECT_EQ(panel_->roundItems()[0]->roundSectionNameText->text, "ROUND 1");
  EXPECT_EQ(Labels(*panel_->roundItems()[0]),
            (std::vector<std::string>{"COMBO 1", "SQUATS", "BURPEES", "RECOVERY"}));
  EXPECT_EQ(Labels(*panel_->roundItems()[2])[0], "COMBO 1+2");
  // The line playing now is marked by its value, in its round only.
  for (int r = 0; r < 3; ++r)
    for (std::size_t i = 0; i < panel_->roundItems()[r]->items().size(); ++i)
      EXPECT_EQ(panel_->roundItems()[r]->items()[i]->isSelected(), r == 1 && i == 1)
          << r << " " << i;
  // The mark shows on two levels: the line's own item and the round that holds it.
  EXPECT_TRUE(panel_->roundItems()[1]->roundSelected->activeSelf());
  EXPECT_FALSE(panel_->blockItems()[0]->isSelected());
}

TEST_F(SectionPanelTest, WithoutAWarmupThereIsNoWarmupItem) {
  HeadlessOptions o;
  o.includeWarmup = false;
  o.includeCooldown = true;
  Open(o);
  Setup(&lines_[0]);
  // Block items are packed, not kept in fixed places: without a warm-up the cool-down moves from
  // index 1 to index 0.
  ASSERT_EQ(panel_->blockItems().size(), 1u);
  EXPECT_EQ(panel_->blockItems()[0]->workoutSectionNameText->text, "Cool down");
  EXPECT_EQ(panel_->roundItems().size(), 3u);
}

TEST_F(SectionPanelTest, PickingGoesThereAndCloses) {
  Open();
  Setup(&lines_[3]);
  ASSERT_TRUE(panel_->roundItem("3")->selectRoundSectionButton->press());
  // The pick is reported before the close, and the panel is hidden by the time press returns.
  EXPECT_EQ(calls_, (std::vector<std::string>{"round 3 0", "close"}));
  EXPECT_FALSE(panel_->shown());

  calls_.clear();
  Setup(&lines_[3]);
  // Index 2 is the round's second exercise, after the combo line and the first exercise. This goes
  // through the line callback, not the round one.
  ASSERT_TRUE(panel_->roundItem("2")->items()[2]->selectWorkoutSectionButton->press());
  EXPECT_EQ(calls_, (std::vector<std::string>{"line SQUATS 2", "close"}));

  calls_.clear();
  Setup(&lines_[3]);
  ASSERT_TRUE(panel_->blockItems()[1]->selectWorkoutSectionButton->press());
  // A block hands back its first line: three warm-up lines and three rounds of four put the
  // cool-down at 15.
  EXPECT_EQ(calls_, (std::vector<std::string>{"line " + lines_[15].combos + " 0", "close"}));

  calls_.clear();
  Setup(&lines_[3]);
  ASSERT_TRUE(panel_->closeButton->press());
  // Closing without a pick reports no line and no round.
  EXPECT_EQ(calls_, std::vector<std::string>{"close"});
}

TEST(GlovesTimePicker, OpensOnTheStoredTimeAndHandsTheChosenOneBack) {
  engine::testing::TestRuntime rt;
  // Made after the runtime, so it is also destroyed before it. No scene is needed.
  ChangingGlovesTime_PanelViewPresenter picker(nullptr);
  ASSERT_NE(picker.changingGlovesTimeScrollSnap, nullptr);
  // Both ends count, so there are 31 items and an item's index is its number of seconds; that is
  // why selecting item 20 below gives 20.
  EXPECT_EQ(picker.changingGlovesTimeScrollSnap->itemCount(), 31) << "0 … 30 seconds";
  int chosen = -1;
  picker.Setup([&](int s) { chosen = s; });
  EXPECT_EQ(picker.selectedSeconds(), 5) << "nothing stored: 5 s";

  rt.rt().prefs().setInt(MyConstants::PP_REMOVE_GLOVES_TIME, 12);
  // The same picker is set up again: the stored time is read on each Setup, so a change made after
  // construction still counts.
  picker.Setup([&](int s) { chosen = s; });
  EXPECT_EQ(picker.selectedSeconds(), 12);
  picker.changingGlovesTimeScrollSnap->select(20, false, false);
  picker.choose();
  EXPECT_EQ(chosen, 20);
  EXPECT_FALSE(picker.shown());
  ASSERT_NE(picker.tweens(), nullptr);
  // The last animation started has to be the closing one, whatever ran when the picker opened.
  EXPECT_EQ(picker.tweens()->restarted().back(), "CloseChangingGlovesTimePanelFilter");
}

}  // namespace
}  // namespace kavro
