// Fitness loops: one repetition per period on the half-second beat grid, the strong moment on a
// beat, the seam at a calm moment.
#include <algorithm>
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
  // At the bag in stance: L, R, L, R straight punches, one per half beat, each landing on the
  // beat or the half beat (a bag sound at each contact), 85-90% extended; palms down, a light
  // shoulder turn and bounce.
  const float d = bagDistanceOf("QUICK_PUNCHES");
  Body g = guard();
  auto punch = [&](int side) {
    Body h = g;
    float s = side == L ? -1.0f : 1.0f;
    // Squarer than the guard, so that both fists reach the bag from where the coach stands.
    h.pelvisRot.yaw += side == L ? 8.0f : 20.0f;
    h.chestRot.yaw += side == L ? 2.0f : 32.0f;
    h.pelvis.y -= 0.01f;
    // The weight rocks in as far as lands the punch 85-90% extended (elbow about 25 degrees).
    auto at = [&](float shift) {
      Body b = h;
      b.pelvis.z += shift;
      ArmSpec& a = b.arm[side];
      a.fist = bagPoint(side == L ? 3.0f : -3.0f, 1.48f, d, coach::kGloveRadius);
      a.palm = {0, -1, 0};
      a.elbow = {0.5f * -s, -0.3f, -1};
      a.shrug = 8;
      if (side == L)
        rearOnChin(b);
      else
        leadAtCheek(b);
      return b;
    };
    return at(solveFor("QUICK_PUNCHES", -0.1f, 0.15f, [&](float sh) {
      return elbowBend(at(sh), side) - (side == L ? 32.0f : 16.0f);
    }));
  };
  // Halfway between two punches both fists pass near the guard, the body a little lower.
  Body between = g;
  between.pelvis.y -= 0.015f;
  ClipPlan s = loop("QUICK_PUNCHES", 2,
                    {k(0.0f, punch(L), Interp::out), k(0.125f, between, Interp::in),
                     k(0.25f, punch(R), Interp::out), k(0.375f, between, Interp::in),
                     k(0.5f, punch(L), Interp::out), k(0.625f, between, Interp::in),
                     k(0.75f, punch(R), Interp::out), k(0.875f, between, Interp::in)});
  for (float t : {0.0f, 0.25f, 0.5f, 0.75f}) s.events.push_back({"play_hit_sound", t});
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
  // The hips up near the shoulders' height (a plank's hang from them would leave the knee only
  // a few centimetres over the floor as the thigh swings under): the pelvis raised along the
  // straight legs' reach from the toes, the trunk still nearly level.
  {
    const Vec3 shoulders{0, 0.62f, 0.33f};
    // The plank's ankles, on the line from the shoulders through the pelvis.
    const float legReach = 0.915f, trunk = 0.48f;
    const Vec3 ankle = p.pelvis - (shoulders - p.pelvis) * (legReach / trunk);
    const float ankleY = ankle.y, ankleZ = ankle.z;
    p.pelvis.y = 0.54f;
    p.pelvis.z =
        ankleZ + std::sqrt(legReach * legReach - (p.pelvis.y - ankleY) * (p.pelvis.y - ankleY));
    const float pitch = radToDeg(std::atan2(shoulders.z - p.pelvis.z, shoulders.y - p.pelvis.y));
    p.pelvisRot.pitch = p.chestRot.pitch = pitch;
    p.headRot.pitch = pitch - 35;
  }
  // knee(side, 1): the knee driven forward under the chest (hip about 100), the foot off the
  // floor behind it; knee(side, 0.5): on the way, the thigh halfway and the foot skimming back,
  // so the knee never dips to the floor.
  auto knee = [&](int side, float amount) {
    Body b = p;
    // The hips rise a little more as the thigh swings under them.
    b.pelvis.y += amount >= 1.0f ? 0.0f : 0.03f;
    Vec3 hip = hipOf(b, side);
    Vec3 ankle = amount >= 1.0f ? hip + Vec3{0, -0.26f, 0.08f} : hip + Vec3{0, -0.25f, -0.35f};
    b.leg[side] = kicking(ankle, amount >= 1.0f ? 40.0f : 15.0f,
                          amount >= 1.0f ? Vec3{0, -0.2f, 1} : Vec3{0, -1, 0.6f});
    return b;
  };
  return loop(
      "MOUNTAIN_CLIMBERS", 2,
      {k(0.0f, p), k(0.125f, knee(L, 0.5f)), k(0.25f, knee(L, 1)), k(0.375f, knee(L, 0.5f)),
       k(0.5f, p), k(0.625f, knee(R, 0.5f)), k(0.75f, knee(R, 1)), k(0.875f, knee(R, 0.5f))});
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

// The legs on their way back to a plank: the hips still high, the feet already behind, so that
// the knees never sweep through the floor.
Body kickingBack() {
  Body b = plank(0.62f, false);
  b.pelvis.y += 0.16f;
  b.pelvis.z += 0.08f;
  b.pelvisRot.pitch -= 14;
  return b;
}

ClipPlan burpees() {
  Body stand = standing(0.15f, 10);
  Body squat = crouch(0.15f, true);
  Body plankUp = plank(0.62f, false);
  Body plankDown = plank(0.17f, false);
  // Jumping the feet in: the hips up and the knees tucked under the body, never through the
  // floor.
  Body tuck = lerp(plankUp, squat, 0.5f);
  tuck.pelvis.y += 0.12f;
  for (auto& l : tuck.leg) {
    l.knee = {0, 0.2f, 1};
    l.ball.y = 0.05f;
  }
  Body takeOff = stand;
  for (auto& l : takeOff.leg) l.foot.pitch = 35;  // up on the toes
  takeOff.pelvis.y += 0.02f;
  armsUp(takeOff);
  Body jump = stand;
  jump.pelvis.y += 0.12f;
  for (auto& l : jump.leg) {
    l.ball.y = 0.1f;
    l.foot.pitch = 30;
    l.toeFollow = 1;
  }
  armsUp(jump);
  Body touch = takeOff;  // toes down first, then the heels
  Body land = crouch(0.15f, false);
  // 8 beats: squat (1), plank (2), push-up (3-4), feet in (5), jump (6), land (7), stand (8).
  return loop("BURPEES", 8,
              {k(0.0f, stand), k(0.125f, squat), k(0.19f, kickingBack()), k(0.25f, plankUp),
               k(0.375f, plankDown), k(0.5f, plankUp), k(0.56f, tuck), k(0.625f, squat),
               k(0.71f, takeOff), k(0.75f, jump), k(0.79f, touch), k(0.875f, land)});
}

ClipPlan sprawls() {
  Body g = guard();
  // Hands down while the legs shoot back and the hips drop (1); chest up (2); feet in (3);
  // guard (4).
  Body reach = crouch(0.15f, true);  // the hands go down in front as the hips sink
  reach.pelvis.y += 0.12f;
  for (auto& l : reach.leg) l.foot.pitch = 25;
  Body drop = g;  // on the way: the hands forward and down, in front of the body
  drop.pelvis.y -= 0.12f;
  drop.chestRot.pitch += 25;
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    drop.arm[s].fist = {0.18f * x, 0.85f, 0.45f};
    drop.arm[s].elbow = {0.3f * x, -1, -0.3f};
    drop.arm[s].open = 0.7f;
  }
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
              {k(0.0f, g), k(0.07f, drop), k(0.115f, reach), k(0.225f, kickingBack()),
               k(0.28f, sprawl), k(0.5f, chestUp), k(0.63f, hop), k(0.75f, in)});
}

ClipPlan squatJumps() {
  // 2 beats down, the jump (beat 3) short and quick, a soft landing (4), up again.
  Body top = standing(0.17f, 10);
  Body down = top;
  down.pelvis = {0, 0.58f, -0.18f};
  down.pelvisRot.pitch = 28;
  down.chestRot.pitch = 32;
  for (auto& l : down.leg) l.knee = l.knee + Vec3{0, 0.1f, 0.5f};
  // The arms swing back low as the hips sink, then forward and up through the jump.
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    Vec3 sh = shoulderOf(down, s);
    down.arm[s].fist = sh + Vec3{0.1f * x, -0.55f, -0.12f};
    down.arm[s].elbow = {0.2f * x, 0, 1};
    down.arm[s].palm = {-x, 0, 0};
  }
  Body takeOff = top;
  for (auto& l : takeOff.leg) l.foot.pitch = 35;
  takeOff.pelvis.y += 0.03f;
  armsForward(takeOff, 1.45f, 0.5f);
  for (int s = 0; s < 2; ++s) takeOff.arm[s].elbow = {s == L ? 1.0f : -1.0f, 0, -0.3f};
  Body air = top;
  air.pelvis.y += 0.15f;  // 15 cm jump
  for (auto& l : air.leg) {
    l.ball.y = 0.13f;
    l.foot.pitch = 35;
    l.toeFollow = 1;
  }
  armsUp(air);
  Body touch = takeOff;
  Body land = lerp(top, down, 0.5f);
  return loop("SQUAT_JUMPS", 4,
              {k(0.0f, top), k(0.45f, down), k(0.55f, takeOff), k(0.6f, air), k(0.66f, touch),
               k(0.8f, land)});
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
  // Loose, in the air, one movement per beat with its peak on the beat: guard, jab, cross, hook,
  // slip right, cross, roll left, hook, at 80% of the full movement, flowing from one into the
  // next through a bouncing guard on the half beats. The seam is the guard beat.
  const char* moves[] = {"GUARD",      "JAB",   "CROSS",     "HOOK_LEFT",
                         "SLIP_RIGHT", "CROSS", "ROLL_LEFT", "HOOK_LEFT"};
  const float beat = 1.0f / 8.0f;
  Body g = guard();
  Body bounce = g;
  bounce.pelvis.y -= 0.015f;
  ClipPlan s = loop("SHADOW_BOXING", 8, {});
  for (int i = 0; i < 8; ++i) {
    const float t = static_cast<float>(i) * beat;
    if (std::string(moves[i]) == "GUARD") {
      s.keys.push_back(k(t, g));
    } else {
      ClipPlan m = planOf(moves[i]);
      // A quarter beat before the peak, the peak, a quarter beat after: the movement's own way
      // in and out, squeezed into its beat.
      auto at = [&](float clipT) {
        Body b = lerp(g, bodyAt(m, clipT), 0.8f);
        keepReach(b);
        return b;
      };
      float h = m.hit;
      s.keys.push_back(k(t - 0.25f * beat, at(h * 0.55f)));
      s.keys.push_back(k(t, at(h), Interp::out));
      s.keys.push_back(k(t + 0.25f * beat, at(h + 0.16f)));
    }
    s.keys.push_back(k(t + 0.5f * beat, bounce));
  }
  std::sort(s.keys.begin(), s.keys.end(), [](const Key& a, const Key& b) { return a.t < b.t; });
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
    l.ball.y = 0.055f;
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
