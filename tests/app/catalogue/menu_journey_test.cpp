// The app as a user goes through it, through the UI test driver on the scenes as the app
// registers them: a first start (consent, welcome, home), a collection, a workout, its
// configuration changed, the training it starts, the finish, and back to the panel the finish
// asked for; a returning user on home; and the same journey by keyboard alone.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/catalogue/menu_app.h"
#include "app/catalogue/menu_scene.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/shell/services/amplitude_manager.h"
#include "app/shell/ui_screen.h"
#include "app/training/game_controller.h"
#include "app/training/trace.h"
#include "engine/scene/runtime.h"
#include "engine/scene/scene.h"
#include "engine/ui/driver.h"
#include "engine/ui/widgets.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

constexpr double kFrame = 1.0 / 30;

engine::ui::Canvas& InputCanvas() {
  static engine::ui::Canvas none;
  auto* host = CanvasHost::inputTarget();
  return host ? host->canvas() : none;
}

class MenuJourney : public ::testing::Test {
 protected:
  MenuJourney()
      : driver_(
            InputCanvas, [this](double dt) { rt_.frame(dt); }, kFrame) {
    rt_.rt().screen() = {1280, 720, 96};
    GameData::Reset();
    AmplitudeManager::Reset();
  }
  ~MenuJourney() override {
    GameData::Reset();
    AmplitudeManager::Reset();
  }

  void Start() {
    TrainingSceneOptions training;
    training.trace = &trace_;
    MenuSceneOptions menu;
    menu.trace = &trace_;
    menu.unattended = true;
    menu.cloud = false;
    registerAppScenes(training, menu);
    (void)rt_.rt().scenes().loadSceneAsync(std::string(MyConstants::SCENE_START));
    ASSERT_TRUE(RunUntil([] { return findMenuPanels() != nullptr; }, 5));
    driver_.frames(10);
  }

  // Steps fail the test where they stand, naming what was missing.
  void Ok(const engine::Result<void>& r) { ASSERT_TRUE(r.ok()) << r.message(); }
  void Click(const std::string& name) {
    Ok(driver_.press(name));
    driver_.wait(0.1);
  }
  void Await(const std::string& name, double seconds = 5) {
    Ok(driver_.await([&] { return driver_.assertVisible(name, true); }, seconds));
  }
  void Key(const std::string& combo) { Ok(driver_.key(combo)); }
  // Tab until `name` holds the focus (a keyboard user reading the focus ring).
  void TabTo(const std::string& name, const char* key = "Tab") {
    for (int i = 0; i < 80; ++i) {
      if (driver_.assertFocus(name).ok()) return;
      Key(key);
    }
    FAIL() << "Tab never reached " << name;
  }
  // A key as the window hands it to the app: a training's keys first.
  void AppKey(engine::ui::Key key) {
    dispatchAppInput(engine::ui::InputEvent::keyDown(key, 0), false);
    driver_.frames(1);
  }
  bool On(const std::string& name) { return driver_.assertOn(name, true).ok(); }

  template <class Pred>
  bool RunUntil(Pred pred, double seconds) {
    return rt_.runUntil(pred, seconds, kFrame);
  }
  std::string Scene() { return rt_.rt().scenes().activeSceneName(); }
  int Pref(std::string_view key, int fallback = -1) {
    return rt_.rt().prefs().getInt(key, fallback);
  }
  GameController* Game() { return FindGameController(); }

  // The training of the changed configuration: three rounds of one minute, 10 s rests, boxing
  // only, the other stance, EDM, in the gym.
  void ExpectTheChosenTraining() {
    EXPECT_EQ(GameData::workout_id, "b104");
    EXPECT_EQ(GameData::rounds, 3);
    EXPECT_EQ(GameData::roundTimeSeconds, 60);
    EXPECT_EQ(GameData::restTimeSeconds, 10);
    EXPECT_FALSE(GameData::includeWarmup);
    EXPECT_FALSE(GameData::includeFunctional);
    EXPECT_FALSE(GameData::includeCooldown);
    EXPECT_TRUE(GameData::switchStance);
    EXPECT_EQ(GameData::musicType, 1) << "the workout's own is pop";
    EXPECT_EQ(GameData::mapName, "99_BoxingGym");
    ASSERT_TRUE(RunUntil([&] { return Game() && Game()->workout; }, 30)) << "no training";
    std::set<std::string> rounds;
    int boxing = 0;
    for (const auto& line : Game()->workout->workoutLineList) {
      rounds.insert(line.round);
      if (line.combos == MyConstants::RECOVERY)
        EXPECT_EQ(line.time, 10) << "a rest of the chosen length";
      else
        boxing += line.time;
    }
    EXPECT_EQ(rounds, (std::set<std::string>{"1", "2", "3"})) << "no warm-up or cool-down";
    EXPECT_EQ(boxing, 3 * 60);
  }

  engine::testing::TestRuntime rt_;
  TrainingTrace trace_;
  engine::ui::UiDriver driver_;
};

TEST_F(MenuJourney, FirstStartToAFinishedTrainingOfTheChosenConfigurationAndBackHome) {
  Start();
  // Consent: agreeing needs the box ticked first.
  Await("disclaimerPanel");
  Click("agreeButton");
  Ok(driver_.assertVisible("disclaimerPanel", true));  // not before the box is ticked
  Click("gdprToggle");
  Click("agreeButton");
  EXPECT_EQ(Pref(MyConstants::PP_DISCLAIMER_ACCEPTED), 1);

  // Welcome: the panels of later parts are there but disabled; the guest goes on to home.
  Await("initPanel");
  Click("signupButton");
  Ok(driver_.assertVisible("initPanel", true));  // no onboarding yet
  Click("guestButton");
  Await("collectionItem1");
  Ok(driver_.assertVisible("menuBar", true));
  Click("profileButton");  // no profile panel yet
  Ok(driver_.assertOn("homeButton"));
  Ok(driver_.assertVisible("collectionItem1", true));
  EXPECT_EQ(Pref(MyConstants::PP_GUEST_MODE), 1);

  // A collection, narrowed to the easy workouts, and one of them.
  Click("collectionItem1");
  Await("workoutsPanel");
  Click("filterButton");
  driver_.wait(0.5);
  Click("levelFilter0");
  Click("applyFilterButton");
  driver_.wait(0.5);
  Ok(driver_.assertText("resultCountText", "4 of 6 workouts"));
  Click("workoutItemb104");
  Await("workoutInfoPanel");
  Ok(driver_.assertText("workoutNameText", "Uppercut Basics"));

  // The configuration, every kind of choice changed.
  Click("playButton");
  driver_.wait(0.5);
  Ok(driver_.assertOn("completeToggle"));
  for (int i = 0; i < 4; ++i) Click("decreaseRoundsButton");
  Ok(driver_.assertText("roundsText", "3"));  // three is the fewest
  Click("decreaseRoundTimeButton");
  Click("decreaseRoundTimeButton");
  Ok(driver_.assertText("roundTimeText", "01:00"));
  Click("decreaseRoundTimeButton");
  Ok(driver_.assertText("roundTimeText", "01:00"));  // one minute is the shortest
  Click("decreaseRestTimeButton");
  Click("decreaseRestTimeButton");
  Ok(driver_.assertText("restTimeText", "00:10"));
  Click("warmupToggle");
  Ok(driver_.assertOn("customToggle"));
  Click("functionalToggle");
  Click("cooldownToggle");
  Ok(driver_.assertOn("bagOnlyToggle"));  // nothing but the rounds left
  Click("musicEdmToggle");
  Click("switchStanceToggle");
  Click("gymToggle");
  Ok(driver_.assertText("startButtonDurationText", "Start workout · 3 min"));
  Click("startWorkoutButton");

  // The training of exactly that, to its finish.
  ASSERT_TRUE(RunUntil([&] { return Scene() == "99_BoxingGym"; }, 30)) << Scene();
  ExpectTheChosenTraining();
  ASSERT_TRUE(RunUntil([&] { return driver_.assertVisible("finishWindow", true).ok(); }, 400));
  Click("finishExitButton");

  // Back on home, which the finish asked for; the workout counts as done once.
  ASSERT_TRUE(RunUntil([&] { return Scene() == "00_Start" && findMenuPanels(); }, 30));
  Await("collectionItem1");
  EXPECT_EQ(Pref(MyConstants::PP_COMPLETED_TRAININGS), 1);
  Ok(driver_.assertVisible("disclaimerPanel", false));
  Ok(driver_.assertVisible("initPanel", false));
  Click("collectionItem1");
  Await("workoutItemb104");
  Ok(driver_.assertText("workoutItemb104/completedText", "1"));
}

TEST_F(MenuJourney, AReturningUserLandsOnHome) {
  rt_.rt().prefs().setInt(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
  rt_.rt().prefs().setInt(MyConstants::PP_GUEST_MODE, 1);
  rt_.rt().prefs().setInt(MyConstants::PP_APP_OPEN_NO_EMAIL, 3);  // no guest reminder now
  Start();
  Await("collectionItem1");
  Ok(driver_.assertVisible("disclaimerPanel", false));
  Ok(driver_.assertVisible("initPanel", false));
  Ok(driver_.assertVisible("messagePanelRoot", false));
  Ok(driver_.assertOn("homeButton"));
}

TEST_F(MenuJourney, TheSameJourneyByKeyboardAlone) {
  Start();
  Await("disclaimerPanel");
  TabTo("gdprToggle");
  Key("Space");
  TabTo("agreeButton");
  Key("Enter");
  Await("initPanel");
  TabTo("guestButton");
  Key("Enter");
  Await("collectionItem1");
  TabTo("collectionItem1");
  Key("Enter");
  Await("workoutsPanel");
  TabTo("workoutItemb104");
  Key("Enter");
  Await("workoutInfoPanel");
  TabTo("playButton");
  Key("Enter");
  driver_.wait(0.5);
  for (const char* stepper :
       {"decreaseRoundsButton", "decreaseRoundsButton", "decreaseRoundsButton",
        "decreaseRoundTimeButton", "decreaseRoundTimeButton", "decreaseRestTimeButton",
        "decreaseRestTimeButton"}) {
    TabTo(stepper);
    Key("Enter");
  }
  TabTo("bagOnlyToggle");
  Key("Space");
  for (const char* choice : {"musicEdmToggle", "switchStanceToggle", "gymToggle"}) {
    TabTo(choice);
    Key("Space");
  }
  Ok(driver_.assertText("startButtonDurationText", "Start workout · 3 min"));
  TabTo("startWorkoutButton");
  Key("Enter");

  ASSERT_TRUE(RunUntil([&] { return Scene() == "99_BoxingGym"; }, 30)) << Scene();
  ExpectTheChosenTraining();
  // Space pauses and goes on, as the window's keys do.
  ASSERT_TRUE(RunUntil([&] { return !Game()->isStopped && !Game()->isLoadingNewLine; }, 30));
  AppKey(engine::ui::Key::Space);
  EXPECT_TRUE(Game()->isPaused);
  AppKey(engine::ui::Key::Space);
  EXPECT_FALSE(Game()->isPaused);
  ASSERT_TRUE(RunUntil([&] { return driver_.assertVisible("finishWindow", true).ok(); }, 400));
  // The statistics the finish offers are not in the app yet: home stands in for them.
  TabTo("finishStatsButton");
  Key("Enter");
  ASSERT_TRUE(RunUntil([&] { return Scene() == "00_Start" && findMenuPanels(); }, 30));
  Await("collectionItem1");
  EXPECT_EQ(Pref(MyConstants::PP_PANEL_SELECTED), MyConstants::PANEL_HOME);
}

}  // namespace
}  // namespace kavro
