#include "engine/anim/ik.h"

#include <gtest/gtest.h>

namespace engine::anim {
namespace {

// A leg bent at the knee (thigh forward, shin back down), as in a guard.
Pose bentLeg() {
  Pose p;
  p[Bone::thigh_L] = fromEulerYXZ(0, -30, 0);
  p[Bone::shin_L] = fromEulerYXZ(0, 50, 0);
  p[Bone::foot_L] = fromEulerYXZ(0, -20, 0);
  return p;
}

Vec3 at(const Pose& p, Bone b) {
  return modelTransforms(p)[index(b)].translation;
}

float angle(Quat a, Quat b) {
  return radToDeg(2.0f * std::acos(std::min(1.0f, std::fabs(dot(a, b)))));
}

TEST(Ik, TheAnkleReachesItsTargetWithTheKneeOnItsSideAndTheFootTurnedAsBefore) {
  Pose p = bentLeg();
  const Vec3 ankle = at(p, Bone::foot_L);
  const Quat foot = modelTransforms(p)[index(Bone::foot_L)].rotation;
  // Moves of a planted foot relative to a body stepping over it: back, up, to the side.
  for (Vec3 move : {Vec3{0, 0, -0.12f}, Vec3{0, 0.05f, 0.08f}, Vec3{0.06f, 0, 0}}) {
    Pose q = p;
    const Vec3 target = ankle + move;
    EXPECT_NEAR(reachWithLimb(q, Bone::thigh_L, Bone::shin_L, Bone::foot_L, target), 0.0f, 1e-5f);
    EXPECT_LT(length(at(q, Bone::foot_L) - target), 1e-3f);
    // The knee still in front of the line from hip to ankle.
    Vec3 hip = at(q, Bone::thigh_L), knee = at(q, Bone::shin_L);
    Vec3 line = target - hip;
    Vec3 out = (knee - hip) - line * (dot(knee - hip, line) / dot(line, line));
    EXPECT_GT(out.z, 0.02f);
    EXPECT_LT(angle(modelTransforms(q)[index(Bone::foot_L)].rotation, foot), 0.05f);
    // Bones keep their lengths.
    EXPECT_NEAR(length(knee - hip), 0.44f, 1e-3f);
    EXPECT_NEAR(length(at(q, Bone::foot_L) - knee), 0.42f, 1e-3f);
  }
}

TEST(Ik, ATargetOutOfReachStraightensTheLimbTowardItAndSaysByHowMuch) {
  Pose p = bentLeg();
  const Vec3 hip = at(p, Bone::thigh_L);
  const Vec3 far = hip + Vec3{0, -1.0f, 0.3f};
  float miss = reachWithLimb(p, Bone::thigh_L, Bone::shin_L, Bone::foot_L, far);
  EXPECT_NEAR(miss, length(far - hip) - 0.86f, 1e-3f);
  Vec3 dir = at(p, Bone::foot_L) - hip;
  Vec3 want = far - hip;
  EXPECT_GT(dot(dir, want) / (length(dir) * length(want)), 0.999f);
}

}  // namespace
}  // namespace engine::anim
