// The configuration sheet: what it opens with, the modes and parts, the steppers and their
// ranges, the estimate, the scenery it proposes, the slide, and every choice reaching the
// workout selection when the training starts.
#include <gtest/gtest.h>

#include "app/catalogue/configure_workout_panel.h"
#include "app/catalogue/workout_info_panel.h"
#include "app/shell/services/instance_locator.h"
#include "app/training/collaborators.h"
#include "tests/app/catalogue/menu_fixture.h"

namespace kavro::testing {
namespace {

using Mode = ConfigureWorkout_PanelViewPresenter::WorkoutConfigurationMode;

// Below an hour the text is minutes and seconds, two digits each; from 3600 s on, hours lead
// without padding. 37230 s is 10 × 3600 + 20 × 60 + 30, so "10:20:30". A negative length reads as
// zero.
TEST(ConfigureFormat, DurationsAsMinutesOrHours) {
  struct Case {
    int seconds;
    const char* text;
  };
  for (const auto& c : {Case{120, "02:00"}, Case{45, "00:45"}, Case{0, "00:00"}, Case{-5, "00:00"},
                        Case{3599, "59:59"}, Case{3600, "1:00:00"}, Case{37230, "10:20:30"}})
    EXPECT_EQ(ConfigureWorkout_PanelViewPresenter::FormatDuration(c.seconds), c.text) << c.seconds;
}

/// Records the scene changes asked for.
class RecordingLevels final : public ILevelManager {
 public:
  // Only notes the name and loads nothing, so a test can check which scene was asked for and how
  // often.
  void LoadLevel(const std::string& name) override { loads.push_back(name); }
  void RestartLevel() override { ++restarts; }
  std::vector<std::string> loads;
  int restarts = 0;
};

// Each test calls startMenu itself, which leaves it room to store preferences first. The sheet is
// then opened with open() and driven through its buttons, and whatever it hands back gathers in
// `results`.
class ConfigureTest : public MenuTest {
 protected:
  void SetUp() override {
    setPref(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
    setPref(MyConstants::PP_GUEST_MODE, 1);
    setPref(MyConstants::PP_APP_OPEN_NO_EMAIL, 1);
  }
  /// Six rounds, a 300 s warm-up and a 240 s cool-down, the standard times.
  static WorkoutConfigurationSetupData SixRounds() {
    // The figures agree with each other: 480 s is two 40 s exercises in each of six rounds, and
    // the entries for 6 in both tables equal the warm-up and cool-down above. The tables cover 3
    // to 6 rounds, just what the rounds stepper can reach.
    WorkoutConfigurationSetupData d;
    d.roundCount = 6;
    d.originalRoundTimeSeconds = 120;
    d.originalRestTimeSeconds = 40;
    d.warmupDurationSeconds = 300;
    d.totalFunctionalDurationSeconds = 480;
    d.cooldownDurationSeconds = 240;
    d.minRoundCount = 3;
    d.warmupByRounds = {{3, 240}, {4, 240}, {5, 300}, {6, 300}};
    d.cooldownByRounds = {{3, 180}, {4, 180}, {5, 240}, {6, 240}};
    d.musicType = 2;
    return d;
  }
  // Returns with the slide finished, since 0.5 s outlasts it; before that the start button does
  // not respond. The default data is a temporary that ends with the calling statement, so the
  // pointer given to Setup is good only until then.
  ConfigureWorkout_PanelViewPresenter& open(const WorkoutConfigurationSetupData& d = SixRounds()) {
    auto& c = *menu().configure;
    c.Setup(&d, [this](WorkoutConfigurationResult r) { results.push_back(r); });
    runFor(0.5);
    return c;
  }
  // One entry per finished configuration, across all openings in a test; it stays empty when the
  // sheet is closed without starting.
  std::vector<WorkoutConfigurationResult> results;
};

// With no lengths or parts stored, the sheet falls back to the workout's own times and switches
// every part on.
TEST_F(ConfigureTest, FirstUseOpensCompleteWithTheStandardTimes) {
  startMenu();
  auto& c = open();
  EXPECT_EQ(c.selectedMode, Mode::Complete);
  EXPECT_TRUE(find<engine::ui::Toggle>("completeToggle")->isOn());
  for (const char* part : {"warmupToggle", "functionalToggle", "cooldownToggle"})
    EXPECT_TRUE(find<engine::ui::Toggle>(part)->isOn()) << part;
  EXPECT_EQ(text("roundTimeText"), "02:00");
  EXPECT_EQ(text("restTimeText"), "00:40");
  // The reset button appears only while a time differs from the workout's own.
  EXPECT_FALSE(c.resetTimesButton->activeSelf());
  // 300 + 720 + 480 + 240 + 240.
  EXPECT_EQ(c.CalculateEstimatedDurationSeconds(), 1980);
  // 1980 s / 60 = 33 minutes.
  EXPECT_EQ(text("startButtonDurationText"), "Start workout · 33 min");
  EXPECT_EQ(text("roundsText"), "6");
  EXPECT_TRUE(find<engine::ui::Toggle>("musicPopToggle")->isOn()) << "the workout's own music";
}

// The link runs both ways: a mode sets the part toggles, and the part toggles decide the mode. All
// three on is complete, none is bag only, and a mixture is custom.
TEST_F(ConfigureTest, ModesAndPartsFollowEachOther) {
  startMenu();
  auto& c = open();
  // Takes out all three parts at once, which leaves 6 × 120 + 6 × 40 = 960 s. The rest after the
  // last round counts too.
  press("bagOnlyToggle");
  EXPECT_EQ(c.selectedMode, Mode::BagOnly);
  EXPECT_FALSE(find<engine::ui::Toggle>("warmupToggle")->isOn());
  // Six rounds of 120 s and rests of 40 s.
  EXPECT_EQ(c.CalculateEstimatedDurationSeconds(), 960);
  EXPECT_EQ(text("startButtonDurationText"), "Start workout · 16 min");
  press("completeToggle");
  EXPECT_EQ(c.CalculateEstimatedDurationSeconds(), 1980);
  // Warm-up off: custom; functional and cool-down off too: bag only.
  press("warmupToggle");
  EXPECT_EQ(c.selectedMode, Mode::Custom);
  EXPECT_TRUE(find<engine::ui::Toggle>("customToggle")->isOn());
  press("functionalToggle");
  press("cooldownToggle");
  EXPECT_EQ(c.selectedMode, Mode::BagOnly);
  EXPECT_TRUE(find<engine::ui::Toggle>("bagOnlyToggle")->isOn());
  // Custom keeps the parts as they are.
  press("cooldownToggle");
  EXPECT_EQ(c.selectedMode, Mode::Custom);
  // Unlike the other two modes, this one has no set of parts of its own, so pressing it must not
  // move a toggle.
  press("customToggle");
  EXPECT_TRUE(find<engine::ui::Toggle>("cooldownToggle")->isOn());
  EXPECT_FALSE(find<engine::ui::Toggle>("warmupToggle")->isOn());
}

// Rest moves by 15 s within 0 to 120 s and round time by 30 s up to 300 s. A step that would pass
// a limit lands on it: 10 s less 15 gives 0, and 115 s plus 15 gives 120.
TEST_F(ConfigureTest, SteppersKeepToTheirRangesAndSteps) {
  startMenu();
  auto& c = open();
  std::vector<std::string> rests;
  for (int i = 0; i < 4; ++i) {
    press("decreaseRestTimeButton");
    rests.push_back(text("restTimeText"));
  }
  EXPECT_EQ(rests, (std::vector<std::string>{"00:25", "00:10", "00:00", "00:00"}));
  EXPECT_FALSE(c.decreaseRestTimeButton->interactable);
  EXPECT_TRUE(c.resetTimesButton->activeSelf());
  // Besides checking the reset, this puts the rest back to 40 s, from which the rising sequence
  // below is counted.
  press("resetTimesButton");
  EXPECT_EQ(text("restTimeText"), "00:40");
  EXPECT_FALSE(c.resetTimesButton->activeSelf());
  rests.clear();
  for (int i = 0; i < 6; ++i) {
    press("increaseRestTimeButton");
    rests.push_back(text("restTimeText"));
  }
  EXPECT_EQ(rests,
            (std::vector<std::string>{"00:55", "01:10", "01:25", "01:40", "01:55", "02:00"}));
  EXPECT_FALSE(c.increaseRestTimeButton->interactable);
  std::vector<std::string> rounds;
  // Six steps lead from 120 s to 300 s; the seventh press shows that the limit holds.
  for (int i = 0; i < 7; ++i) {
    press("increaseRoundTimeButton");
    rounds.push_back(text("roundTimeText"));
  }
  EXPECT_EQ(rounds, (std::vector<std::string>{"02:30", "03:00", "03:30", "04:00", "04:30", "05:00",
                                              "05:00"}));
  EXPECT_FALSE(c.increaseRoundTimeButton->interactable);
}

// The workout's own six rounds are the upper limit and minRoundCount, here 3, the lower one.
TEST_F(ConfigureTest, FewerRoundsShortenTheTrainingAndItsBlocks) {
  startMenu();
  auto& c = open();
  EXPECT_FALSE(c.increaseRoundsButton->interactable) << "no more rounds than the workout has";
  press("decreaseRoundsButton");
  press("decreaseRoundsButton");
  press("decreaseRoundsButton");
  EXPECT_EQ(text("roundsText"), "3");
  EXPECT_FALSE(c.decreaseRoundsButton->interactable);
  // The three-round blocks: 240 + 3 × 120 + 240 + 3 × 40 + 180.
  EXPECT_EQ(c.CalculateEstimatedDurationSeconds(), 240 + 360 + 240 + 120 + 180);
  EXPECT_EQ(c.GetCurrentConfiguration().roundCount, 3);
}

// 500 s comes down to the 300 s limit and -20 s goes up to 0. The functional part has no stored
// value and stays on, which is why the mode is custom and not bag only.
TEST_F(ConfigureTest, StoredLengthsOutsideTheRangesOpenClamped) {
  setPref(MyConstants::PP_WORKOUT_ROUND_TIME_SECONDS, 500);
  setPref(MyConstants::PP_WORKOUT_REST_TIME_SECONDS, -20);
  setPref(MyConstants::PP_WORKOUT_INCLUDE_WARMUP, 0);
  setPref(MyConstants::PP_WORKOUT_INCLUDE_COOLDOWN, 7);
  startMenu();
  auto& c = open();
  EXPECT_EQ(text("roundTimeText"), "05:00");
  EXPECT_EQ(text("restTimeText"), "00:00");
  // A part is on only when its value is exactly 1.
  EXPECT_FALSE(find<engine::ui::Toggle>("warmupToggle")->isOn());
  EXPECT_FALSE(find<engine::ui::Toggle>("cooldownToggle")->isOn());
  EXPECT_EQ(c.selectedMode, Mode::Custom);
}

// The sheet proposes the scene that was not used last, 1 minus the stored one: after 1 (beach)
// comes 0 (gym), and the reverse.
TEST_F(ConfigureTest, TheSceneryAlternatesFromStartToStart) {
  startMenu();
  for (int last : {1, 0}) {
    SCOPED_TRACE(last);
    setPref(MyConstants::PP_SCENERY_SELECTED, last);
    auto& c = open();
    EXPECT_EQ(c.selectedScene, 1 - last);
    EXPECT_TRUE(find<engine::ui::Toggle>(last == 1 ? "gymToggle" : "beachToggle")->isOn());
    // Closes the sheet and waits out the slide, so that the next turn is a fresh opening that
    // reads the preference again.
    c.OnBackgroundButton();
    runFor(0.5);
  }
}

TEST_F(ConfigureTest, StartStoresTheChoicesAndHandsThemOnOnce) {
  startMenu();
  // Makes the sheet propose scene 0, so that the 1 expected below can only come from pressing the
  // beach toggle.
  setPref(MyConstants::PP_SCENERY_SELECTED, 1);
  auto& c = open();
  press("functionalToggle");
  press("increaseRoundTimeButton");
  press("decreaseRestTimeButton");
  press("switchStanceToggle");
  press("beachToggle");
  press("musicRockToggle");
  // Two quick presses start once: the second falls into the closing slide.
  c.OnStartWorkoutButton();
  c.OnStartWorkoutButton();
  EXPECT_TRUE(results.empty()) << "the result comes when the sheet is away";
  runFor(0.5);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(c.isShown());
  const auto& r = results[0];
  EXPECT_TRUE(r.includeWarmup);
  EXPECT_FALSE(r.includeFunctional);
  EXPECT_TRUE(r.includeCooldown);
  // One step each from the standard times: 120 + 30 = 150 and 40 - 15 = 25.
  EXPECT_EQ(r.roundTimeSeconds, 150);
  EXPECT_EQ(r.restTimeSeconds, 25);
  EXPECT_EQ(r.selectedScene, 1);
  EXPECT_TRUE(r.switchStance);
  EXPECT_EQ(r.musicType, 3);
  // 300 + 900 + 150 + 240 = 1590 s, with nothing for the functional part that was switched off.
  EXPECT_EQ(r.estimatedDurationSeconds, 300 + 6 * 150 + 6 * 25 + 240);
  EXPECT_TRUE(GameData::switchStance);
  // The fallback of -1 tells a stored 0 from a preference that was never written.
  EXPECT_EQ(pref(MyConstants::PP_WORKOUT_INCLUDE_FUNCTIONAL, -1), 0);
  EXPECT_EQ(pref(MyConstants::PP_WORKOUT_INCLUDE_WARMUP, -1), 1);
  EXPECT_EQ(pref(MyConstants::PP_WORKOUT_ROUND_TIME_SECONDS), 150);
  EXPECT_EQ(pref(MyConstants::PP_WORKOUT_REST_TIME_SECONDS), 25);
  EXPECT_EQ(pref(MyConstants::PP_SCENERY_SELECTED), 1);
  // The next opening starts from what was stored (the scenery moves on).
  auto& again = open();
  EXPECT_EQ(text("roundTimeText"), "02:30");
  EXPECT_FALSE(find<engine::ui::Toggle>("functionalToggle")->isOn());
  EXPECT_EQ(again.selectedScene, 0);
}

// Changes live in the sheet until the training starts. The test asks for the key itself, because a
// value read back could also be a default.
TEST_F(ConfigureTest, ClosingStoresNothing) {
  startMenu();
  auto& c = open();
  press("increaseRoundTimeButton");
  press("closeButton");
  runFor(0.5);
  EXPECT_FALSE(c.isShown());
  EXPECT_TRUE(results.empty());
  EXPECT_FALSE(prefs().hasKey(MyConstants::PP_WORKOUT_ROUND_TIME_SECONDS));
}

// Two frames pass before the check, so that an opening begun by Setup would have shown.
TEST_F(ConfigureTest, WithoutSetUpDataTheSheetStaysClosed) {
  startMenu();
  auto& c = *menu().configure;
  c.Setup(nullptr, [](WorkoutConfigurationResult) {});
  frames(2);
  EXPECT_FALSE(c.isShown());
}

TEST_F(ConfigureTest, TheSheetSlidesUpOverTheDetailAndAwayDown) {
  startMenu();
  auto& c = *menu().configure;
  auto d = SixRounds();
  // Called directly and not through open(), which would run past the slide this test watches.
  c.Setup(&d, [](WorkoutConfigurationResult) {});
  auto* sheet = c.panelRectTransform;
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(c.startWorkoutButton->interactable) << "not while it slides in";
  frames(1);
  const float startY = sheet->anchoredPosition().y;
  EXPECT_LT(startY, c.panelOpenedPosition.y);
  runFor(0.4);
  // Compared exactly: the slide has to end on the opened position itself, not merely near it.
  EXPECT_EQ(sheet->anchoredPosition().y, c.panelOpenedPosition.y);
  EXPECT_TRUE(c.startWorkoutButton->interactable);
  // Open, it leaves the top 150 units free.
  EXPECT_FLOAT_EQ(sheet->offsetMax.y, -150);
  c.OnBackgroundButton();
  // The sheet still counts as closing while it slides; only at the end does the flag fall and the
  // panel hide.
  EXPECT_TRUE(c.isPanelClosing);
  runFor(0.4);
  EXPECT_FALSE(c.isPanelClosing);
  EXPECT_FALSE(c.isShown());
}

// Goes round the sheet and gives the detail panel a finished result, then follows it into
// GameData, the scene change and the expanded timeline.
TEST_F(ConfigureTest, EveryChoiceReachesTheWorkoutSelection) {
  startMenu();
  RecordingLevels levels;
  auto& d = *menu().detail;
  const auto entry =
      *std::find_if(GameData::allWorkouts.list.begin(), GameData::allWorkouts.list.end(),
                    [](const WorkoutInfo& w) { return w.id == "k604"; });
  GameData::musicType = MyConstants::GetMusic(entry.music);
  GameData::rounds = entry.rounds;
  d.Show();
  d.Setup(entry, [] {});
  (void)InstanceLocator::Bind<ILevelManager>(&levels, true);
  // Warm-up and cool-down off, functional on, 90 s rounds, 15 s rests and scene 1. Round count and
  // music are not among the constructor's arguments and are set separately.
  WorkoutConfigurationResult r(false, true, false, 90, 15, 1, true, 1000);
  r.roundCount = 4;
  r.musicType = 1;
  d.OnWorkoutConfigurationCompleted(r);
  // `levels` is local to the test, so the locator has to let go of it before it goes out of scope.
  InstanceLocator::Unbind<ILevelManager>(&levels);
  EXPECT_FALSE(GameData::includeWarmup);
  EXPECT_TRUE(GameData::includeFunctional);
  EXPECT_FALSE(GameData::includeCooldown);
  EXPECT_EQ(GameData::roundTimeSeconds, 90);
  EXPECT_EQ(GameData::restTimeSeconds, 15);
  EXPECT_EQ(GameData::workout_id, "k604");
  EXPECT_EQ(GameData::rounds, 4);
  EXPECT_EQ(GameData::workoutInfo.rounds, 4) << "the timeline plays the first four rounds";
  EXPECT_EQ(GameData::musicType, 1);
  EXPECT_EQ(GameData::mapName, "99_Beach");
  EXPECT_EQ(levels.loads, std::vector<std::string>{"99_Beach"});
  // The timeline the training will build holds exactly that.
  auto workout = WorkoutBase::LoadWorkout(GameData::workoutInfo, true);
  ASSERT_TRUE(workout) << workout.message();
  // Each round has one combo line and one recovery line, the last round included, so four rounds
  // give four of both.
  int rounds = 0, rests = 0;
  for (const auto& line : workout->workoutLineList) {
    EXPECT_NE(line.round, "W");
    EXPECT_NE(line.round, "C");
    if (line.type == MyConstants::LINE_COMBO) {
      ++rounds;
      EXPECT_EQ(line.time, 90);
    }
    if (line.combos == MyConstants::RECOVERY) {
      ++rests;
      EXPECT_EQ(line.time, 15);
    }
  }
  EXPECT_EQ(rounds, 4);
  EXPECT_EQ(rests, 4);
}

}  // namespace
}  // namespace kavro::testing
