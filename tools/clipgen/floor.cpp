/*
 * Poses are built from their contacts: hands and feet are set on the floor, and the pelvis and
 * trunk are then either given outright or worked out from two fixed body lengths. Most poses start
 * from the standing one or the plank and overwrite parts of it. The arm helpers read the
 * shoulders, head or pelvis of the body they are given, so they must run once its trunk is final,
 * and again if it moves. The clip lookup at the end stands apart from the poses.
 */
#include "tools/clipgen/floor.h"

#include <algorithm>
#include <cmath>

#include "tools/clipgen/tables.h"

namespace clipgen {

using namespace engine::anim;

namespace {

constexpr float kTrunk = 0.48f;  // pelvis origin to the shoulder line
constexpr float kLeg = 0.915f;   // pelvis origin to the ankle, legs all but straight

void softHands(Body& b, float open) {
  for (auto& a : b.arm) a.open = open;
}

void sideArms(Body& b) {
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    b.arm[s].fist = b.pelvis + Vec3{0.235f * x, -0.12f, 0.04f};
    b.arm[s].elbow = {0.2f * x, 0, -1};
    b.arm[s].palm = {-x, 0, 0};
    b.arm[s].shrug = 0;
  }
}

// A leg reaching straight back from the hips to the toes (plank): the ball on the floor under
// the ankle, heel up, toes bent flat. Planted, so that blends to standing keep the toes down.
LegSpec onToes(Vec3 ankle, float heel) {
  LegSpec l;
  l.foot = {0, heel, 0};
  // The foot's offset from ankle to ball is turned by the heel angle. The height is then forced to
  // the floor, so only x and z really come from the ankle.
  l.ball = ankle + rotate(fromEulerYXZ(0, heel, 0), Vec3{0, -0.06f, 0.14f});
  l.ball.y = 0;
  l.knee = {0, -1, 0};
  return l;
}

}  // namespace

Body standing(float halfWidth, float toeOut) {
  Body b;
  b.pelvis = {0, 0.975f, 0};
  b.headRot = {0, 3, 0};
  b.leg[L] = planted({halfWidth, 0, 0.02f}, toeOut, 0);
  b.leg[R] = planted({-halfWidth, 0, 0.02f}, -toeOut, 0);
  // The fists are placed from the pelvis as it is now (0.975 - 0.12 = 0.855 m high) and do not
  // follow if a caller moves it later.
  sideArms(b);
  softHands(b, 0.3f);
  return b;
}

Body crouch(float halfWidth, bool handsDown) {
  Body b = standing(halfWidth, 15);
  b.pelvis = {0, 0.45f, -0.12f};
  b.pelvisRot.pitch = 40;
  b.chestRot.pitch = 50;
  b.headRot.pitch = 20;
  for (auto& l : b.leg) l.knee = l.knee + Vec3{0, 0.2f, 0.6f};
  if (handsDown) {
    for (int s = 0; s < 2; ++s) {
      float x = s == L ? 1.0f : -1.0f;
      // Close to the plank's hands (0.17, 0.35), so a blend between the two hardly slides them.
      b.arm[s].fist = {0.16f * x, 0.03f, 0.38f};
      b.arm[s].palm = {0, -1, 0};
      b.arm[s].elbow = {0.3f * x, 0, -1};
      b.arm[s].open = 1;
    }
  } else {
    armsForward(b, 1.0f, 0.45f);
  }
  return b;
}

Body plank(float shoulderHeight, bool forearms) {
  Body b;
  const float handZ = 0.35f;
  const float ankleY = 0.15f;  // on the toes, the foot upright
  // Cosine of the body's tilt from vertical. Shoulders at 0.62 give 0.47 / 1.395 = 0.34, a pitch
  // of about 70 degrees; at 0.17 it is about 89, nearly level. The clamp keeps acos defined for
  // heights outside the body's length.
  float c = std::clamp((shoulderHeight - ankleY) / (kTrunk + kLeg), 0.0f, 1.0f);
  float theta = std::acos(c);
  Vec3 d{0, std::cos(theta), std::sin(theta)};
  Vec3 shoulders{0, shoulderHeight, forearms ? handZ - 0.02f : handZ - 0.02f};
  b.pelvis = shoulders - d * kTrunk;
  float pitch = radToDeg(theta);
  b.pelvisRot = {0, pitch, 0};
  b.chestRot = {0, pitch, 0};
  b.headRot = {0, pitch - 35, 0};  // looking at the floor a little ahead
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    Vec3 ankle = b.pelvis - d * kLeg + Vec3{0.1f * x, 0, 0};
    b.leg[s] = onToes(ankle, 90 - pitch + 60);
    ArmSpec& a = b.arm[s];
    if (!forearms) {
      a.fist = {0.17f * x, 0.03f, handZ};
      a.palm = {0, -1, 0};
      a.elbow = {0.2f * x, 0, -1};
      a.open = 1;
    } else {
      a.fist = {0.1f * x, 0.05f, handZ + 0.27f};  // forearms on the floor, elbows under
      a.palm = {-x, 0, 0};
      a.elbow = {0, -1, -0.2f};
      a.open = 0.3f;
    }
  }
  return b;
}

Body plankFromFeet(float shoulderHeight) {
  Body p = plank(shoulderHeight, false);
  // Must be the same stance as in pike and the inch worm's standing key, or the feet slide between
  // keys.
  Body s = standing(0.1f, 5);
  float dz = s.leg[L].ball.z - p.leg[L].ball.z;
  return shifted(p, {0, 0, dz});
}

Body pike(float handZ) {
  Body b = standing(0.1f, 5);
  Vec3 ankle = b.leg[L].ankle;
  // The pelvis where straight legs from the ankles meet the trunk from the shoulders, which sit
  // over the hands.
  float sy = 0.6f, sz = handZ - 0.03f;
  float ay = ankle.y + 0.06f, az = ankle.z;
  float dz = sz - az, dy = sy - ay, dist = std::sqrt(dz * dz + dy * dy);
  float r0 = kLeg - 0.02f, r1 = kTrunk;
  // Keeps the two circles, leg and trunk, crossing: the distance stays above zero for the
  // divisions below.
  dist = std::clamp(dist, std::fabs(r0 - r1) + 1e-3f, r0 + r1 - 1e-3f);
  // Distance along the ankle-to-shoulder line to the point beside the pelvis; h is the pelvis's
  // offset from that line. A distance of 1.0 gives a = 0.785 and h = 0.43.
  float a = (r0 * r0 - r1 * r1 + dist * dist) / (2 * dist);
  float h = std::sqrt(std::max(0.0f, r0 * r0 - a * a));
  float ux = dz / dist, uy = dy / dist;
  // The solution above the line from the ankles to the shoulders.
  float pz = az + ux * a - uy * h, py = ay + uy * a + ux * h;
  // The other crossing is higher only when the shoulders are behind the ankles (ux negative). The
  // comma keeps both assignments under the if.
  if (py < ay + uy * a - ux * h) pz = az + ux * a + uy * h, py = ay + uy * a - ux * h;
  b.pelvis = {0, py, pz};
  float tz = sz - pz, ty = sy - py;
  // Measured from upright toward +Z, so it passes 90 once the pelvis is higher than the shoulders.
  float pitch = radToDeg(std::atan2(tz, ty));
  b.pelvisRot = {0, pitch * 0.9f, 0};
  b.chestRot = {0, pitch, 0};
  b.headRot = {0, pitch - 20, 0};
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    b.arm[s].fist = {0.16f * x, 0.03f, handZ};
    b.arm[s].palm = {0, -1, 0};
    b.arm[s].elbow = {0.2f * x, 0, -1};
    b.arm[s].open = 1;
    b.leg[s].knee = {0, 0, 1};
  }
  return b;
}

Body lyingOnBack() {
  Body b;
  b.pelvis = {0, 0.1f, 0};
  b.pelvisRot = {0, -88, 0};
  b.chestRot = {0, -88, 0};
  b.headRot = {0, -75, 0};
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    b.leg[s] = planted({0.12f * x, 0, 0.64f}, 0, 0, {0.1f * x, 1, 0.2f});
  }
  handsAtTemples(b);
  softHands(b, 0.5f);
  return b;
}

void armsForward(Body& b, float height, float reach) {
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    Vec3 sh = shoulderOf(b, s);
    // Height counts from the floor but reach from the shoulder, so the arm's angle depends on the
    // trunk's pose.
    b.arm[s].fist = {0.16f * x, height, sh.z + reach};
    b.arm[s].elbow = {0.3f * x, -1, 0};
    b.arm[s].palm = {-x, 0, 0};
  }
  keepReach(b);
}

void armsUp(Body& b) {
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    Vec3 sh = shoulderOf(b, s);
    b.arm[s].fist = sh + Vec3{0.08f * x, 0.6f, 0.05f};
    b.arm[s].elbow = {x, 0, -0.3f};
    b.arm[s].palm = {-x, 0, 0};
  }
}

void armsBack(Body& b) {
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    Vec3 sh = shoulderOf(b, s);
    b.arm[s].fist = sh + Vec3{0.08f * x, -0.5f, -0.3f};
    b.arm[s].elbow = {0.2f * x, 0, 1};
    b.arm[s].palm = {-x, 0, 0};
  }
}

void handsAtTemples(Body& b) {
  // Solved once, before either arm changes. Points and directions are given in the head's own
  // axes, so the hands follow its tilt.
  auto m = modelTransforms(solve(b));
  const Transform& head = m[index(Bone::head)];
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    b.arm[s].fist = head.apply({0.11f * x, 0.09f, 0.0f});
    b.arm[s].elbow = rotate(head.rotation, {x, 0, 0.2f});
    b.arm[s].palm = rotate(head.rotation, {-x, 0, 0});
    b.arm[s].open = 0.5f;
  }
}

// Returns the arm instead of changing the body; fields not set here, such as the shrug, keep their
// values.
ArmSpec handsOnHips(const Body& b, int side) {
  float x = side == L ? 1.0f : -1.0f;
  auto m = modelTransforms(solve(b));
  ArmSpec a = b.arm[side];
  a.fist = m[index(Bone::pelvis)].apply({0.215f * x, 0.04f, 0.0f});
  a.elbow = {x, -0.2f, -0.4f};
  a.palm = {-x, 0, 0};
  a.open = 0.8f;
  return a;
}

// Rebuilds both tables on each call and returns the first match. Adding the fitness table here
// would recurse without end, because shadow boxing calls this function.
ClipPlan planOf(const std::string& name) {
  std::vector<ClipPlan> v;
  addPunches(v);
  addDefence(v);
  for (const auto& s : v)
    if (s.name == name) return s;
  return single(name, 0.5f, {});
}

}  // namespace clipgen
