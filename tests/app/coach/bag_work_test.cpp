// The coach at the bag with the shipped movement clips: it stands at each strike's distance,
// stepping there with planted feet, and every hit frame meets the bag where it hangs; the bag
// dents there and swings away.
#include "app/coach/bag_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/coach/avatar_controller.h"
#include "app/coach/coach_models.h"
#include "app/coach/punch_bag_controller.h"
#include "app/content/my_constants.h"

namespace kavro {
namespace {

using engine::anim::Bone;
using engine::render::Vec3;

const std::filesystem::path kClips =
    std::filesystem::path(KAVRO_SOURCE_RESOURCES_DIR).parent_path() / "clips";

class AtTheBag : public ::testing::Test {
 protected:
  AtTheBag() : coach(assets, BuildCoachModel(assets, root, AVATAR_MAN)) {
    clips = engine::anim::loadClipFolder(kClips);
    coach.AddMovementStates(clips);
    coach.avatarAnimator().play("GUARD");
    bagModel = BuildPunchBag(assets, root);
    bagModel.root->position = {0, 0, coach::kLongRange + bagModel.radius};
    coach.onStrike = [this](Vec3 p, float strength) {
      strikes.push_back({coach.avatarAnimator().currentState(), p, strength});
    };
  }
  // Plays one movement from its start to its end at its natural speed.
  void Play(const char* movement) {
    coach.avatarAnimator().crossFade(movement, 0.1f);
    for (int i = 0; i < 62; ++i) Frame();
  }
  void Frame() {
    coach.Advance(1.0f / 60);
    ankles[0].push_back(coach.BoneWorldPosition(Bone::foot_L));
    ankles[1].push_back(coach.BoneWorldPosition(Bone::foot_R));
  }
  float Surface(Vec3 world) const {
    // The bag where it hangs, as the clips' contacts measure it.
    return coach::BagSurfaceDistance(world, coach::kLongRange);
  }
  struct Strike {
    std::string movement;
    Vec3 point;
    float strength;
  };
  engine::render::Assets assets;
  engine::render::Node root{"root"};
  engine::anim::ClipFolder clips;
  AvatarController coach;
  PunchBagModel bagModel;
  std::vector<Strike> strikes;
  std::vector<Vec3> ankles[2];
};

TEST_F(AtTheBag, EachStrikeLandsOnTheBagFromItsOwnDistance) {
  ASSERT_TRUE(clips.errors.empty());
  // A jab, a lead hook (in the pocket), a cross (back out), a rear roundhouse, a knee.
  const char* combo[] = {"JAB", "HOOK_LEFT", "CROSS", "ROUNDHOUSE_MID_RIGHT", "KNEE_RIGHT"};
  for (const char* m : combo) {
    Play(m);
    const float want = coach::kLongRange - *coach::BagDistance(m);
    EXPECT_NEAR(coach.standOffset(), want, 1e-3f) << m;
  }
  ASSERT_EQ(strikes.size(), 5u);
  for (const auto& s : strikes) {
    // The striking part's surface within a few centimetres of the bag's (the hit frame comes on
    // the frame that passes it).
    const float radius = s.strength > 1 ? 0.06f : coach::kGloveRadius;
    EXPECT_NEAR(Surface(s.point) - radius, 0.0f, 0.05f) << s.movement;
  }
  EXPECT_GT(strikes[3].strength, strikes[0].strength) << "a kick drives harder than a jab";
}

TEST_F(AtTheBag, TheCoachStepsInWithTheLeadFootFirstAndTheFeetStayPut) {
  for (int i = 0; i < 30; ++i) Frame();
  const std::size_t before = ankles[0].size();
  Play("HOOK_LEFT");
  // The lead foot sets off first and the rear follows: somewhere early in the step the lead
  // foot has covered more ground.
  bool leadAhead = false;
  for (std::size_t i = before; i < ankles[0].size(); ++i) {
    float lead = ankles[0][i].z - ankles[0][before - 1].z;
    float rear = ankles[1][i].z - ankles[1][before - 1].z;
    if (lead > 0.1f && rear < lead - 0.08f) leadAhead = true;
  }
  EXPECT_TRUE(leadAhead);
  // Once there, the feet are where the guard has them, the step's length further in.
  Play("GUARD");
  const float step = coach::kLongRange - coach::kCloseRange;
  EXPECT_NEAR(ankles[0].back().z - ankles[0][before - 1].z, step, 0.01f);
  EXPECT_NEAR(ankles[1].back().z - ankles[1][before - 1].z, step, 0.01f);
  // A movement that keeps the distance (a slip) stays in the pocket.
  Play("SLIP_LEFT");
  EXPECT_NEAR(coach.standOffset(), step, 1e-3f);
}

TEST_F(AtTheBag, FloorWorkStepsBackForRoomWithoutAJumpEvenStartedPartWayThroughItsCycle) {
  Play("HOOK_LEFT");
  const auto length = coach.avatarAnimator().clipLength("INCH_WORM");
  ASSERT_TRUE(length);
  // Started in its cycle as the music has it: the step still takes its time.
  coach.avatarAnimator().crossFade("INCH_WORM", 0.1f, *length * 0.55f);
  float last = coach.standOffset(), biggest = 0;
  for (int i = 0; i < 150; ++i) {
    Frame();
    biggest = std::max(biggest, std::fabs(coach.standOffset() - last));
    last = coach.standOffset();
  }
  EXPECT_NEAR(coach.standOffset(), coach::kLongRange - *coach::BagDistance("INCH_WORM"), 1e-3f);
  EXPECT_LT(biggest, 0.04f) << "moved in a jump";
}

TEST_F(AtTheBag, WithoutBagDistanceTheCoachStaysHome) {
  coach.keepBagDistance = false;
  Play("HOOK_LEFT");
  EXPECT_EQ(coach.standOffset(), 0.0f);
}

TEST(BagSwing, AHitSwingsTheBagAwayFromTheStrikerAndItComesToRest) {
  engine::render::Assets assets;
  engine::render::Node root("root");
  PunchBagModel model = BuildPunchBag(assets, root);
  model.root->position = {0, 0, 1.0f};
  PunchBagController bag(assets, *model.bag, model.radius, model.height);
  const Vec3 pivot = model.root->position + model.pivot;
  bag.HangFrom(*model.root, pivot);
  bag.Begin();
  // Struck on its front (the coach's side), 1.3 m up.
  bag.Hit({0, 1.3f, 1.0f - model.radius}, 1.0f);
  float farthest = 0;
  for (int i = 0; i < 30; ++i) {
    bag.Step(1.0f / 60);
    farthest = std::max(farthest, bag.swingOffset().z);
  }
  EXPECT_GT(farthest, 0.02f) << "away from the coach";
  EXPECT_LT(farthest, 0.1f) << "a heavy bag, not a balloon";
  EXPECT_NEAR(bag.swingOffset().x, 0.0f, 1e-4f);
  // The chains' meeting point holds still while the bag below it swings.
  Vec3 pivotNow = engine::render::transformPoint(model.root->worldMatrix(), model.pivot);
  EXPECT_LT(engine::anim::length(pivotNow - pivot), 1e-4f);
  for (int i = 0; i < 600; ++i) bag.Step(1.0f / 60);
  EXPECT_LT(engine::anim::length(bag.swingOffset()), 1e-3f);
  // A kick from the side swings it sideways, harder.
  bag.Hit({model.radius, 0.9f, 1.0f}, 1.8f);
  float sideways = 0;
  for (int i = 0; i < 30; ++i) {
    bag.Step(1.0f / 60);
    sideways = std::min(sideways, bag.swingOffset().x);
  }
  EXPECT_LT(sideways, -farthest);
}

}  // namespace
}  // namespace kavro
