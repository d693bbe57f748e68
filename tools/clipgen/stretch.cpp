// Stretch loops. One-sided stretches hold each side 16 beats (a 2-beat change included), so
// their period is 32 beats; holds breathe (chest about 1 cm) and deepen a little on each exhale.
#include <cmath>
#include <functional>

#include "tools/clipgen/floor.h"
#include "tools/clipgen/tables.h"

namespace clipgen {

namespace {

float sideOf(int s) {
  return s == L ? 1.0f : -1.0f;
}

// Breathing on a held pose: inhale (chest up a little), exhale (a touch deeper).
Body breathe(const Body& b, bool in, float deepen) {
  Body r = b;
  r.chestRot.pitch += in ? -1.2f : 0.6f + deepen;
  return r;
}

// A two-sided stretch: neutral, change to the left side over 2 beats, hold and breathe, change
// to the right, hold, back. `pose(side, depth)` gives the stretched body.
ClipPlan twoSided(std::string name, const Body& neutral,
                  const std::function<Body(int, float)>& pose,
                  const std::function<Body(int)>& entry = nullptr) {
  ClipPlan s = loop(std::move(name), 32, {});
  const float beat = 1.0f / 32.0f;
  for (int side = 0; side < 2; ++side) {
    float t0 = side * 0.5f;
    s.keys.push_back({t0, neutral, Interp::smooth});
    if (entry) s.keys.push_back({t0 + beat, entry(side), Interp::smooth});
    // In the stretch by beat 2, then 14 beats of breathing: a breath every 4 beats.
    s.keys.push_back({t0 + 2 * beat, pose(side, 0), Interp::smooth});
    for (int b = 0; b < 3; ++b) {
      float tb = t0 + (4 + 4 * b) * beat;
      s.keys.push_back(
          {tb, breathe(pose(side, static_cast<float>(b + 1)), true, 0), Interp::smooth});
      s.keys.push_back({tb + 2 * beat, breathe(pose(side, static_cast<float>(b + 1)), false, 0),
                        Interp::smooth});
    }
    if (entry) {
      s.keys.push_back({t0 + 14.5f * beat, pose(side, 3), Interp::smooth});
      s.keys.push_back({t0 + 15.3f * beat, entry(side), Interp::smooth});
    } else {
      s.keys.push_back({t0 + 15 * beat, pose(side, 3), Interp::smooth});
    }
  }
  return s;
}

// A symmetric hold: in over a beat, breathing.
ClipPlan held(std::string name, int beats, const Body& neutral, const Body& pose) {
  ClipPlan s = loop(std::move(name), beats, {});
  s.keys.push_back({0.0f, pose, Interp::smooth});
  s.keys.push_back({0.25f, breathe(pose, true, 0), Interp::smooth});
  s.keys.push_back({0.5f, breathe(pose, false, 1), Interp::smooth});
  s.keys.push_back({0.75f, breathe(pose, true, 0), Interp::smooth});
  (void)neutral;
  return s;
}

Body relaxed() {
  return standing(0.12f, 8);
}

ClipPlan shoulderStretch() {
  // A straight arm across the chest; the other forearm presses above its elbow.
  return twoSided(
      "SHOULDER_STRETCH", relaxed(),
      [](int side, float depth) {
        Body b = relaxed();
        float x = sideOf(side);
        Vec3 sh = shoulderOf(b, side);
        b.arm[side].fist = sh + Vec3{-0.55f * x, -0.02f, 0.18f + depth * 0.005f};
        b.arm[side].elbow = {0, -1, -0.2f};
        b.arm[side].palm = {0, 0, -1};
        b.arm[side].open = 0.8f;
        int o = 1 - side;
        Vec3 elbowish = sh + Vec3{-0.25f * x, -0.05f, 0.2f};
        b.arm[o].fist = elbowish + Vec3{0.06f * x, 0.08f, 0.06f};
        b.arm[o].elbow = {-0.5f * x, -1, 0};
        b.arm[o].palm = {0, 0, -1};
        b.arm[o].open = 0.9f;
        b.chestRot.yaw = -5 * x;
        return b;
      },
      [](int side) {
        // Both arms come up in front first, so neither passes through the hips.
        Body b = relaxed();
        for (int s = 0; s < 2; ++s) {
          float x = sideOf(s);
          Vec3 sh = shoulderOf(b, s);
          b.arm[s].fist = sh + Vec3{(s == side ? -0.15f : 0.05f) * x, -0.3f, 0.35f};
          b.arm[s].elbow = {0.3f * x, -1, -0.3f};
          b.arm[s].open = 0.8f;
        }
        return b;
      });
}

ClipPlan tricepsStretch() {
  // Arm overhead, elbow fully bent, hand between the shoulder blades; the other hand presses the
  // elbow. The head stays up. On the way in and out both arms pass up the sides, never through
  // the trunk.
  auto pose = [](int side, float depth) {
    Body b = relaxed();
    float x = sideOf(side);
    Vec3 sh = shoulderOf(b, side);
    b.arm[side].fist = sh + Vec3{-0.05f * x, 0.12f, -0.16f - depth * 0.004f};
    b.arm[side].elbow = {0.2f * x, 1, 0.15f};
    b.arm[side].palm = {0, 0, 1};
    b.arm[side].open = 0.9f;
    int o = 1 - side;
    b.arm[o].fist = sh + Vec3{0.0f, 0.37f, 0.07f};  // on the raised elbow
    b.arm[o].elbow = {-x, 0.2f, 0.3f};
    b.arm[o].palm = {x, 0, 0};
    b.arm[o].open = 0.9f;
    keepReach(b);
    return b;
  };
  auto entry = [](int side) {
    Body b = relaxed();
    for (int s = 0; s < 2; ++s) {
      float x = sideOf(s);
      Vec3 sh = shoulderOf(b, s);
      // Both arms out to the sides and rising (a straight path from the hanging hand to behind
      // the head would pass through the shoulder).
      b.arm[s].fist = sh + Vec3{(s == side ? 0.5f : 0.42f) * x, s == side ? 0.22f : 0.12f, 0.08f};
      b.arm[s].elbow = s == side ? Vec3{0.5f * x, 0.8f, 0} : Vec3{x, 0.2f, -0.2f};
      b.arm[s].palm = {-x, 0, 0};
      b.arm[s].open = 0.8f;
    }
    return b;
  };
  return twoSided("TRICEPS_STRETCH", relaxed(), pose, entry);
}

ClipPlan chestStretch() {
  // Hands clasped behind the back, straight arms lifted 20 degrees, chest up.
  Body b = relaxed();
  b.chestRot.pitch = -8;
  b.headRot.pitch = -2;
  for (int s = 0; s < 2; ++s) {
    float x = sideOf(s);
    Vec3 sh = shoulderOf(b, s);
    b.arm[s].fist = sh + Vec3{-0.13f * x, -0.52f, -0.22f};
    b.arm[s].elbow = {0.2f * x, 0, 1};
    b.arm[s].palm = {x, 0, 0};
    b.arm[s].open = 0.7f;
    b.arm[s].reach = -10;  // shoulders back
  }
  keepReach(b);
  return held("CHEST_STRETCH", 8, relaxed(), b);
}

ClipPlan quadStretch() {
  // On one leg, the other heel held at the glute, knees side by side, hips slightly forward.
  return twoSided("QUAD_STRETCH", relaxed(), [](int side, float depth) {
    Body b = relaxed();
    float x = sideOf(side);
    b.pelvis.x -= 0.05f * x;
    b.pelvisRot.pitch = -4;  // hips slightly forward
    Vec3 hip = hipOf(b, side);
    Vec3 knee = hip + Vec3{0, -0.44f, -0.02f};
    Vec3 ankle = knee + Vec3{0, 0.33f + depth * 0.005f, -0.26f};  // knee about 140
    b.leg[side] = kicking(ankle, 45, {0, -0.2f, 1});
    b.arm[side].fist = ankle + Vec3{0.02f * x, 0.02f, -0.06f};
    b.arm[side].elbow = {0.3f * x, 0, -1};
    b.arm[side].palm = {-x, 0, 0};
    b.arm[side].open = 0.6f;
    int o = 1 - side;
    Vec3 so = shoulderOf(b, o);
    b.arm[o].fist = so + Vec3{-0.45f * x, -0.25f, 0.1f};  // out for balance
    b.arm[o].open = 0.8f;
    keepReach(b);
    return b;
  });
}

ClipPlan hamstringStretch() {
  // One heel forward, leg straight, toes up; the other knee bent; hinge with a flat back.
  return twoSided("HAMSTRING_STRETCH", relaxed(), [](int side, float depth) {
    Body b = relaxed();
    int o = 1 - side;
    float x = sideOf(side);
    b.leg[o] = planted({-0.08f * x, 0, -0.2f}, -10 * x, 0, {0, 0.2f, 1});
    b.pelvis = {0.0f, 0.8f, -0.3f};
    b.pelvisRot.pitch = 30 + depth;
    b.chestRot.pitch = 38 + depth;  // a flat back: the hinge is at the hips
    b.headRot.pitch = 30;
    Vec3 heel{0.1f * x, 0.05f, 0.42f};
    b.leg[side] = kicking(heel + Vec3{0, 0.06f, -0.02f}, -30, {0, 1, 0});  // toes up
    for (int s = 0; s < 2; ++s) {
      float sx = sideOf(s);
      b.arm[s].fist = {0.1f * x + 0.08f * sx, 0.75f, 0.25f};  // hands resting on the thigh
      b.arm[s].elbow = {0.3f * sx, 0, -1};
      b.arm[s].open = 0.9f;
      b.arm[s].palm = {0, -1, 0};
    }
    keepReach(b);
    return b;
  });
}

ClipPlan hipFlexorStretch() {
  // Low lunge, rear knee down, front knee 90; the pelvis tucks and pushes forward; trunk upright.
  auto lunge = [](int side, float depth) {
    Body b = relaxed();
    int front = side, back = 1 - side;
    float x = sideOf(front);
    b.leg[front] = planted({0.12f * x, 0, 0.42f}, 0, 0, {0, 0.2f, 1});
    // Rear knee down, the shin behind it, toes tucked under on the floor.
    b.leg[back] = planted({-0.12f * x, 0, -0.72f}, 0, 70, {0, -1, 0.3f});
    b.pelvis = {0, 0.54f, -0.15f + depth * 0.005f};
    b.pelvisRot.pitch = -8;  // tucked
    b.chestRot.pitch = -2;
    for (int s = 0; s < 2; ++s) b.arm[s] = handsOnHips(b, s);
    return b;
  };
  // On the way down the rear foot stays on its toes until the knee reaches the floor.
  auto entry = [&](int side) {
    Body b = lunge(side, 0);
    float x = sideOf(side);
    b.leg[1 - side] = planted({-0.12f * x, 0, -0.78f}, 0, 55, {0, -1, 0.3f});
    b.pelvis.y = 0.66f;
    for (int s = 0; s < 2; ++s) b.arm[s] = handsOnHips(b, s);
    return b;
  };
  return twoSided("HIP_FLEXOR_STRETCH", relaxed(), lunge, entry);
}

ClipPlan calfStretch() {
  // Split stance, rear leg straight with the heel down and toes forward; lean forward, hands on
  // the front knee.
  return twoSided("CALF_STRETCH", relaxed(), [](int side, float depth) {
    Body b = relaxed();
    int back = side, front = 1 - side;
    float x = sideOf(back);
    b.leg[back] = planted({0.12f * x, 0, -0.45f}, 0, 0, {0, 0, 1});
    b.leg[front] = planted({-0.12f * x, 0, 0.25f}, 0, 0, {0, 0.1f, 1});
    b.pelvis = {0, 0.84f, -0.02f + depth * 0.005f};
    b.pelvisRot.pitch = 15;
    b.chestRot.pitch = 20;
    for (int s = 0; s < 2; ++s) {
      float sx = sideOf(s);
      b.arm[s].fist = {-0.12f * x + 0.06f * sx, 0.58f, 0.36f};
      b.arm[s].elbow = {0.3f * sx, -0.5f, -1};
      b.arm[s].palm = {0, -1, 0};
      b.arm[s].open = 0.9f;
    }
    keepReach(b);
    return b;
  });
}

ClipPlan sideBend() {
  // One arm overhead, bend 25-30 degrees to the side, 8 beats each way.
  Body base = standing(0.16f, 8);
  auto bend = [&](int side) {
    Body b = base;
    float x = sideOf(side);  // the raised arm's side; bending away from it
    b.chestRot.roll = 28 * x;
    b.pelvis.x += 0.03f * x;
    b.headRot.roll = 18 * x;
    Vec3 sh = shoulderOf(b, side);
    b.arm[side].fist = sh + chestAxis(b, {-0.12f * x, 0.58f, 0});
    b.arm[side].elbow = chestAxis(b, {x, 0.3f, 0});
    b.arm[side].palm = chestAxis(b, {-x, 0, 0});
    b.arm[side].open = 0.9f;
    // The other hand slides down the outside of its thigh as the trunk bends over it.
    int o = 1 - side;
    b.arm[o].fist = b.pelvis + Vec3{-0.25f * x, -0.2f, 0.02f};
    b.arm[o].elbow = {-x, 0, -0.3f};
    b.arm[o].palm = {x, 0, 0};
    b.arm[o].open = 0.8f;
    return b;
  };
  Body l = bend(L), r = bend(R);
  // The arm goes up out to the side, never past the trunk.
  auto rising = [&](int side) {
    Body b = base;
    float x = sideOf(side);
    b.arm[side].fist = shoulderOf(b, side) + Vec3{0.5f * x, 0.3f, 0.05f};
    b.arm[side].elbow = {x, 0, -0.3f};
    b.arm[side].open = 0.8f;
    return b;
  };
  return loop("SIDE_BEND", 16,
              {{0.0f, base},
               {0.05f, rising(L)},
               {0.1f, l},
               {0.25f, breathe(l, false, 1)},
               {0.4f, l},
               {0.45f, rising(L)},
               {0.5f, base},
               {0.55f, rising(R)},
               {0.6f, r},
               {0.75f, breathe(r, false, 1)},
               {0.9f, r},
               {0.95f, rising(R)}});
}

ClipPlan childsPose() {
  // Kneeling, hips toward the heels, arms forward on the floor, forehead down.
  Body b;
  b.pelvis = {0, 0.325f, -0.23f};
  b.pelvisRot = {0, 55, 0};
  b.chestRot = {0, 100, 0};
  b.headRot = {0, 130, 0};
  for (int s = 0; s < 2; ++s) {
    float x = sideOf(s);
    // Knees and the tops of the feet on the floor, the hips sitting back toward the heels.
    b.leg[s] = kicking({0.12f * x, 0.055f, -0.33f}, 70, {0, -0.3f, 1});
    b.arm[s].fist = {0.17f * x, 0.03f, 0.62f};
    b.arm[s].palm = {0, -1, 0};
    b.arm[s].elbow = {0.2f * x, 1, 0};
    b.arm[s].open = 1;
  }
  keepReach(b);
  return held("CHILDS_POSE", 8, b, b);
}

}  // namespace

void addStretch(std::vector<ClipPlan>& out) {
  out.push_back(shoulderStretch());
  out.push_back(tricepsStretch());
  out.push_back(chestStretch());
  out.push_back(quadStretch());
  out.push_back(hamstringStretch());
  out.push_back(hipFlexorStretch());
  out.push_back(calfStretch());
  out.push_back(sideBend());
  out.push_back(childsPose());
}

}  // namespace clipgen
