// Warm-up loops: gloves off, open hands or soft fists.
#include <cmath>

#include "tools/clipgen/floor.h"
#include "tools/clipgen/tables.h"

namespace clipgen {

namespace {

Key k(float t, const Body& b, Interp i = Interp::smooth) {
  return {t, b, i};
}

float sideOf(int s) {
  return s == L ? 1.0f : -1.0f;
}

// Running in place: one foot up per step, arms bent 90 and swinging opposite.
Body jogStep(int side, float lift, bool heelToGlute) {
  Body b = standing(0.1f, 5);
  for (auto& l : b.leg) l.foot.pitch = 8;
  b.pelvis.y += 0.015f;
  b.chestRot.pitch = 4;
  Vec3 hip = hipOf(b, side);
  if (heelToGlute) {
    // Thigh vertical, heel to the glute: knee about 130.
    Vec3 knee = hip + Vec3{0, -0.44f, 0.02f};
    Vec3 ankle = knee + Vec3{0, 0.27f, -0.32f};
    b.leg[side] = kicking(ankle, 40, {0, -0.3f, 1});
  } else {
    // The whole foot 8-10 cm off the floor, toes a little down.
    Vec3 ankle = footCentre(b.leg[side]) + Vec3{0, 0.19f + lift, -0.06f};
    b.leg[side] = airborne(ankle, {5, 12, 0}, {0, 0.3f, 1});
  }
  float x = sideOf(side);
  for (int s = 0; s < 2; ++s) {
    float sx = sideOf(s);
    bool forward = s != side;  // the opposite arm swings forward
    b.arm[s].fist = {0.2f * sx, 1.12f, forward ? 0.28f : -0.02f};
    b.arm[s].elbow = {0.2f * sx, -1, -0.3f};
    b.arm[s].palm = {-sx, 0, 0};
    b.arm[s].open = 0.2f;
  }
  (void)x;
  return b;
}

ClipPlan jogLike(std::string name, int beats, bool heels) {
  Body mid = jogStep(L, 0, heels);
  mid.leg[L] = standing(0.1f, 5).leg[L];
  mid.leg[L].foot.pitch = 8;
  Body midR = mid;
  for (int s = 0; s < 2; ++s) midR.arm[s].fist.z = 0.13f;
  return loop(std::move(name), beats,
              {k(0.0f, midR), k(0.25f, jogStep(L, 0.02f, heels)), k(0.5f, midR),
               k(0.75f, jogStep(R, 0.02f, heels))});
}

ClipPlan armCircles() {
  // Straight arms at shoulder height, forward circles 30 cm across.
  Body base = standing(0.14f, 5);
  auto at = [&](float dy, float dz) {
    Body b = base;
    for (int s = 0; s < 2; ++s) {
      float x = sideOf(s);
      Vec3 sh = shoulderOf(b, s);
      b.arm[s].fist = sh + Vec3{0.6f * x, dy, dz};
      b.arm[s].elbow = {0, 0, -1};
      b.arm[s].palm = {0, -1, 0};
      b.arm[s].open = 0.8f;
    }
    return b;
  };
  return loop("ARM_CIRCLES", 2,
              {k(0.0f, at(0.15f, 0)), k(0.25f, at(0, 0.15f)), k(0.5f, at(-0.15f, 0)),
               k(0.75f, at(0, -0.15f))});
}

ClipPlan shoulderRolls() {
  // Up, back, down, forward: clavicles 20 up, 15 back.
  Body base = standing(0.12f, 5);
  auto at = [&](float shrug, float reach) {
    Body b = base;
    for (int s = 0; s < 2; ++s) {
      b.arm[s].shrug = shrug;
      b.arm[s].reach = reach;
      b.arm[s].fist += Vec3{0, shrug * 0.004f, reach * 0.004f};
    }
    return b;
  };
  return loop("SHOULDER_ROLLS", 4,
              {k(0.0f, at(20, 0)), k(0.25f, at(8, -15)), k(0.5f, at(-3, 0)), k(0.75f, at(8, 10))});
}

ClipPlan neckRolls() {
  // Half circles from ear to shoulder through the front, never tipping back.
  Body base = standing(0.12f, 5);
  for (int s = 0; s < 2; ++s) base.arm[s] = handsOnHips(base, s);
  auto at = [&](float pitch, float roll) {
    Body b = base;
    b.headRot = {0, pitch, roll};
    return b;
  };
  return loop(
      "NECK_ROLLS", 8,
      {k(0.0f, at(5, 35)), k(0.125f, at(28, 18)), k(0.25f, at(38, 0)), k(0.375f, at(28, -18)),
       k(0.5f, at(5, -35)), k(0.625f, at(28, -18)), k(0.75f, at(38, 0)), k(0.875f, at(28, 18))});
}

ClipPlan torsoTwists() {
  // Feet wide, arms bent at chest height; chest 60 each way, hips 20, heels pivoting.
  Body base = standing(0.22f, 10);
  base.pelvis.y -= 0.02f;
  auto at = [&](float turn) {
    Body b = base;
    b.pelvisRot.yaw = turn / 3;
    b.chestRot.yaw = turn;
    b.headRot.yaw = turn * 0.8f;
    Vec3 fwd = chestAxis(b, {0, 0, 1}), left = chestAxis(b, {1, 0, 0});
    Vec3 c = chestPoint(b, {0, 0.1f, 0});
    for (int s = 0; s < 2; ++s) {
      float x = sideOf(s);
      b.arm[s].fist = c + fwd * 0.3f + left * (0.08f * x);
      b.arm[s].elbow = left * x;
      b.arm[s].palm = {0, -1, 0};
      b.arm[s].open = 0.3f;
    }
    // The heel of the trailing foot lifts and turns.
    int trailing = turn > 0 ? R : L;
    if (std::fabs(turn) > 1) b.leg[trailing].foot.pitch = 18;
    return b;
  };
  return loop("TORSO_TWISTS", 4,
              {k(0.0f, at(0)), k(0.25f, at(60)), k(0.5f, at(0)), k(0.75f, at(-60))});
}

ClipPlan hipCircles() {
  Body base = standing(0.17f, 8);
  base.pelvis.y -= 0.02f;
  auto at = [&](float dx, float dz) {
    Body b = base;
    b.pelvis += Vec3{dx, 0, dz};
    b.pelvisRot.roll = -dx * 60;
    b.pelvisRot.pitch = -dz * 60;
    b.chestRot = {0, dz * 40, dx * 40};  // the head stays over the feet
    for (int s = 0; s < 2; ++s) b.arm[s] = handsOnHips(b, s);
    return b;
  };
  return loop("HIP_CIRCLES", 4,
              {k(0.0f, at(0.06f, 0)), k(0.25f, at(0, 0.06f)), k(0.5f, at(-0.06f, 0)),
               k(0.75f, at(0, -0.06f))});
}

ClipPlan legSwings() {
  // One leg swings 60 forward, 20 back, twice; then the other; arms out for balance.
  Body base = standing(0.1f, 5);
  for (int s = 0; s < 2; ++s) {
    float x = sideOf(s);
    Vec3 sh = shoulderOf(base, s);
    base.arm[s].fist = sh + Vec3{0.58f * x, -0.05f, 0.05f};
    base.arm[s].elbow = {0, -0.3f, -1};
    base.arm[s].palm = {0, -1, 0};
    base.arm[s].open = 0.8f;
  }
  auto swing = [&](int side, float deg) {
    Body b = base;
    float x = sideOf(side);
    b.pelvis.x -= 0.05f * x;  // over the standing foot
    b.pelvis.y += 0.08f;      // up on the standing leg, so the swinging foot clears the floor
    Vec3 hip = hipOf(b, side);
    float r = degToRad(deg);
    Vec3 ankle = hip + Vec3{0, -std::cos(r), std::sin(r)} * 0.83f;
    b.leg[side] = kicking(ankle, deg > 0 ? 10.0f : 0.0f, {0, std::sin(r), std::cos(r)});
    return b;
  };
  Body shiftL = base, shiftR = base;
  shiftL.pelvis.x += 0.05f;
  shiftR.pelvis.x -= 0.05f;
  // The left leg swings on the right foot: the pelvis moves over the right.
  return loop("LEG_SWINGS", 8,
              {k(0.0f, base), k(0.1f, swing(L, 60)), k(0.2f, swing(L, -20)), k(0.3f, swing(L, 60)),
               k(0.4f, swing(L, -20)), k(0.5f, base), k(0.6f, swing(R, 60)), k(0.7f, swing(R, -20)),
               k(0.8f, swing(R, 60)), k(0.9f, swing(R, -20))});
}

ClipPlan wristCircles() {
  // Forearms forward, elbows 90; only the hands circle.
  Body base = standing(0.12f, 5);
  for (int s = 0; s < 2; ++s) {
    float x = sideOf(s);
    Vec3 sh = shoulderOf(base, s);
    base.arm[s].fist = sh + Vec3{0.02f * x, -0.3f, 0.32f};
    base.arm[s].elbow = {0.2f * x, -1, -0.2f};
    base.arm[s].palm = {0, -1, 0};
    base.arm[s].open = 0.5f;
  }
  auto at = [&](float bend, float tilt) {
    Body b = base;
    for (auto& a : b.arm) {
      a.wristBend = bend;
      a.wristTilt = tilt;
    }
    return b;
  };
  return loop("WRIST_CIRCLES", 4,
              {k(0.0f, at(35, 0)), k(0.25f, at(0, 30)), k(0.5f, at(-35, 0)), k(0.75f, at(0, -30))});
}

}  // namespace

void addWarmup(std::vector<ClipPlan>& out) {
  out.push_back(jogLike("JOG_IN_PLACE", 2, false));
  out.push_back(armCircles());
  out.push_back(shoulderRolls());
  out.push_back(neckRolls());
  out.push_back(torsoTwists());
  out.push_back(hipCircles());
  out.push_back(legSwings());
  out.push_back(wristCircles());
  out.push_back(jogLike("BUTT_KICKS", 1, true));
}

}  // namespace clipgen
