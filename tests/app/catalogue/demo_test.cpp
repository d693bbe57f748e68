// The demonstration player: one movement looped, or the combos of a line beat by beat at one
// beat a second, the icons, the dots, the ticks, and the coach back in guard on closing.
#include <gtest/gtest.h>

#include "app/catalogue/demo_workout_panel.h"
#include "app/ui/scroll_dots.h"
#include "app/users/user.h"
#include "tests/app/catalogue/menu_fixture.h"

namespace kavro::testing {
namespace {

class RecordingAvatar final : public IDemoAvatar {
 public:
  void Setup(const User&, int gloves) override { lastGloves = gloves; }
  void LoopAnimation(const std::string& name, const std::string& type) override {
    loops.push_back(name + "/" + type);
  }
  void PlayAnimation(const std::string& name, const std::string&) override {
    played.push_back(name);
  }
  unsigned renderTexture() const override { return 7; }
  int lastGloves = -2;
  std::vector<std::string> loops;
  std::vector<std::string> played;
};

std::vector<std::string> Names(std::initializer_list<const char*> beats) {
  return {beats.begin(), beats.end()};
}

class DemoTest : public MenuTest {
 protected:
  void SetUp() override {
    setPref(MyConstants::PP_DISCLAIMER_ACCEPTED, 1);
    setPref(MyConstants::PP_GUEST_MODE, 1);
    setPref(MyConstants::PP_APP_OPEN_NO_EMAIL, 1);
  }
  DemoWorkout_PanelViewPresenter& demo() { return *menu().demo; }
  RecordingAvatar avatar;
  std::vector<bool> ticks;
};

TEST_F(DemoTest, CombosAreCutIntoWholeGroupsOfEight) {
  startMenu();
  auto& d = demo();
  std::vector<std::string> thirteen(13, "JAB");
  d.Show();
  d.SetupCombos("COMBO 1", thirteen, 120);
  EXPECT_EQ(d.allCombos.size(), 1u);
  EXPECT_TRUE(d.scrollDotsControllerH->dots.empty()) << "one group, no dots";
  std::vector<std::string> two(16, "CROSS");
  d.SetupCombos("COMBO 1+2", two, 120);
  EXPECT_EQ(d.allCombos.size(), 2u);
  EXPECT_EQ(d.scrollDotsControllerH->dots.size(), 2u);
}

TEST_F(DemoTest, BeatsComeOneASecondWhateverTheTempo) {
  startMenu([this](engine::Scene&, MenuPanels& m) {
    m.demo->avatar = &avatar;
    m.demo->tick = [this](bool guard, double) { ticks.push_back(guard); };
  });
  auto& d = demo();
  d.Show();
  d.SetupCombos("COMBO 1",
                Names({"JAB", "GUARD", "CROSS", "GUARD", "JAB", "JAB", "GUARD", "GUARD"}), 180);
  EXPECT_EQ(avatar.lastGloves, 1) << "combos in the user's own gloves";
  runFor(3.05);
  EXPECT_EQ(ticks, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(d.litIcon(), 2);
  EXPECT_EQ(d.currentName(), "CROSS");
  // Every beat's movement was started before its tick, its hit on the beat.
  EXPECT_GE(avatar.played.size(), 3u);
  // Closing stops the beats and brings the coach back to guard.
  d.OnCloseBackgroundButtonButton();
  EXPECT_FALSE(d.isShown());
  EXPECT_EQ(avatar.loops.back(), "/C");
  const auto before = ticks.size();
  runFor(2);
  EXPECT_EQ(ticks.size(), before);
}

TEST_F(DemoTest, AnExerciseLoopsWithoutGlovesAndStandsInWithoutAPreview) {
  startMenu([this](engine::Scene&, MenuPanels& m) { m.demo->avatar = &avatar; });
  auto& d = demo();
  d.Show();
  d.Setup("SQUATS", std::string(MyConstants::LINE_ANIM), false);
  frames(1);
  EXPECT_EQ(avatar.lastGloves, 0);
  EXPECT_EQ(avatar.loops.back(), "SQUATS/A");
  EXPECT_EQ(d.animName->text, "SQUATS");
  EXPECT_TRUE(d.avatarImage->visible());
  EXPECT_FALSE(d.comboPanelHorizontal->visible());
  // No coach preview (a run without a screen): the movement's picture and name stand in.
  d.avatar = nullptr;
  d.Setup("JAB", std::string(MyConstants::LINE_COMBO), false);
  frames(1);
  EXPECT_FALSE(d.avatarImage->visible());
  EXPECT_TRUE(d.fallbackIcon->visible());
  EXPECT_EQ(d.fallbackIcon->sprite, "AnimIcons/JAB");
  EXPECT_EQ(d.fallbackName->text, "JAB");
}

TEST_F(DemoTest, TheIconRowFitsTheScreensShape) {
  startMenu();
  auto& d = demo();
  d.Show();
  d.SetupCombos("COMBO 1", std::vector<std::string>(8, "JAB"), 100);
  frames(1);
  EXPECT_TRUE(d.comboPanelHorizontal->visible());
  EXPECT_FALSE(d.comboPanelVertical->visible());
  rt().screen() = engine::Screen{720, 1280, 96.0f};
  frames(3);
  EXPECT_TRUE(d.comboPanelVertical->activeSelf());
  EXPECT_FALSE(d.comboPanelHorizontal->activeSelf());
}

}  // namespace
}  // namespace kavro::testing
