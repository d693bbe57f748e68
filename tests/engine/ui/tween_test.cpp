// Tweens by id: forward, backward and restart on real or scaled time, eased, showing and hiding
// their panel, and slides turned into fades under reduced motion.
#include <gtest/gtest.h>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

using testing::UiFixture;

struct SlideFixture : UiFixture {
  Tweens tweens;
  Widget& panel = root().add<Widget>("panel");
  // The last two numbers of a track are its delay and duration: the move runs from 0 to 0.4 s and
  // the fade from 0.1 to 0.3 s, so the whole tween lasts 0.4 s. The widget in activate is shown on
  // play and hidden once a backward run is back at the start.
  SlideFixture() {
    TweenSpec s;
    s.activate = panel.ref();
    s.tracks.push_back({panel.ref(), TweenProperty::Move, {0, -40}, {0, 0}, 0, 0.4, Easing{}});
    s.tracks.push_back({panel.ref(), TweenProperty::Fade, {0, 0}, {1, 0}, 0.1, 0.2, Easing{}});
    tweens.define("ShowPanel", std::move(s));
    canvas.addTweens(tweens);
    panel.setActive(false);
  }
};

TEST(Tweens, PlaysForwardThenBackwardOverItsTracks) {
  SlideFixture f;
  f.tweens.play("ShowPanel");
  EXPECT_TRUE(f.panel.activeSelf()) << "shown as it starts";
  EXPECT_EQ(f.panel.translation, (Vec2{0, -40}));
  EXPECT_FLOAT_EQ(f.panel.alpha, 0);
  // At 0.2 s the move is half done, -40 × 0.5 = -20, and the fade has run 0.1 of its 0.2 s.
  f.frames(12, 0.1 / 6);  // 0.2 s
  EXPECT_NEAR(f.panel.translation.y, -20, 1e-3);
  EXPECT_NEAR(f.panel.alpha, 0.5f, 1e-3) << "the fade waits 0.1 s, then runs 0.2 s";
  f.frames(30);
  EXPECT_FALSE(f.tweens.isPlaying("ShowPanel"));
  EXPECT_EQ(f.panel.translation, (Vec2{0, 0}));
  EXPECT_FLOAT_EQ(f.panel.alpha, 1);

  f.tweens.playBackwards("ShowPanel");
  // 0.1 s back from the end at 0.4 s puts the move at 0.3 s, three quarters through: -40 × 0.25 =
  // -10.
  f.frames(6, 0.1 / 6);
  EXPECT_NEAR(f.panel.translation.y, -10, 1e-3) << "backward from the end";
  f.frames(30);
  EXPECT_FALSE(f.panel.activeSelf()) << "hidden back at the start";

  f.tweens.play("ShowPanel");
  f.frames(30);
  f.tweens.restart("ShowPanel");
  EXPECT_EQ(f.panel.translation, (Vec2{0, -40})) << "restart goes back to the start";
  // Backward runs and restarts stay out of played; restarts have a list of their own.
  EXPECT_EQ(f.tweens.played(), (std::vector<std::string>{"ShowPanel", "ShowPanel"}));
  EXPECT_EQ(f.tweens.restarted(), (std::vector<std::string>{"ShowPanel"}));
}

TEST(Tweens, ScaledTimeHoldsWhileTheGameIsPaused) {
  UiFixture ui;
  Tweens tweens;
  Widget& w = ui.root().add<Widget>();
  TweenSpec s;
  // Off real time, the tween advances by the frame time × the scale passed as second argument: 0.5
  // × 0 moves nothing, then 0.5 × 1 is half of the 1 s track, giving 1.5.
  s.realTime = false;
  s.tracks.push_back({w.ref(), TweenProperty::Scale, {1, 1}, {2, 2}, 0, 1, Easing{}});
  tweens.define("Grow", std::move(s));
  ui.canvas.addTweens(tweens);
  tweens.play("Grow");
  ui.frame(0.5, 0);  // paused
  EXPECT_FLOAT_EQ(w.scale.x, 1);
  ui.frame(0.5, 1);
  EXPECT_FLOAT_EQ(w.scale.x, 1.5f);
}

TEST(Tweens, EasingCurvesMeetTheirEndsAndOvershootWhereAsked) {
  for (const Easing& e :
       {Easing{}, Easing::easeOut(), Easing::easeIn(), Easing::easeInOut(), Easing::pop()}) {
    EXPECT_NEAR(e.apply(0), 0, 1e-4);
    EXPECT_NEAR(e.apply(1), 1, 1e-4);
  }
  EXPECT_GT(Easing::easeOut().apply(0.3f), 0.6f) << "ease-out is fast at first";
  EXPECT_LT(Easing::easeIn().apply(0.3f), 0.2f);
  float peak = 0;
  for (int i = 0; i <= 100; ++i) peak = std::max(peak, Easing::pop().apply(i / 100.0f));
  EXPECT_GT(peak, 1.05f) << "the pop overshoots a little";
  EXPECT_NEAR(Easing::easeInOut().apply(0.5f), 0.5f, 1e-3);
}

TEST(Tweens, ReducedMotionTurnsSlidesIntoShortFades) {
  SlideFixture f;
  f.canvas.reducedMotion = true;
  f.frame();
  f.tweens.play("ShowPanel");
  // A third of 0.15 s gives an alpha near 0.33. The fade as defined would still be at 0 in its 0.1
  // s delay, so the lower bound shows that the delay is dropped.
  f.frame(0.05);
  EXPECT_EQ(f.panel.translation, (Vec2{0, 0})) << "already where the slide ends";
  EXPECT_GT(f.panel.alpha, 0.2f);
  EXPECT_LT(f.panel.alpha, 0.5f);
  f.frame(0.11);
  EXPECT_FALSE(f.tweens.isPlaying("ShowPanel")) << "over in 0.15 s";
  EXPECT_FLOAT_EQ(f.panel.alpha, 1);
  f.tweens.playBackwards("ShowPanel");
  f.frames(12);
  EXPECT_FALSE(f.panel.activeSelf());
  EXPECT_EQ(f.panel.translation, (Vec2{0, -40}));
}

TEST(Tweens, AnUnknownIdIsRecordedAndDoesNothingElse) {
  Tweens t;
  int heard = 0;
  // Heard once though two calls name the id: play raises it even for an undefined id,
  // playBackwards does not.
  t.onPlay.connect([&](std::string_view id) { heard += id == "Nope"; });
  t.play("Nope");
  t.playBackwards("Nope");
  t.update(1, 1);
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(t.isPlaying("Nope"));
  EXPECT_EQ(t.played().size(), 1u);
}

TEST(Tweens, ATargetDestroyedWhilePlayingIsSkipped) {
  UiFixture ui;
  Tweens t;
  Widget* w = &ui.root().add<Widget>();
  TweenSpec s;
  s.tracks.push_back({w->ref(), TweenProperty::Fade, {0, 0}, {1, 0}, 0, 1, Easing{}});
  t.define("Fade", std::move(s));
  ui.canvas.addTweens(t);
  t.play("Fade");
  ui.root().clearChildren();
  // 90 frames are 1.5 s, past the 1 s track: the tween runs out its time and ends though its
  // target is gone.
  ui.frames(90);
  EXPECT_FALSE(t.isPlaying("Fade"));
}

}  // namespace
}  // namespace engine::ui
