// The training's titles: how long a title stays, when its message and the gloves bar come and
// go, and which clock each step follows.
#include "app/training/message_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/shell/services/instance_locator.h"
#include "engine/scene/runtime.h"
#include "engine/ui/widgets.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

// Keeps the bells asked for in the order they come and ignores voices. It binds itself in the
// locator on awake and takes itself out on destroy, so no lookup can return a component that is
// gone.
struct Bells final : engine::Component, ISoundController {
  void PlaySound(SOUNDS s) override { rung.push_back(s); }
  void PlayVoice(VOICES, float) override {}
  void WaitAndPlayVoice(VOICES, float) override {}
  void awake() override { (void)InstanceLocator::Bind<ISoundController>(this, true); }
  void onDestroy() override { InstanceLocator::Forget(this); }
  std::vector<SOUNDS> rung;
};

class MessagePanelTest : public ::testing::Test {
 protected:
  // The lambda fills both pointers while the scene loads, so they are null until the load is done.
  // A failed ASSERT here keeps the test body from running on them.
  void SetUp() override {
    rt_.rt().scenes().registerScene("Gym", [this](engine::Scene& s) {
      bells_ = &s.createObject("Sounds").addComponent<Bells>();
      panel_ = &s.createObject("Messages").addComponent<MessagePanelController>(nullptr);
    });
    auto op = rt_.rt().scenes().loadSceneAsync("Gym");
    ASSERT_TRUE(rt_.runUntil([&] { return op->done; }, 2));
    ASSERT_NE(panel_->textSM, nullptr) << "the panel comes from its layout file";
  }
  // Steps of 20 ms: the checks stand about 0.1 s to either side of a change, so they don't depend
  // on the exact frame it falls on.
  void Run(double seconds) { rt_.runFor(seconds, kDt); }
  bool MessageShown() { return panel_->messageText->activeSelf(); }

  static constexpr double kDt = 1.0 / 50;
  engine::testing::TestRuntime rt_;
  Bells* bells_ = nullptr;
  MessagePanelController* panel_ = nullptr;
};

TEST_F(MessagePanelTest, ATitleAloneRingsAndGoesAfterItsTime) {
  panel_->ShowPanel("WARM-UP", "", 4);
  EXPECT_EQ(bells_->rung, std::vector<SOUNDS>{SOUNDS::BELL2});
  EXPECT_EQ(panel_->textSM->items.at(0), "WARM-UP");
  // One second less than the 4 s asked for, yet the text is cleared only at the full 4 s: still
  // there at 3.9 s, empty at 4.1 s.
  EXPECT_FLOAT_EQ(panel_->textSM->showFor, 3);
  Run(1.5);
  EXPECT_FALSE(MessageShown()) << "no message, no bar";
  EXPECT_FALSE(panel_->glovesBar->activeSelf());
  Run(2.4);
  EXPECT_EQ(panel_->textSM->items.at(0), "WARM-UP");
  Run(0.2);
  EXPECT_TRUE(panel_->textSM->items.at(0).empty()) << "hidden after the panel's time";
}

// On a 5 s panel the message is absent at 0.9 s, shown at 1.1 s, full at 1.5 s, fading at 4.2 s
// and gone at 5.2 s.
TEST_F(MessagePanelTest, TheMessageFadesInASecondInAndOutASecondBeforeTheEnd) {
  panel_->ShowPanel("ROUND 2", "Put your gloves on!", 5);
  Run(0.9);
  EXPECT_FALSE(MessageShown());
  Run(0.2);
  EXPECT_TRUE(MessageShown());
  EXPECT_EQ(panel_->messageText->text, "Put your gloves on!");
  Run(0.4);
  EXPECT_FLOAT_EQ(panel_->messageAlpha(), 1) << "faded in over 0.3 s";
  // The bar fills over the whole panel time.
  Run(1.0);  // 2.5 s in
  // 2.5 s of 5 s is half; the tolerance of 0.03 stands for 0.15 s.
  EXPECT_NEAR(panel_->pauseGlovesSlider->value(), 0.5, 0.03);
  Run(1.7);  // 4.2 s in: fading out since 4 s
  EXPECT_LT(panel_->messageAlpha(), 1);
  Run(1.0);
  EXPECT_FLOAT_EQ(panel_->pauseGlovesSlider->value(), 1);
  EXPECT_FALSE(MessageShown());
  EXPECT_TRUE(panel_->textSM->items.at(0).empty());
}

TEST_F(MessagePanelTest, TheSceneStepsBackWhileATitleShowsAndComesBackAfter) {
  std::vector<float> veil;
  panel_->onVeil = [&](float v) { veil.push_back(v); };
  Run(0.5);
  EXPECT_TRUE(veil.empty()) << "nothing shown, nothing said";

  panel_->ShowPanel("ROUND 1", "Put your gloves on!", 3);
  Run(MessagePanelController::kVeilSeconds + 0.1);
  ASSERT_FALSE(veil.empty());
  EXPECT_FLOAT_EQ(veil.back(), 1);
  EXPECT_TRUE(std::is_sorted(veil.begin(), veil.end())) << "eases in, no jumps back";
  EXPECT_GT(veil.size(), 5u) << "over several frames, not at once";

  // The count is compared, not the value: a callback repeating 1 on each frame would leave the
  // last value right and still fail here.
  const std::size_t told = veil.size();
  Run(1.0);
  EXPECT_EQ(veil.size(), told) << "steady while the title stands";
  Run(2.0);  // the title went at 2 s (total − 1)
  EXPECT_FLOAT_EQ(veil.back(), 0);
}

TEST_F(MessagePanelTest, APauseHoldsTheDelayedStepsButNotTheBar) {
  panel_->ShowPanel("ROUND 3", "Put your gloves on!", 4);
  rt_.rt().time().setTimeScale(0);
  // With the time scale at 0 only real time moves: the bar gets to 2 s of 4 s, while the message
  // has used none of its one-second wait and needs all of it after the pause.
  Run(2);
  EXPECT_FALSE(MessageShown()) << "the message waits in training time";
  EXPECT_NEAR(panel_->pauseGlovesSlider->value(), 0.5, 0.03) << "the bar counts real time";
  rt_.rt().time().setTimeScale(1);
  Run(1.1);
  EXPECT_TRUE(MessageShown());
}

TEST_F(MessagePanelTest, ANewTitleTakesOverFromOneStillShowing) {
  panel_->ShowPanel("ROUND 1", "Put your gloves on!", 5);
  Run(2);
  panel_->ShowPanel("FUNCTIONAL EXERCISES", "", 4);
  // No frame runs between the call and this check, so ShowPanel itself has to hide the old
  // message.
  EXPECT_FALSE(MessageShown()) << "the old message goes with its title";
  // 5.5 s after the first title, which would have ended at 5 s; the second one stands until 6 s.
  Run(3.5);
  // The first panel's steps are withdrawn: nothing hides the new title early.
  EXPECT_EQ(panel_->textSM->items.at(0), "FUNCTIONAL EXERCISES");
  EXPECT_FALSE(MessageShown());
}

}  // namespace
}  // namespace kavro
