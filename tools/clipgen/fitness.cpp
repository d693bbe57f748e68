// Fitness loops: one repetition per period on the half-second beat grid, the strong moment on a
// beat, the seam at a calm moment.
#include <cmath>

#include "tools/clipgen/body.h"
#include "tools/clipgen/floor.h"
#include "tools/clipgen/tables.h"

namespace clipgen {

namespace {

Key k(float t, const Body& b, Interp i = Interp::smooth) {
  return {t, b, i};
}

ClipPlan quickPunches() {
  // At the bag in stance: L, R, L, R straight punches, one per half beat, 85-90% extended, a
  // bag sound at each contact.
  Body g = guard();
  auto punch = [&](int side) {
    Body b = g;
    float s = side == L ? -1.0f : 1.0f;
    b.pelvisRot.yaw += 8 * s;
    b.chestRot.yaw += 15 * s;
    b.pelvis.y -= 0.01f;
    ArmSpec& a = b.arm[side];
    a.fist = bagPoint(0, 1.5f, bagDistanceOf("QUICK_PUNCHES"), coach::kGloveRadius);
    a.palm = {0, -1, 0};
    a.elbow = {0.5f * -s, -0.3f, -1};
    a.shrug = 10;
    if (side == L)
      rearOnChin(b);
    else
      leadAtCheek(b);
    return b;
  };
  Body mid = g;
  mid.pelvis.y -= 0.015f;  // light bounce between punches
  ClipPlan s = loop("QUICK_PUNCHES", 2,
                    {k(0.0f, g), k(0.125f, punch(L)), k(0.25f, mid), k(0.375f, punch(R)),
                     k(0.5f, g), k(0.625f, punch(L)), k(0.75f, mid), k(0.875f, punch(R))});
  for (float t : {0.125f, 0.375f, 0.625f, 0.875f}) s.events.push_back({"play_hit_sound", t});
  return s;
}

ClipPlan squats() {
  Body top = standing(0.17f, 15);
  Body down = top;
  // Thighs parallel: hip about 95, knee 100, trunk 35 forward, arms forward.
  down.pelvis = {0, 0.52f, -0.2f};
  down.pelvisRot.pitch = 30;
  down.chestRot.pitch = 35;
  down.headRot.pitch = 5;
  for (auto& l : down.leg) l.knee = l.knee + Vec3{0, 0.1f, 0.5f};
  armsForward(down, 1.22f, 0.55f);
  return loop("SQUATS", 4, {k(0.0f, top), k(0.5f, down)});
}

ClipPlan jumpingJacks() {
  Body in = standing(0.1f, 5);
  Body out = standing(0.26f, 10);  // feet 1.4 x shoulder width
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    out.arm[s].fist = {0.18f * x, 2.08f, 0.02f};  // overhead
    out.arm[s].elbow = {x, 0.2f, 0};
    out.arm[s].palm = {-x, 0, 0};
  }
  out.pelvis.y -= 0.03f;
  Body airOut = lerp(in, out, 0.5f);
  airOut.pelvis.y += 0.08f;
  for (auto& l : airOut.leg) {
    l.ball.y = 0.06f;
    l.foot.pitch = 20;
  }
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    airOut.arm[s].fist = {0.7f * x, 1.5f, 0.02f};
    airOut.arm[s].elbow = {0, -1, -0.3f};
  }
  for (auto& l : in.leg) l.foot.pitch = 6;  // on the balls
  return loop("JUMPING_JACKS", 2, {k(0.0f, in), k(0.25f, airOut), k(0.5f, out), k(0.75f, airOut)});
}

ClipPlan pushUps() {
  Body up = plank(0.62f, false);
  Body down = plank(0.17f, false);  // chest 8 cm off the floor, elbows 45 degrees out
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    down.arm[s].elbow = {0.7f * x, 0.4f, -0.6f};
  }
  return loop("PUSH_UPS", 4, {k(0.0f, up), k(0.5f, down)});
}

ClipPlan mountainClimbers() {
  Body p = plank(0.62f, false);
  auto knee = [&](int side) {
    Body b = p;
    b.pelvis.y += 0.03f;  // hips at shoulder level, not above
    Vec3 hip = hipOf(b, side);
    b.leg[side] = kicking(hip + Vec3{0, -0.3f, 0.15f}, 40, {0, -1, 0.3f});
    return b;
  };
  return loop("MOUNTAIN_CLIMBERS", 2,
              {k(0.0f, p), k(0.25f, knee(L)), k(0.5f, p), k(0.75f, knee(R))});
}

ClipPlan highKnees() {
  Body base = standing(0.1f, 5);
  for (auto& l : base.leg) l.foot.pitch = 10;
  auto up = [&](int side) {
    Body b = base;
    b.pelvis.y += 0.03f;
    Vec3 hip = hipOf(b, side);
    b.leg[side] = kicking(hip + Vec3{0, -0.35f, 0.3f}, 40, {0, 1, 1});  // knee to hip height
    b.leg[1 - side].foot.pitch = 18;
    // Arms pump opposite to the legs, elbows 90.
    float x = side == L ? 1.0f : -1.0f;
    b.arm[1 - side].fist = {-0.18f * x, 1.3f, 0.3f};
    b.arm[side].fist = {0.2f * x, 1.0f, -0.15f};
    for (int s = 0; s < 2; ++s) {
      b.arm[s].elbow = {0, -1, -0.5f};
      b.arm[s].open = 0.2f;
    }
    return b;
  };
  return loop("HIGH_KNEES", 1, {k(0.0f, base), k(0.25f, up(L)), k(0.5f, base), k(0.75f, up(R))});
}

ClipPlan plankClip() {
  Body p = plank(0.33f, true);
  Body in = p;  // breathing only: chest 1 cm
  in.chestRot.pitch -= 1.5f;
  return loop("PLANK", 8, {k(0.0f, p), k(0.25f, in), k(0.5f, p), k(0.75f, in)});
}

ClipPlan burpees() {
  Body stand = standing(0.15f, 10);
  Body squat = crouch(0.15f, true);
  Body plankUp = plank(0.62f, false);
  Body plankDown = plank(0.17f, false);
  Body jump = stand;
  jump.pelvis.y += 0.12f;
  for (auto& l : jump.leg) {
    l.ball.y = 0.1f;
    l.foot.pitch = 30;
    l.toeFollow = 1;
  }
  armsUp(jump);
  Body land = crouch(0.15f, false);
  // 8 beats: squat (1), plank (2), push-up (3-4), feet in (5), jump (6), land (7), stand (8).
  return loop("BURPEES", 8,
              {k(0.0f, stand), k(0.125f, squat), k(0.25f, plankUp), k(0.375f, plankDown),
               k(0.5f, plankUp), k(0.625f, squat), k(0.75f, jump), k(0.875f, land)});
}

ClipPlan sprawls() {
  Body g = guard();
  // Hands down while the legs shoot back and the hips drop (1); chest up (2); feet in (3);
  // guard (4).
  Body sprawl = plank(0.45f, false);
  sprawl.pelvis.y -= 0.06f;  // hips low, not piked
  sprawl.pelvisRot.pitch += 12;
  Body chestUp = sprawl;
  chestUp.chestRot.pitch -= 25;
  chestUp.headRot.pitch -= 25;
  Body in = crouch(0.15f, true);
  Body hop = lerp(plank(0.62f, false), in, 0.5f);  // the hips come up as the feet jump in
  hop.pelvis.y += 0.12f;
  for (auto& l : hop.leg) {
    l.knee = {0, 0.2f, 1};
    l.ball.y = 0.04f;
  }
  return loop("SPRAWLS", 4,
              {k(0.0f, g), k(0.25f, sprawl), k(0.5f, chestUp), k(0.63f, hop), k(0.75f, in)});
}

ClipPlan squatJumps() {
  Body top = standing(0.17f, 10);
  Body down = top;
  down.pelvis = {0, 0.58f, -0.18f};
  down.pelvisRot.pitch = 28;
  down.chestRot.pitch = 32;
  for (auto& l : down.leg) l.knee = l.knee + Vec3{0, 0.1f, 0.5f};
  armsBack(down);
  Body air = top;
  air.pelvis.y += 0.15f;  // 15 cm jump
  for (auto& l : air.leg) {
    l.ball.y = 0.13f;
    l.foot.pitch = 35;
    l.toeFollow = 1;
  }
  armsUp(air);
  Body land = lerp(top, down, 0.5f);
  return loop("SQUAT_JUMPS", 4, {k(0.0f, top), k(0.45f, down), k(0.62f, air), k(0.8f, land)});
}

ClipPlan lunges() {
  Body top = standing(0.12f, 5);
  for (int s = 0; s < 2; ++s) top.arm[s] = handsOnHips(top, s);
  auto lunge = [&](int back) {
    int front = 1 - back;
    Body b = top;
    // The stepping foot 0.7 m back, both knees 90, the rear knee 5 cm off the floor.
    b.leg[back] = planted(footCentre(top.leg[back]) + Vec3{0, 0, -0.7f}, 0, 45);
    b.leg[back].knee = {0, -1, 0.2f};
    b.leg[front].knee = {0, 0.3f, 1};
    b.pelvis = {0, 0.55f, -0.28f};
    b.pelvisRot.pitch = -5;
    b.chestRot.pitch = 3;
    for (int s = 0; s < 2; ++s) b.arm[s] = handsOnHips(b, s);
    return b;
  };
  return loop("LUNGES", 8, {k(0.0f, top), k(0.25f, lunge(L)), k(0.5f, top), k(0.75f, lunge(R))});
}

ClipPlan shadowBoxing() {
  // Loose, in the air: jab, cross, hook, slip right, cross, roll left, hook, guard, at 80%.
  const char* moves[] = {"JAB",   "CROSS",     "HOOK_LEFT", "SLIP_RIGHT",
                         "CROSS", "ROLL_LEFT", "HOOK_LEFT", "GUARD"};
  ClipPlan s = loop("SHADOW_BOXING", 8, {});
  Body g = guard();
  for (int i = 0; i < 8; ++i) {
    float t0 = static_cast<float>(i) / 8.0f;
    s.keys.push_back(k(t0, g));
    if (std::string(moves[i]) == "GUARD") continue;
    Body peak = lerp(g, keyPoseOf(moves[i]), 0.8f);
    keepReach(peak);
    s.keys.push_back(k(t0 + 0.055f, peak));
  }
  return s;
}

ClipPlan skipping() {
  Body base = standing(0.08f, 5);
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    base.arm[s].fist = {0.3f * x, 1.0f, 0.08f};  // hands at the hips, 20 cm out
    base.arm[s].elbow = {0.3f * x, -1, -0.3f};
    base.arm[s].palm = {0, 0, -1};
    base.arm[s].open = 0.3f;
  }
  for (auto& l : base.leg) l.foot.pitch = 12;
  Body air = base;
  air.pelvis.y += 0.04f;
  for (auto& l : air.leg) {
    l.ball.y = 0.035f;
    l.foot.pitch = 25;
    l.toeFollow = 1;
  }
  // The wrists circle, not the shoulders.
  Body b1 = base, b2 = air, b3 = base, b4 = air;
  for (int s = 0; s < 2; ++s) {
    b1.arm[s].wristBend = 25;
    b2.arm[s].wristTilt = 25;
    b3.arm[s].wristBend = -25;
    b4.arm[s].wristTilt = -25;
  }
  return loop("SKIPPING_ROPE", 2,
              {k(0.0f, b1), k(0.125f, b2), k(0.25f, b3), k(0.375f, b4), k(0.5f, b1), k(0.625f, b2),
               k(0.75f, b3), k(0.875f, b4)});
}

ClipPlan crunches() {
  Body flat = lyingOnBack();
  Body up = flat;
  up.chestRot.pitch += 30;  // curl up 30 degrees, the hands only at the temples
  up.headRot.pitch += 38;
  handsAtTemples(up);
  return loop("CRUNCHES", 4, {k(0.0f, flat), k(0.5f, up)});
}

ClipPlan inchWorm() {
  // In place: hinge with straight knees, hands down (beat 2); walk the hands out to a plank (6);
  // hold (8); walk back (12); roll up (16).
  Body stand = standing(0.1f, 5);
  Body hinge = pike(0.35f);
  Body halfL = pike(0.8f);
  halfL.arm[L].fist.z += 0.12f;
  Body plankFar = plankFromFeet(0.62f);
  Body halfR = pike(0.8f);
  halfR.arm[R].fist.z += 0.12f;
  Body rolling = lerp(stand, hinge, 0.5f);
  rolling.chestRot.pitch += 20;  // rolling up through the spine
  return loop(
      "INCH_WORM", 16,
      {k(0.0f, stand), k(2 / 16.0f, hinge), k(3.5f / 16, halfL), k(6 / 16.0f, plankFar),
       k(8 / 16.0f, plankFar), k(10 / 16.0f, halfR), k(12 / 16.0f, hinge), k(14 / 16.0f, rolling)});
}

}  // namespace

void addFitness(std::vector<ClipPlan>& out) {
  out.push_back(quickPunches());
  out.push_back(inchWorm());
  out.push_back(squats());
  out.push_back(burpees());
  out.push_back(jumpingJacks());
  out.push_back(pushUps());
  out.push_back(mountainClimbers());
  out.push_back(highKnees());
  out.push_back(plankClip());
  out.push_back(sprawls());
  out.push_back(squatJumps());
  out.push_back(lunges());
  out.push_back(shadowBoxing());
  out.push_back(skipping());
  out.push_back(crunches());
}

}  // namespace clipgen
