/*
 * Checks the skeleton's bone table, Euler and quaternion helpers, pose mirroring, skinning and
 * blending against positions worked out by hand. Most tests start from the bind pose, change a few
 * bones, run the pose through `modelTransforms` and compare the resulting joint positions.
 * Rotations are compared by the absolute dot product of their quaternions where q and -q count as
 * the same turn. Later tests lean on what earlier ones pin down, such as the sign conventions and
 * the bind positions.
 */
#include "engine/anim/skeleton.h"

#include <gtest/gtest.h>

namespace engine::anim {
namespace {

void expectNear(Vec3 a, Vec3 b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

Vec3 worldOf(const Pose& p, Bone b) {
  return modelTransforms(p)[index(b)].translation;
}

TEST(Skeleton, ParentsComeFirstAndSidesMirror) {
  for (std::size_t b = 1; b < kBoneCount; ++b) {
    EXPECT_LT(kBones[b].parent, b) << kBones[b].name;
    // Mirroring twice must lead back to the same bone. A bone that is its own mirror passes the
    // offset check only if its x offset is zero.
    const BoneInfo& m = kBones[kBones[b].mirror];
    EXPECT_EQ(kBones[m.mirror].name, kBones[b].name);
    expectNear(m.offset, {-kBones[b].offset.x, kBones[b].offset.y, kBones[b].offset.z});
    EXPECT_EQ(boneByName(kBones[b].name), static_cast<Bone>(b));
  }
  EXPECT_FALSE(boneByName("tail"));
}

TEST(Skeleton, BindPoseStandsOnTheFloor) {
  Pose p = Pose::bind();
  expectNear(worldOf(p, Bone::head), {0, 1.60f, 0});
  expectNear(worldOf(p, Bone::hand_L), {0.18f, 0.90f, 0.02f});
  expectNear(worldOf(p, Bone::toe_R), {-0.10f, 0.0f, 0.14f});
  for (std::size_t b = 0; b < kBoneCount; ++b)
    expectNear(bindPositions()[b], modelTransforms(p)[b].translation);
}

// The sign conventions of the movement standard, bone by bone.
TEST(Skeleton, EulerSignsFollowTheMovementConventions) {
  struct Case {
    const char* what;
    Bone bone;
    // The order is that of the arguments of `fromEulerYXZ`, so the second number in a row of the
    // table is the turn about X.
    float y, x, z;
    Bone probe;
    Vec3 direction;  // where the probe must move
  };
  const Case cases[] = {
      {"trunk bends forward", Bone::spine, 0, 30, 0, Bone::head, {0, 0, 1}},
      {"turn left moves the left shoulder back",
       Bone::chest,
       30,
       0,
       0,
       Bone::upper_arm_L,
       {0, 0, -1}},
      {"trunk tilts right", Bone::spine, 0, 0, 20, Bone::head, {-1, 0, 0}},
      {"arm raised forward", Bone::upper_arm_L, 0, -90, 0, Bone::hand_L, {0, 0, 1}},
      {"elbow flexion brings the hand forward",
       Bone::forearm_L,
       0,
       -90,
       0,
       Bone::hand_L,
       {0, 0, 1}},
      {"knee flexion takes the foot back", Bone::shin_R, 0, 90, 0, Bone::foot_R, {0, 0, -1}},
      {"left arm out to the side", Bone::upper_arm_L, 0, 0, 90, Bone::hand_L, {1, 0, 0}},
      {"right arm out to the side", Bone::upper_arm_R, 0, 0, -90, Bone::hand_R, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    Pose p = Pose::bind();
    Vec3 before = worldOf(p, c.probe);
    p[c.bone] = fromEulerYXZ(c.y, c.x, c.z);
    // Only the direction is tested: the probe must travel more than 5 cm along the expected axis,
    // whatever else it does.
    Vec3 moved = worldOf(p, c.probe) - before;
    EXPECT_GT(dot(moved, c.direction), 0.05f) << c.what;
  }
  // Toes down, heel up: the ball of the foot goes below the ankle's bind height.
  Pose p = Pose::bind();
  // The toe rests at height 0 in the bind pose, so a foot pitched down must take it below zero.
  p[Bone::foot_L] = fromEulerYXZ(0, 20, 0);
  EXPECT_LT(worldOf(p, Bone::toe_L).y, 0.0f);
}

TEST(Skeleton, EulerRoundTripsAndSlerpTakesTheShortArc) {
  const float angles[][3] = {{-35, 10, 0}, {60, -80, 15}, {170, 30, -120}, {0, 0, 0}};
  for (const auto& a : angles) {
    Quat q = fromEulerYXZ(a[0], a[1], a[2]);
    auto e = toEulerYXZ(q);
    Quat back = fromEulerYXZ(e[0], e[1], e[2]);
    EXPECT_NEAR(std::fabs(dot(q, back)), 1.0f, 1e-5f);
  }
  Quat a = fromEulerYXZ(10, 0, 0);
  Quat b = fromEulerYXZ(50, 0, 0);
  // `negate(b)` is the same rotation with the opposite sign. Interpolating toward it without
  // flipping the sign would take the long way round and miss the 30 degrees halfway between 10 and
  // 50.
  for (Quat other : {b, negate(b)}) {
    Quat mid = slerp(a, other, 0.5f);
    EXPECT_NEAR(std::fabs(dot(mid, fromEulerYXZ(30, 0, 0))), 1.0f, 1e-5f);
    Quat midN = nlerp(a, other, 0.5f);
    EXPECT_NEAR(std::fabs(dot(midN, fromEulerYXZ(30, 0, 0))), 1.0f, 1e-5f);
  }
  EXPECT_NEAR(angleDeg(fromEulerYXZ(0, 0, 40)), 40.0f, 1e-3f);
  // The turn of 90 degrees takes X to (0, 0, -1). Its cross product with Y is (1, 0, 0), where the
  // same turn takes Z, so the basis is right-handed and must give back the turn.
  Vec3 x = rotate(fromEulerYXZ(90, 0, 0), {1, 0, 0});
  Quat basis = fromBasis(x, {0, 1, 0}, cross(x, {0, 1, 0}));
  EXPECT_NEAR(std::fabs(dot(basis, fromEulerYXZ(90, 0, 0))), 1.0f, 1e-5f);
}

// A mirrored pose is the reflection of the original through the YZ plane, bone for bone.
TEST(Skeleton, MirroredPoseIsTheReflectedPose) {
  Pose p = Pose::bind();
  p.root = {0.2f, 0, 0.3f};
  p.pelvisOffset = {0.05f, -0.04f, 0.02f};
  p[Bone::pelvis] = fromEulerYXZ(-35, 5, 3);
  p[Bone::chest] = fromEulerYXZ(-12, 8, -4);
  p[Bone::upper_arm_L] = fromEulerYXZ(20, -80, 15);
  p[Bone::forearm_L] = fromEulerYXZ(5, -100, 0);
  p[Bone::thigh_R] = fromEulerYXZ(-30, -20, -8);
  p[Bone::shin_R] = fromEulerYXZ(0, 35, 0);
  p.handOpen = {1.0f, 0.25f};
  Pose m = mirrored(p);
  auto orig = modelTransforms(p);
  auto mirr = modelTransforms(m);
  for (std::size_t b = 0; b < kBoneCount; ++b) {
    Vec3 o = orig[kBones[b].mirror].translation;
    expectNear(mirr[b].translation, {-o.x, o.y, o.z});
  }
  // By hand: the left arm's key becomes the right arm's with turn and tilt negated.
  Quat hand = fromEulerYXZ(-20, -80, -15);
  EXPECT_NEAR(std::fabs(dot(m[Bone::upper_arm_R], hand)), 1.0f, 1e-5f);
  EXPECT_EQ(m.handOpen[kLeftHand], 0.25f);
  EXPECT_EQ(m.handOpen[kRightHand], 1.0f);
  // Twice is the original.
  Pose mm = mirrored(m);
  // No absolute value here: the second mirroring must restore the quaternion's sign as well as its
  // rotation.
  for (std::size_t b = 0; b < kBoneCount; ++b)
    EXPECT_NEAR(dot(mm.rotation[b], p.rotation[b]), 1.0f, 1e-6f);
}

TEST(Skeleton, SkinningMovesBindVerticesWithTheirBone) {
  Pose p = Pose::bind();
  p.root = {0.1f, 0, 0};
  p.pelvisOffset = {0, -0.05f, 0};
  p[Bone::upper_arm_L] = fromEulerYXZ(0, -90, 0);
  SkinningMatrices m;
  skinningMatrices(p, m);
  auto model = modelTransforms(p);
  // A vertex 5 cm below the wrist in the bind pose.
  Vec3 v = bindPositions()[index(Bone::hand_L)] + Vec3{0, -0.05f, 0};
  const Mat4& s = m[index(Bone::hand_L)];
  Vec3 moved{s[0] * v.x + s[4] * v.y + s[8] * v.z + s[12],
             s[1] * v.x + s[5] * v.y + s[9] * v.z + s[13],
             s[2] * v.x + s[6] * v.y + s[10] * v.z + s[14]};
  // The vertex lies 5 cm below the hand in the hand's own space too, because the bind offset is a
  // plain translation.
  expectNear(moved, model[index(Bone::hand_L)].apply({0, -0.05f, 0}));
  // The shoulder binds at height 1.46 and the arm is 0.56 long. Lowering the pelvis by 0.05 gives
  // 1.41, the raised arm plus 5 cm reaches 0.61 forward, and the root adds 0.1 to x.
  expectNear(moved, {0.28f, 1.41f, 0.02f + 0.61f});
}

TEST(Skeleton, BlendGoesFromOneToTheOther) {
  Pose a = Pose::bind();
  Pose b = Pose::bind();
  b[Bone::pelvis] = fromEulerYXZ(80, 0, 0);
  b.root = {1, 0, 0};
  b.handOpen = {1, 1};
  Pose h = blend(a, b, 0.5f);
  EXPECT_NEAR(toEulerYXZ(h[Bone::pelvis])[0], 40.0f, 0.01f);
  EXPECT_FLOAT_EQ(h.root.x, 0.5f);
  EXPECT_FLOAT_EQ(h.handOpen[0], 0.5f);
  // Exact equality: a weight of 0 must return the first pose's rotation without rounding.
  EXPECT_EQ(blend(a, b, 0.0f)[Bone::pelvis], a[Bone::pelvis]);
}

}  // namespace
}  // namespace engine::anim
