// The workout detail: the plan built from the standard expansion, its rows and headings, the icon
// grid, the demonstrations the rows open, and the set-up data the play button hands on.
#include <gtest/gtest.h>

#include "app/catalogue/configure_workout_panel.h"
#include "app/catalogue/demo_workout_panel.h"
#include "app/catalogue/workout_info_panel.h"
#include "app/catalogue/workouts_panel.h"
#include "app/content/workout.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/ui_terms.h"
#include "app/users/user_manager.h"
#include "engine/ui/layout_group.h"
#include "tests/app/catalogue/menu_fixture.h"

namespace kavro::testing {
namespace {

// Returns a reference into the catalogue. An unknown id fails the test but does not stop it; the
// static empty entry gives the caller something valid to refer to.
const WorkoutInfo& CatalogueEntry(const std::string& id) {
  for (const auto& w : GameData::allWorkouts.list)
    if (w.id == id) return w;
  static WorkoutInfo none;
  ADD_FAILURE() << "no workout " << id;
  return none;
}

// Adds up the line times of an expanded block, so that expected lengths follow the workout content
// instead of being fixed numbers.
int BlockSeconds(const engine::Result<std::vector<WorkoutLine>>& lines) {
  int total = 0;
  for (const auto& l : *lines) total += l.time;
  return total;
}

class DetailTest : public MenuTest {
 protected:
  void SetUp() override {
    setPref(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
    setPref(MyConstants::PP_GUEST_MODE, 1);
    setPref(MyConstants::PP_APP_OPEN_NO_EMAIL, 1);
  }
  // Shows the panel before filling it and then gives it two frames. It may be called again in the
  // same test and returns the same panel, set up anew.
  WorkoutInfo_PanelViewPresenter& open(const std::string& id) {
    auto& d = *menu().detail;
    d.Show();
    d.Setup(CatalogueEntry(id), [] {});
    frames(2);
    return d;
  }
  // The list mixes several kinds of row; this picks those of one type by dynamic_cast and keeps
  // their order, so that an index means the same as on screen. It is a snapshot, to be taken again
  // after another set-up.
  template <class T>
  std::vector<T*> items() {
    std::vector<T*> out;
    for (auto* c : menu().detail->items())
      if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
  }
};

TEST_F(DetailTest, AThreeRoundWorkoutShowsWarmUpThreeRoundsAndCoolDown) {
  startMenu();
  auto& d = open("b101");
  EXPECT_EQ(d.workoutNameText->text, "Jab Foundations");
  EXPECT_EQ(d.roundInfoText->text, "Rounds 3");
  EXPECT_EQ(d.timeInfoText->text, "20 min");
  EXPECT_EQ(d.levelInfoText->text, "Easy");
  EXPECT_EQ(d.workoutInfoImage->sprite, "workoutsimagesbundle/c1w1");
  // The expected lengths come from the same expansion for three rounds that the workout has, so
  // this checks that the panel sums the right blocks.
  const int warmup = BlockSeconds(WorkoutBase::NewWarmup(0, 3));
  const int cooldown = BlockSeconds(WorkoutBase::NewCooldown(0, 3));
  EXPECT_EQ(d.warmupTime, warmup);
  EXPECT_EQ(d.cooldownTime, cooldown);
  auto blocks = items<warmUpCooldown_ItemViewPresenter>();
  // Warm-up and cool-down share one row type, and list order tells them apart: warm-up first.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0]->comboName->text, "Warm-up");
  EXPECT_EQ(blocks[0]->comboTime->text, minutesSecondsText(warmup));
  EXPECT_EQ(blocks[1]->comboTime->text, minutesSecondsText(cooldown));
  auto rounds = items<RoundText_ItemViewPresenter>();
  ASSERT_EQ(rounds.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rounds[static_cast<std::size_t>(i)]->roundText->text,
              "Round " + std::to_string(i + 1) + "/3");
    // A 120 s combo line, two 40 s exercises and a 40 s rest.
    EXPECT_EQ(rounds[static_cast<std::size_t>(i)]->roundTime->text, "04:00");
  }
  // The list keeps its fixed description and nothing of an earlier set-up.
  open("b101");
  // Three and not six: the second set-up replaces the rows of the first.
  EXPECT_EQ(items<RoundText_ItemViewPresenter>().size(), 3u);
  EXPECT_NE(find("WorkoutDescription"), nullptr);
  // The description must survive the clearing and stay ahead of the rows built after it.
  EXPECT_EQ(d.workoutContainer->children().front()->name(), "WorkoutDescription");
}

TEST_F(DetailTest, CombosOfOneComboShowTheirIconsAndSeveralCombosNone) {
  startMenu();
  open("b101");
  auto combos = items<ComboInfoGrid_ItemViewPresenter>();
  // One combo row per round, so index 2 is round 3.
  ASSERT_EQ(combos.size(), 3u);
  EXPECT_EQ(combos[0]->comboName->text, "COMBO 1");
  EXPECT_EQ(combos[0]->container->children().size(), 8u);
  // Round 3 plays combos 0-1.
  EXPECT_EQ(combos[2]->comboName->text, "COMBO 1+2");
  EXPECT_FALSE(combos[2]->container->activeSelf());
  // The grid is hidden, yet the row keeps all 16 beats, two combos of eight.
  EXPECT_EQ(combos[2]->combos.size(), 16u);
  // Landscape: eight icons across.
  auto* grid = dynamic_cast<engine::ui::GridLayoutGroup*>(combos[0]->container->layoutGroup());
  EXPECT_EQ(grid->constraintCount, 8);
  // Taller than wide, so the eight icons go into two rows of four.
  rt().screen() = engine::Screen{720, 1280, 96.0f};
  frames(4);
  combos[0]->UpdateCellSize();
  EXPECT_EQ(grid->constraintCount, 4);
  EXPECT_FLOAT_EQ(grid->cellSize.x, grid->cellSize.y);
}

TEST_F(DetailTest, RowsOpenTheirDemonstrations) {
  startMenu();
  open("b101");
  auto lines = items<ComboInfo_ItemViewPresenter>();
  // Exercises and rests use the same row type; only isRecovery separates them.
  auto rest = std::find_if(lines.begin(), lines.end(), [](auto* l) { return l->isRecovery; });
  ASSERT_NE(rest, lines.end());
  EXPECT_EQ((*rest)->comboName->text, "Recovery");
  auto& demo = *menu().demo;
  (*rest)->OnDemoButton();
  frames(1);
  EXPECT_TRUE(demo.isShown());
  EXPECT_TRUE(demo.isAnim);
  // A rest is shown as one looped movement, but under the row's heading and not the movement's
  // name.
  EXPECT_EQ(demo.currentName(), "BOXING_WALK");
  EXPECT_EQ(demo.animName->text, "Recovery");
  // Closed first, so that the isShown check further down proves the combo button opened it.
  demo.OnCloseBackgroundButtonButton();
  auto exercise = std::find_if(lines.begin(), lines.end(), [](auto* l) { return !l->isRecovery; });
  EXPECT_EQ((*exercise)->comboName->text, "JUMPING JACKS");
  auto combos = items<ComboInfoGrid_ItemViewPresenter>();
  combos[0]->OnComboButton();
  frames(1);
  EXPECT_TRUE(demo.isShown());
  EXPECT_FALSE(demo.isAnim);
  EXPECT_EQ(demo.animName->text, "COMBO 1");
  // Eight beats make a single group.
  EXPECT_EQ(demo.allCombos.size(), 1u);
}

TEST_F(DetailTest, OpeningADetailSwitchesTheStanceBackAndPlayOpensTheConfiguration) {
  startMenu();
  // Set beforehand, so that the false expected below can only come from opening the detail.
  GameData::switchStance = true;
  auto& d = open("k604");
  EXPECT_FALSE(GameData::switchStance);
  d.OnPlayButton();
  frames(1);
  auto& c = *menu().configure;
  ASSERT_TRUE(c.isShown());
  ASSERT_TRUE(c.setupData);
  EXPECT_EQ(c.setupData->roundCount, 6);
  EXPECT_EQ(c.setupData->originalRoundTimeSeconds, 120);
  EXPECT_EQ(c.setupData->originalRestTimeSeconds, 40);
  // The sheet gets the very lengths the detail worked out for its own rows.
  EXPECT_EQ(c.setupData->warmupDurationSeconds, d.warmupTime);
  EXPECT_EQ(c.setupData->cooldownDurationSeconds, d.cooldownTime);
  // Two 40 s exercises in each of six rounds, 480 s.
  EXPECT_EQ(c.setupData->totalFunctionalDurationSeconds, 2 * 40 * 6);
  EXPECT_EQ(c.setupData->minRoundCount, 3);
  // The table needs an entry down to the smallest round count, because the sheet takes the warm-up
  // length from it when rounds are removed.
  EXPECT_EQ(c.setupData->warmupByRounds.at(3), BlockSeconds(WorkoutBase::NewWarmup(0, 3)));
  EXPECT_EQ(c.setupData->musicType, static_cast<int>(MusicType::POP));
}

}  // namespace
}  // namespace kavro::testing
