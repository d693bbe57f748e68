// Moves: the guard, the walk, steps, stance switches, pivots and shuffles.
#include "tools/clipgen/body.h"
#include "tools/clipgen/tables.h"

namespace clipgen {

namespace {

// The guard's bounce: down on the knees with the heels lowered, hands following 1.5 cm.
Body bounceDown() {
  Body b = guard();
  b.pelvis.y -= 0.025f;
  for (auto& a : b.arm) a.fist.y -= 0.015f;
  for (auto& l : b.leg) l.foot.pitch -= 3;
  return b;
}

ClipPlan guardClip() {
  Body up = guard();
  return loop("GUARD", 2, {{0.0f, up}, {0.25f, bounceDown()}, {0.5f, up}, {0.75f, bounceDown()}});
}

// A relaxed walk in place: square-ish stance, gloves at the waist, four steps in four beats.
ClipPlan boxingWalk() {
  Body base;
  base.pelvis = {0, 0.965f, 0};
  base.pelvisRot = {-15, 2, 0};
  base.chestRot = {-10, 4, 0};
  base.headRot = {0, 6, 0};
  base.leg[L] = planted({0.11f, 0, 0.06f}, 5, 0);
  base.leg[R] = planted({-0.11f, 0, -0.06f}, -15, 0);
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    base.arm[s].fist = {0.2f * x, 1.0f, 0.16f};
    base.arm[s].elbow = {0.4f * x, -0.5f, -1};
    base.arm[s].palm = {-x, 0, 0};
  }
  auto step = [&](int side, float shoulder) {
    Body b = base;
    b.leg[side].ball.y = 0.065f;
    b.leg[side].foot.pitch = 12;
    b.leg[side].toeFollow = 1;
    b.leg[side].knee = forwardOf(b.leg[side].foot.yaw) + Vec3{0, 0.4f, 0};
    b.pelvis.x += side == L ? -0.015f : 0.015f;  // weight over the standing foot
    b.pelvis.y -= 0.01f;
    b.arm[L].shrug = shoulder;
    b.arm[R].shrug = shoulder;
    return b;
  };
  // One shoulder roll over the four steps: up, back, down, forward.
  Body up = base;
  up.arm[L].shrug = up.arm[R].shrug = 12;
  return loop("BOXING_WALK", 4,
              {{0.0f, base},
               {0.125f, step(L, 8)},
               {0.25f, up},
               {0.375f, step(R, 10)},
               {0.5f, base},
               {0.625f, step(L, 4)},
               {0.75f, base},
               {0.875f, step(R, 2)}});
}

// A step: one foot glides (feet no more than 3 cm up), the other follows; the root moves
// under the pelvis and the guard is kept all along. `move` is the whole step on the floor.
ClipPlan stepClip(std::string name, Vec3 move, int first) {
  Body g = guard();
  int second = 1 - first;
  const float firstLands = 0.40f, secondLands = 0.65f;
  Body home = shifted(g, move);
  // First foot in the air halfway, its heel pushed from the other.
  Body a = shifted(g, move * 0.25f);
  a.leg[first] = g.leg[first];
  a.leg[first].ball = g.leg[first].ball + move * 0.5f + Vec3{0, 0.025f, 0};
  a.leg[first].foot.pitch = 2;
  a.leg[second] = g.leg[second];
  a.leg[second].foot.pitch += 10;
  a.pelvis.y -= 0.015f;
  // First foot down: stance longer or wider, pelvis halfway.
  Body b = shifted(g, move * 0.5f);
  b.leg[first] = shifted(g, move).leg[first];
  b.leg[second] = g.leg[second];
  b.leg[second].foot.pitch += 16;  // up on the ball of the trailing foot
  b.pelvis.y -= 0.035f;            // the long stance for a moment: lower, not stretched
  // Second foot in the air.
  Body c = shifted(g, move * 0.8f);
  c.leg[first] = home.leg[first];
  c.leg[second] = g.leg[second];
  c.leg[second].ball = g.leg[second].ball + move * 0.6f + Vec3{0, 0.02f, 0};
  c.pelvis.y -= 0.015f;
  for (Body* x : {&a, &b, &c}) {
    rearOnChin(*x);
    leadGuard(*x);
  }
  ClipPlan s = single(std::move(name), firstLands,
                      {{0.2f, a, Interp::smooth},
                       {firstLands, b, Interp::smooth},
                       {0.53f, c, Interp::smooth},
                       {secondLands, home, Interp::smooth},
                       {0.8f, home, Interp::smooth}},
                      0.8f);
  for (auto& k : s.keys)
    if (k.t >= 0.8f) k.body = home;
  s.root = {{0.0f, {}}, {0.08f, {}}, {0.7f, move}, {1.0f, move}};
  return s;
}

// Stance switches end in the exact mirror of the guard.
ClipPlan switchStances() {
  Body g = guard();
  Body m = mirrorBody(g);
  Body air = lerp(g, m, 0.5f);
  air.pelvis.y += 0.03f;
  air.pelvisRot.yaw = 0;
  air.chestRot.yaw = 0;
  for (auto& l : air.leg) {
    l.ball.y = 0.04f;
    l.foot.pitch = 10;
    l.toeFollow = 1;
  }
  // Hands swap roles in front of the face.
  air.arm[L].fist = lerp(g.arm[L].fist, m.arm[L].fist, 0.5f) + Vec3{0.03f, 0, 0};
  air.arm[R].fist = lerp(g.arm[R].fist, m.arm[R].fist, 0.5f) + Vec3{-0.03f, 0, 0};
  Body crouch = g;
  crouch.pelvis.y -= 0.03f;
  Body land = m;
  land.pelvis.y -= 0.025f;
  ClipPlan s = single("SWITCH_STANCES", 0.5f,
                      {{0.12f, crouch, Interp::smooth},
                       {0.32f, air, Interp::smooth},
                       {0.5f, m, Interp::smooth},
                       {0.6f, land, Interp::smooth},
                       {0.75f, m, Interp::smooth}},
                      0.75f);
  for (auto& k : s.keys)
    if (k.t >= 0.75f) k.body = m;
  return s;
}

ClipPlan switchStancesBack() {
  Body g = guard();
  Body m = mirrorBody(g);
  // The lead foot draws back to the rear spot of the mirrored stance (0.3); then the rear foot
  // slides forward (0.5). No hop.
  Body drawn = lerp(g, m, 0.4f);
  drawn.leg[L] = m.leg[L];
  drawn.leg[R] = g.leg[R];
  drawn.pelvis = lerp(g.pelvis, m.pelvis, 0.3f) + Vec3{0, 0, -0.08f};
  Body drawing = lerp(g, drawn, 0.5f);
  drawing.leg[L].ball.y = 0.02f;
  Body sliding = lerp(drawn, m, 0.5f);
  sliding.leg[R].ball.y = 0.015f;
  ClipPlan s = single("SWITCH_STANCES_BACK", 0.5f,
                      {{0.15f, drawing, Interp::smooth},
                       {0.3f, drawn, Interp::smooth},
                       {0.4f, sliding, Interp::smooth},
                       {0.5f, m, Interp::smooth},
                       {0.75f, m, Interp::smooth}},
                      0.75f);
  for (auto& k : s.keys)
    if (k.t >= 0.75f) k.body = m;
  return s;
}

// A pivot on the lead ball: the body turns, the rear foot sweeping an arc; back by 0.85.
ClipPlan pivot(std::string name, float deg) {
  Body g = guard();
  Vec3 ball = g.leg[L].ball;
  auto turned = [&](float d, float lift) {
    Body b = rotatedAbout(g, ball, d);
    b.leg[L].ball = ball;  // the pivot foot stays on its ball, heel up
    b.leg[L].foot.pitch = 12;
    b.leg[R].ball.y += lift;
    return b;
  };
  return single(std::move(name), 0.45f,
                {{0.22f, turned(deg * 0.5f, 0.02f), Interp::smooth},
                 {0.45f, turned(deg, 0.0f), Interp::smooth},
                 {0.65f, turned(deg * 0.5f, 0.02f), Interp::smooth},
                 {0.85f, g, Interp::smooth}},
                0.85f);
}

ClipPlan shuffleInOut() {
  Body g = guard();
  const Vec3 in{0, 0, 0.15f};
  Body leadIn = g;
  leadIn.leg[L] = shifted(g, in).leg[L];
  leadIn.pelvis += in * 0.5f;
  Body allIn = shifted(g, in);
  allIn.leg[R].foot.pitch += 4;
  Body rearOut = allIn;
  rearOut.leg[R] = g.leg[R];
  rearOut.pelvis -= in * 0.5f;
  for (Body* b : {&leadIn, &allIn, &rearOut}) {
    rearOnChin(*b);
    leadGuard(*b);
  }
  return single("SHUFFLE_IN_OUT", 0.30f,
                {{0.18f, leadIn, Interp::smooth},
                 {0.30f, allIn, Interp::smooth},
                 {0.5f, rearOut, Interp::smooth},
                 {0.7f, g, Interp::smooth}},
                0.7f);
}

ClipPlan aliShuffle() {
  Body g = guard();
  // Scissors on the balls: the lead foot back, the rear forward, 0.2 m at most, twice.
  Body sc = g;
  sc.leg[L].ball.z -= 0.18f;
  sc.leg[R].ball.z += 0.18f;
  for (auto& l : sc.leg) l.foot.pitch = 14;
  sc.pelvis.y += 0.01f;
  Body air = lerp(g, sc, 0.5f);
  air.pelvis.y += 0.02f;
  for (auto& l : air.leg) l.ball.y = 0.025f;
  for (Body* b : {&sc, &air}) {
    rearOnChin(*b);
    leadGuard(*b);
  }
  return single("ALI_SHUFFLE", 0.5f,
                {{0.12f, air, Interp::smooth},
                 {0.24f, sc, Interp::smooth},
                 {0.37f, air, Interp::smooth},
                 {0.5f, g, Interp::smooth},
                 {0.62f, air, Interp::smooth},
                 {0.72f, sc, Interp::smooth},
                 {0.85f, g, Interp::smooth}},
                0.85f);
}

}  // namespace

void addMoves(std::vector<ClipPlan>& out) {
  out.push_back(guardClip());
  out.push_back(boxingWalk());
  out.push_back(stepClip("STEP_FRONT", {0, 0, 0.35f}, L));
  out.push_back(stepClip("STEP_BACK", {0, 0, -0.35f}, R));
  out.push_back(stepClip("STEP_LEFT", {0.30f, 0, 0}, L));
  out.push_back(stepClip("STEP_RIGHT", {-0.30f, 0, 0}, R));
  out.push_back(switchStances());
  out.push_back(switchStancesBack());
  out.push_back(pivot("PIVOT_LEFT", 45));
  out.push_back(pivot("PIVOT_RIGHT", -45));
  out.push_back(shuffleInOut());
  out.push_back(aliShuffle());
}

}  // namespace clipgen
