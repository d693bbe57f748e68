// Captions of what is said: an instructor line and spoken movement names shown when they are
// heard, and none when the setting is off.
#include "app/training/captions.h"

#include <gtest/gtest.h>

#include "app/content/my_constants.h"
#include "app/shell/services/instance_locator.h"
#include "engine/scene/runtime.h"
#include "engine/ui/widgets.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

// Drives a captions controller in a small scene against a hand-built widget tree. The controller
// gets two callbacks: one reads audio_, a clock that only the tests move, the other finds widgets
// by name in root_. Running frames advances the runtime but leaves audio_ where it was, so a test
// decides separately when a line is heard and how long it stays.
class CaptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.add<engine::ui::Widget>("voiceCaption").add<engine::ui::Text>("voiceCaptionText");
    root_.add<engine::ui::Text>("spokenCaption");
    root_.add<engine::ui::TextEffect>("animTextSM").setActive(false);
    rt_.rt().scenes().registerScene("Gym", [this](engine::Scene& s) {
      captions_ =
          &s.createObject("Captions")
               .addComponent<CaptionsController>(
                   [this] { return audio_; }, [this](std::string_view n) { return root_.find(n); });
    });
    auto op = rt_.rt().scenes().loadSceneAsync("Gym");
    // Loading finishes over several frames at most two seconds long in total; captions_ is null
    // until the scene callback has run, so a failed load ends the test here.
    ASSERT_TRUE(rt_.runUntil([&] { return op->done; }, 2));
  }
  void Run(double seconds) { rt_.runFor(seconds, 1.0 / 30); }

  engine::testing::TestRuntime rt_;
  engine::ui::Widget root_;
  double audio_ = 10;
  CaptionsController* captions_ = nullptr;
};

TEST_F(CaptionsTest, LinesShowWhenTheyAreHeard) {
  // Goes through the locator, which also proves that the controller is bound as ICaptions. The
  // line is due at 10.5 while audio_ is still 10.
  InstanceLocator::Get<ICaptions>()->said("COMBO_1", 10.5);
  Run(0.1);
  EXPECT_EQ(captions_->voiceLine(), "") << "not heard yet";
  audio_ = 10.6;
  Run(0.1);
  EXPECT_FALSE(captions_->voiceLine().empty());
  EXPECT_NE(captions_->voiceLine(), "COMBO_1") << "the words, not the clip";
  // audio_ stays at 10.6 here, so the line has to go by the time the frames pass.
  Run(9);
  EXPECT_EQ(captions_->voiceLine(), "") << "gone once it has been said";
}

TEST_F(CaptionsTest, SpokenNamesOfACombo) {
  // All four are due at once, as audio_ is 10. The first JAB drops out, leaving CROSS, JAB, CROSS.
  for (const char* name : {"ANIM_JAB", "ANIM_CROSS", "ANIM_JAB", "ANIM_CROSS"})
    captions_->said(name, 10);
  Run(0.1);
  EXPECT_EQ(captions_->spokenLine(), "CROSS + JAB + CROSS") << "the last three";
  EXPECT_TRUE(root_.find("spokenCaption")->activeSelf());
  // The exercise caption has the place while it shows.
  root_.find("animTextSM")->setActive(true);
  Run(0.1);
  EXPECT_FALSE(root_.find("spokenCaption")->activeSelf());
}

TEST_F(CaptionsTest, TheSettingTurnsThemOff) {
  rt_.rt().prefs().setInt(MyConstants::PP_CAPTIONS_ON, 0);
  // Time 0 is long before audio_ at 10, so the lines are not merely waiting to be heard; the
  // setting is what keeps them away.
  captions_->said("COMBO_1", 0);
  captions_->said("ANIM_JAB", 0);
  Run(0.2);
  EXPECT_EQ(captions_->voiceLine(), "");
  EXPECT_EQ(captions_->spokenLine(), "");
  EXPECT_FALSE(root_.find("voiceCaption")->activeSelf());
}

}  // namespace
}  // namespace kavro
