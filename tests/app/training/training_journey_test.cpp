// A training as a user goes through it on the screen, through the UI test driver: clicks on the
// training's own buttons where they are drawn, and what the screens say — start, pause, skip,
// jump to round 3 from the section list, finish, exit.
#include <gtest/gtest.h>

#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/shell/ui_screen.h"
#include "app/training/game_controller.h"
#include "app/training/headless_session.h"
#include "app/training/section_panel.h"
#include "app/training/training_scene.h"
#include "engine/scene/runtime.h"
#include "engine/ui/driver.h"
#include "engine/ui/widgets.h"
#include "tests/app/training/training_doubles.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

class TrainingJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_.rt().screen() = {1280, 720, 96};
    HeadlessOptions o;
    o.workoutId = "b101";  // three rounds
    o.roundSeconds = 30;
    o.restSeconds = 10;
    ASSERT_TRUE(SelectWorkout(o).ok());
    TrainingSceneOptions scene;
    scene.trace = &trace_;
    scene.contentBundles = false;
    // A coach that counts its combos' punches without the music.
    scene.coach = makeRecordingCoach;
    trace_.setSink([this](const TraceEvent& e) { events_.push_back(e); });
    RegisterTrainingScenes(scene);
    auto op = rt_.rt().scenes().loadSceneAsync(GameData::mapName);
    ASSERT_TRUE(rt_.runUntil([&] { return op->done; }, 5));
  }

  // The driver on the training's canvas; its frames are the whole app's.
  engine::ui::UiDriver& Driver() {
    auto* host = CanvasHost::inputTarget();
    if (!driver_ || &host->canvas() != canvas_) {
      canvas_ = &host->canvas();
      driver_ = std::make_unique<engine::ui::UiDriver>(
          *canvas_, [this](double dt) { rt_.frame(dt); }, 1.0 / 30);
    }
    return *driver_;
  }
  void Click(const std::string& path) {
    auto pressed = Driver().press(path);
    ASSERT_TRUE(pressed.ok()) << pressed.message();
    Run(0.1);
  }
  void ExpectText(const std::string& name, const std::string& text) {
    auto checked = Driver().assertText(name, text);
    EXPECT_TRUE(checked.ok()) << checked.message();
  }
  std::string TextOf(const std::string& name) {
    auto* t = dynamic_cast<engine::ui::Text*>(gc().panels().find(name));
    return t ? t->text : "<no " + name + ">";
  }
  bool Shown(const std::string& name) {
    auto* w = gc().panels().find(name);
    return w && w->visible();
  }
  void Run(double seconds) { rt_.runFor(seconds, 1.0 / 30); }
  template <class Pred>
  bool RunUntil(Pred pred, double seconds) {
    return rt_.runUntil(pred, seconds, 1.0 / 30);
  }
  GameController& gc() { return *FindGameController(); }
  std::string LastTitle() {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (it->name == "message") return it->text("title");
    return "";
  }

  engine::testing::TestRuntime rt_;
  TrainingTrace trace_;
  std::vector<TraceEvent> events_;
  engine::ui::Canvas* canvas_ = nullptr;
  std::unique_ptr<engine::ui::UiDriver> driver_;
};

TEST_F(TrainingJourney, StartPauseSkipJumpToRoundThreeFinishAndExit) {
  // Start: the warm-up announces itself.
  ASSERT_TRUE(RunUntil([&] { return !gc().isStopped && !gc().isLoadingNewLine; }, 20));
  EXPECT_EQ(TextOf("roundText"), "WARM-UP");
  EXPECT_EQ(LastTitle(), "WARM-UP");
  EXPECT_TRUE(Shown("animTextSM"));

  // Pause: the panel tells the workout and where it stands.
  Click("pauseButton");
  ASSERT_TRUE(gc().isPaused);
  EXPECT_TRUE(Shown("pausePanel"));
  ExpectText("pausedLabel", "Paused");
  ExpectText("pauseWorkoutName", "Jab Foundations");
  EXPECT_EQ(TextOf("pauseInfoText").rfind("Warm-up · <b>", 0), 0u) << TextOf("pauseInfoText");

  // Skip from the pause panel: the training goes on past the warm-up into round 1.
  Click("skipComboButton");
  EXPECT_FALSE(gc().isPaused);
  EXPECT_FALSE(Shown("pausePanel"));
  ASSERT_TRUE(RunUntil([&] { return TextOf("roundText") == "ROUND 1/3"; }, 5));
  EXPECT_EQ(LastTitle(), "ROUND 1");

  // The section list, and round 3 from it.
  Click("pauseButton");
  Click("changeWorkoutSectionButton");
  auto* sections = FindSectionPanel();
  ASSERT_TRUE(sections && sections->shown());
  EXPECT_EQ(sections->workoutNameText->text, "Jab Foundations");
  Click("roundSection3/selectRoundSectionButton");
  EXPECT_FALSE(sections->shown());
  EXPECT_FALSE(gc().isPaused);
  ASSERT_TRUE(RunUntil([&] { return TextOf("roundText") == "ROUND 3/3"; }, 5));
  EXPECT_EQ(LastTitle(), "ROUND 3");
  ASSERT_TRUE(RunUntil([&] { return !gc().isLoadingNewLine; }, 30));
  EXPECT_TRUE(Shown("comboPanels")) << "round 3 opens with its combo";

  // On to the end: the finish window with the numbers.
  ASSERT_TRUE(RunUntil([&] { return Shown("finishWindow"); }, 900));
  ExpectText("finishWorkoutName", "Jab Foundations");
  EXPECT_EQ(TextOf("finishTime").size(), 8u) << TextOf("finishTime");
  EXPECT_GT(std::stoi(TextOf("finishPunches")), 0) << "round 3's combos were counted";
  EXPECT_TRUE(Shown("achievementCard")) << "the first training earns one";
  ExpectText("achievementTitle", "First workout");

  // Exit: back to the menu, which is told to show home.
  Click("finishExitButton");
  ASSERT_TRUE(RunUntil([&] { return rt_.rt().scenes().activeSceneName() == "00_Start"; }, 10));
  EXPECT_EQ(rt_.rt().prefs().getInt(MyConstants::PP_PANEL_SELECTED, -1), MyConstants::PANEL_HOME);
}

}  // namespace
}  // namespace kavro
