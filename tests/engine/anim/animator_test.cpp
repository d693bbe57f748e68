#include "engine/anim/animator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace engine::anim {
namespace {

// A clip that turns the pelvis from `from` to `to` degrees of yaw over its length.
std::shared_ptr<Clip> turnClip(std::string name, float length, bool loop, float from, float to) {
  auto c = std::make_shared<Clip>();
  c->name = std::move(name);
  c->length = length;
  c->loop = loop;
  c->tracks[index(Bone::pelvis)] = {{0.0f, fromEulerYXZ(from, 0, 0)},
                                    {loop ? 0.5f : 1.0f, fromEulerYXZ(to, 0, 0)}};
  return c;
}

float pelvisYaw(const Animator& a) {
  return toEulerYXZ(a.currentPose()[Bone::pelvis])[0];
}

class AnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a.addState("GUARD", turnClip("GUARD", 1.0f, true, 0, 20));
    a.addState("HOLD", turnClip("HOLD", 2.0f, false, 90, 90));
    a.addState("SHORT", turnClip("SHORT", 0.5f, false, 0, 60));
  }
  Animator a;
};

TEST_F(AnimatorTest, UnknownStatesChangeNothing) {
  EXPECT_FALSE(a.crossFade("NOPE", 0.1f));
  EXPECT_EQ(a.currentState(), "");
  ASSERT_TRUE(a.play("GUARD"));
  EXPECT_FALSE(a.play("NOPE"));
  EXPECT_EQ(a.currentState(), "GUARD");
  EXPECT_EQ(a.clipLength("HOLD"), 2.0f);
  EXPECT_EQ(a.clipLength("NOPE"), std::nullopt);
}

// The fade lasts fraction x the length of the state being left, and its weight rises linearly.
TEST_F(AnimatorTest, CrossFadeWeightsFollowTheLeftStatesLength) {
  a.play("HOLD");  // 2 s long, yaw 90
  a.update(0.5f);
  ASSERT_TRUE(a.crossFade("SHORT", 0.1f));  // 0.2 s fade; SHORT starts at yaw 0
  EXPECT_EQ(a.currentState(), "SHORT");
  EXPECT_EQ(a.normalizedTime(), 0.0f);
  EXPECT_TRUE(a.inTransition());
  EXPECT_NEAR(pelvisYaw(a), 90.0f, 0.01f);
  Clip shortClip = *turnClip("SHORT", 0.5f, false, 0, 60);
  for (int step = 1; step <= 4; ++step) {
    a.update(0.05f);
    float w = 0.25f * static_cast<float>(step);
    EXPECT_NEAR(a.transitionWeight(), w, 1e-5f);
    Pose expected = blend(turnClip("HOLD", 2, false, 90, 90)->sample(0.0f),
                          shortClip.sample(0.05f * static_cast<float>(step) / 0.5f), w);
    EXPECT_NEAR(std::fabs(dot(a.currentPose()[Bone::pelvis], expected[Bone::pelvis])), 1.0f, 1e-5f)
        << step;
  }
  EXPECT_FALSE(a.inTransition());
  EXPECT_NEAR(pelvisYaw(a), 24.0f, 0.05f);  // SHORT alone at 0.2 / 0.5 of the way to 60
}

TEST_F(AnimatorTest, ZeroFractionOrFirstStateSwitchesAtOnce) {
  a.crossFade("HOLD", 0.5f);  // nothing playing: at once
  EXPECT_FALSE(a.inTransition());
  EXPECT_NEAR(pelvisYaw(a), 90.0f, 0.01f);
  a.crossFade("SHORT", 0.0f);
  EXPECT_FALSE(a.inTransition());
  EXPECT_NEAR(pelvisYaw(a), 0.0f, 0.01f);
}

// A fade cut short by another starts from exactly the pose on screen.
TEST_F(AnimatorTest, InterruptedFadeContinuesFromTheShownPose) {
  a.play("HOLD");
  a.crossFade("SHORT", 0.2f);  // 0.4 s
  a.update(0.2f);
  float shown = pelvisYaw(a);
  a.crossFade("GUARD", 0.5f);
  EXPECT_NEAR(pelvisYaw(a), shown, 0.01f);
  a.update(0.25f);  // the fade lasts 0.5 x the left state SHORT's 0.5 s
  EXPECT_FALSE(a.inTransition());
}

TEST_F(AnimatorTest, RepeatedStateRestartsFromItsBeginning) {
  a.play("SHORT");
  a.update(0.5f);
  EXPECT_NEAR(pelvisYaw(a), 60.0f, 0.01f);
  a.crossFade("SHORT", 0.2f);
  EXPECT_EQ(a.normalizedTime(), 0.0f);
  EXPECT_NEAR(pelvisYaw(a), 60.0f, 0.01f);  // still showing the old pass
  a.update(0.1f);
  EXPECT_FALSE(a.inTransition());
  EXPECT_NEAR(pelvisYaw(a), 12.0f, 0.05f);
}

// A state started late is put where it would be: pose, time and events continue from there.
TEST_F(AnimatorTest, CrossFadeIntoAStateFurtherInSkipsOnlyWhatIsBehind) {
  a.play("GUARD");
  auto hit = turnClip("HIT", 1.0f, false, 0, 60);
  hit->events = {{"early", 0.05f}, {"hit", 0.5f}};
  a.addState("HIT", hit);
  std::vector<std::string> fired;
  a.setEventHandler("early", [&] { fired.push_back("early"); });
  a.setEventHandler("hit", [&] { fired.push_back("hit"); });
  ASSERT_TRUE(a.crossFade("HIT", 0.0f, 0.1f));
  EXPECT_NEAR(a.normalizedTime(), 0.1f, 1e-6f);
  EXPECT_NEAR(pelvisYaw(a), 6.0f, 0.05f);
  a.update(0.39f);
  EXPECT_TRUE(fired.empty());  // "early" lay behind the start, the hit is still ahead
  a.update(0.02f);
  EXPECT_EQ(fired, std::vector<std::string>{"hit"});
  // A start offset that is not a number or below zero starts at the beginning.
  a.crossFade("HIT", 0.0f, -1.0f);
  EXPECT_EQ(a.normalizedTime(), 0.0f);
  a.crossFade("HIT", 0.0f, std::nanf(""));
  EXPECT_EQ(a.normalizedTime(), 0.0f);
}

TEST_F(AnimatorTest, NormalizedTimeLoopsAndHolds) {
  a.play("GUARD");
  a.update(2.5f);
  EXPECT_FLOAT_EQ(a.normalizedTime(), 2.5f);
  EXPECT_NEAR(pelvisYaw(a), 20.0f, 0.01f);  // fraction 0.5 of the loop
  a.update(0.25f);
  EXPECT_NEAR(pelvisYaw(a), 10.0f, 0.01f);  // on the way back to the first key

  a.play("SHORT");
  a.setSpeed(2.0f);
  a.update(0.125f);
  EXPECT_FLOAT_EQ(a.normalizedTime(), 0.5f);
  a.update(1.0f);
  EXPECT_FLOAT_EQ(a.normalizedTime(), 4.5f);
  EXPECT_NEAR(pelvisYaw(a), 60.0f, 0.01f);  // the last frame
  a.setSpeed(-1.0f);
  EXPECT_EQ(a.speed(), 0.0f);
}

// Events fire once per pass over their fraction, however the time is cut into updates.
TEST(AnimatorEvents, FireOncePerPass) {
  const struct {
    const char* what;
    bool loop;
    float eventAt;
    std::vector<float> steps;
    int expected;
  } cases[] = {
      {"frame by frame", false, 0.35f, std::vector<float>(60, 1.0f / 60.0f), 1},
      {"one big step over the end", false, 0.35f, {5.0f}, 1},
      {"landing exactly on it", false, 0.35f, {0.35f, 0.0f, 0.1f}, 1},
      {"not reached", false, 0.35f, {0.2f, 0.1f}, 0},
      {"at the start", false, 0.0f, {0.0f, 0.1f, 0.1f}, 1},
      {"at the end", false, 1.0f, {0.5f, 0.5f, 0.5f}, 1},
      {"loop, frame by frame over 3 passes", true, 0.35f, std::vector<float>(180, 1.0f / 60.0f), 3},
      {"loop, one step over 5 passes", true, 0.35f, {5.0f}, 5},
      {"loop, across the wrap", true, 0.1f, {0.95f, 0.1f}, 1},
      {"loop, at the start of every pass", true, 0.0f, {0.5f, 0.5f, 0.5f, 0.5f}, 3},
  };
  for (const auto& c : cases) {
    auto clip = turnClip("C", 1.0f, c.loop, 0, 10);
    clip->events = {{"hit", c.eventAt}, {"other", 0.9f}};
    Animator a;
    a.addState("C", clip);
    int hits = 0;
    a.setEventHandler("hit", [&] { ++hits; });
    a.play("C");
    for (float s : c.steps) a.update(s);
    EXPECT_EQ(hits, c.expected) << c.what;
  }
}

TEST(AnimatorEvents, HandlerMayStartAnotherState) {
  auto c = turnClip("A", 1.0f, false, 0, 10);
  c->events = {{"hit", 0.5f}};
  Animator a;
  a.addState("A", c);
  a.addState("B", turnClip("B", 1.0f, false, 40, 40));
  a.setEventHandler("hit", [&] { a.crossFade("B", 0.0f); });
  a.play("A");
  a.update(0.6f);
  EXPECT_EQ(a.currentState(), "B");
  a.update(0.1f);
  EXPECT_NEAR(pelvisYaw(a), 40.0f, 0.01f);
  a.setEventHandler("hit", nullptr);  // removing is allowed
}

std::shared_ptr<Clip> stepClip() {
  auto c = turnClip("STEP", 1.0f, false, 0, 0);
  c->root = {{0.0f, {0, 0, 0}}, {0.5f, {0.1f, 0, 0.35f}}};
  return c;
}

TEST(AnimatorRootMotion, AccumulatesWhenOnAndStaysWhenOff) {
  for (bool on : {true, false}) {
    Animator a;
    a.addState("STEP", stepClip());
    a.setApplyRootMotion(on);
    a.play("STEP");
    for (int i = 0; i < 30; ++i) a.update(1.0f / 30.0f);
    Vec3 expected = on ? Vec3{0.1f, 0, 0.35f} : Vec3{};
    EXPECT_NEAR(a.position().z, expected.z, 1e-4f) << on;
    EXPECT_NEAR(a.position().x, expected.x, 1e-4f) << on;
    EXPECT_EQ(a.currentPose().root, Vec3{});
    // A second pass adds as much again; setPosition puts the figure back.
    a.play("STEP");
    a.update(1.0f);
    EXPECT_NEAR(a.position().z, 2 * expected.z, 1e-4f);
    a.setPosition({});
    EXPECT_EQ(a.position(), Vec3{});
  }
}

TEST(AnimatorRootMotion, MirroredStepsGoTheOtherWay) {
  Animator a;
  a.addState("STEP", stepClip());
  a.setApplyRootMotion(true);
  a.setBool("Mirror", true);
  a.play("STEP");
  a.update(1.0f);
  EXPECT_NEAR(a.position().x, -0.1f, 1e-5f);
  EXPECT_NEAR(a.position().z, 0.35f, 1e-5f);
}

// Every state follows its own mirror parameter: "Mirror" by default, another one where set (the
// stance switches), so that flipping "Mirror" leaves those states as they were.
TEST(AnimatorMirror, EachStateFollowsItsMirrorParameter) {
  auto c = std::make_shared<Clip>();
  c->name = "ARM";
  c->tracks[index(Bone::upper_arm_L)] = {{0.0f, fromEulerYXZ(10, -80, 20)}};
  Pose plain = c->sample(0.0f);
  const struct {
    const char* parameter;  // the state's mirror parameter; null: the default
    bool mirror, mirrorSwitch, mirrored;
  } cases[] = {
      {nullptr, false, false, false},       {nullptr, true, false, true},
      {nullptr, false, true, false},        {nullptr, true, true, true},
      {"MirrorSwitch", true, false, false}, {"MirrorSwitch", false, true, true},
      {"MirrorSwitch", true, true, true},
  };
  for (const auto& k : cases) {
    Animator a;
    a.addState("ARM", c);
    if (k.parameter) {
      ASSERT_TRUE(a.setMirrorParameter("ARM", k.parameter));
    }
    a.play("ARM");
    a.setBool("Mirror", k.mirror);
    a.setBool("MirrorSwitch", k.mirrorSwitch);
    a.update(0.1f);
    EXPECT_EQ(a.mirrored(), k.mirrored);
    Pose expected = k.mirrored ? mirrored(plain) : plain;
    for (std::size_t b = 0; b < kBoneCount; ++b)
      EXPECT_NEAR(std::fabs(dot(a.currentPose().rotation[b], expected.rotation[b])), 1.0f, 1e-6f);
  }
  Animator a;
  EXPECT_FALSE(a.setMirrorParameter("NOPE", "MirrorSwitch"));
}

// After a stance switch the synchroniser cross-fades and then flips "Mirror": the switch clip
// fading out keeps its side, so its last frame does not jump to the other side.
TEST(AnimatorMirror, FadingOutStateKeepsItsMirroring) {
  auto sw = std::make_shared<Clip>();
  sw->name = "SWITCH";
  sw->tracks[index(Bone::pelvis)] = {{0.0f, fromEulerYXZ(35, 0, 0)}};  // ends bladed the other way
  auto guard = std::make_shared<Clip>();
  guard->name = "GUARD";
  guard->loop = true;
  guard->tracks[index(Bone::pelvis)] = {{0.0f, fromEulerYXZ(-35, 0, 0)}};
  Animator a;
  a.addState("SWITCH", sw);
  a.addState("GUARD", guard);
  a.play("SWITCH");
  a.update(1.0f);
  a.crossFade("GUARD", 0.2f);
  a.setBool("Mirror", true);
  EXPECT_NEAR(pelvisYaw(a), 35.0f, 0.01f);  // nothing moved yet
  a.update(0.1f);
  EXPECT_NEAR(pelvisYaw(a), 35.0f, 0.01f);  // both sides agree: the mirrored guard is at +35
  a.update(0.2f);
  EXPECT_FALSE(a.inTransition());
  EXPECT_NEAR(pelvisYaw(a), 35.0f, 0.01f);
}

}  // namespace
}  // namespace engine::anim
