// Punches: lead and rear, head and body, step jabs and the overhand. No wind-up: the fist
// accelerates straight into the hit (ease in), stops there, and returns on the same line.
#include <algorithm>
#include <cmath>

#include "tools/clipgen/body.h"
#include "tools/clipgen/tables.h"

namespace clipgen {

namespace {

const Vec3 kPalmDown{0, -1, 0};
const float kGlove = coach::kGloveRadius;

// Chin and body heights of the glove centre on the bag.
constexpr float kChinY = 1.50f, kBodyY = 1.10f;

// The hit pose's lower half of a level change: knees bend, the pelvis `drop` lower, the trunk
// forward; the head stays up (eyes on the target).
void levelChange(Body& b, float drop, float lean) {
  b.pelvis.y -= drop;
  b.pelvisRot.pitch += lean * 0.4f;
  b.chestRot.pitch += lean;
  b.headRot.pitch -= lean * 0.6f;
}

// The guard hand of the side that does not punch, wherever the head went.
void otherHandHome(Body& b, int punching) {
  if (punching == L)
    rearOnChin(b);
  else
    leadAtCheek(b);
}

// The weight moved forward (or back) by `shift` metres for a strike to land: the pelvis and
// everything above it, the feet where they stand.
Body leanIn(const Body& b, float shift) {
  Body r = b;
  r.pelvis.z += shift;
  return r;
}

// A straight punch landing on the bag's front at height y, `deg` round from its front: the
// weight goes in or stays back just as far as lands it with the elbow 6 degrees short of
// straight (full extension, not locked).
Body straightAtBag(const char* what, const Body& h, int side, float y, float deg, float d) {
  const Vec3 target = bagPoint(deg, y, d, kGlove);
  auto at = [&](float shift) {
    Body b = leanIn(h, shift);
    b.arm[side].fist = target;
    otherHandHome(b, side);
    return b;
  };
  float shift =
      solveFor(what, -0.25f, 0.16f, [&](float s) { return elbowBend(at(s), side) - 6.0f; });
  return at(shift);
}

// ---- straight punches ----

Body jabHit(bool body, float d) {
  Body h = guard();
  h.pelvisRot.yaw -= 12;
  h.chestRot.yaw -= 15;
  h.chestRot.pitch += 2;
  shiftWeight(h, 0.55f);
  h.leg[R].foot.pitch += 6;  // rear heel up
  if (body) {
    levelChange(h, 0.15f, 15);
    h.chestRot.roll -= 6;  // toward the punching side
    h.pelvis.x += 0.04f;   // head left of centre
    h.leg[L].knee = forwardOf(-8) + Vec3{0, 0.3f, 0};
  }
  h.arm[L].elbow = {0.6f, -0.3f, -1};
  h.arm[L].palm = kPalmDown;
  h.arm[L].shrug = 12;
  h.arm[L].reach = 10;
  return straightAtBag(body ? "JAB_BODY" : "JAB", h, L, body ? kBodyY : kChinY, 3, d);
}

Body crossHit(bool body, float d) {
  Body h = guard();
  h.pelvisRot.yaw += 45;
  h.chestRot.yaw += 60;
  h.chestRot.pitch += 6;
  shiftWeight(h, 0.63f);
  pivotFoot(h, R, 5, 30);  // heel out 50 degrees, on the ball
  h.leg[R].knee = {0.6f, 0.1f, 1};
  if (body) {
    levelChange(h, 0.15f, 15);
    h.chestRot.roll += 6;
    h.pelvis.x += 0.03f;  // head outside the lead knee
  }
  h.arm[R].elbow = {-0.6f, -0.3f, -1};
  h.arm[R].palm = kPalmDown;
  h.arm[R].shrug = 12;
  h.arm[R].reach = 12;
  return straightAtBag(body ? "CROSS_BODY" : "CROSS", h, R, body ? kBodyY : kChinY, -2, d);
}

// The fist's path into a straight punch: the same accelerating line, the palm turning over only
// in the last 20%.
ClipPlan straight(std::string name, float hit, const Body& h, int side, float home) {
  Body g = guard();
  Body turning = lerp(g, h, 0.64f);  // (0.8 of the time)^2 along the eased path
  turning.arm[side].palm = g.arm[side].palm;
  Body back = lerp(g, h, 0.3f);
  back.arm[side].fist = lerp(h.arm[side].fist, g.arm[side].fist, 0.8f);
  back.arm[side].palm = g.arm[side].palm;
  return single(std::move(name), hit,
                {{0.0f, g, Interp::in},
                 {hit * 0.8f, turning, Interp::linear},
                 {hit, h, Interp::inOut},
                 {hit + 0.2f, back, Interp::smooth}},
                home);
}

// ---- hooks ----

Body hookHit(int side, bool body, float d) {
  Body h = guard();
  float s = side == L ? 1.0f : -1.0f;  // lead hooks turn right, rear hooks left
  if (side == L) {
    // Turned as far as keeps the fist in front of the face when it lands on the bag's side.
    h.pelvisRot.yaw -= 25;
    h.chestRot.yaw -= 32;
    shiftWeight(h, 0.42f);
    pivotFoot(h, L, -55, 22);
    h.leg[L].knee = forwardOf(-55) + Vec3{0, 0.1f, 0};
  } else {
    h.pelvisRot.yaw += 50;
    h.chestRot.yaw += 60;
    shiftWeight(h, 0.65f);
    pivotFoot(h, R, 15, 30);
    h.leg[R].knee = forwardOf(25) + Vec3{0, 0.1f, 0};
  }
  if (body) {
    levelChange(h, 0.15f, 12);
    h.chestRot.roll -= 10 * s;  // dip to the punching side
  }
  otherHandHome(h, side);
  // Head hooks: the elbow level with the fist at shoulder height, the forearm parallel to the
  // floor; body hooks: the elbow at rib height, the forearm 30 degrees up into the liver (or
  // the rear side's ribs). The fist lands on the bag's side, as far round as leaves the elbow
  // bent 90 degrees.
  const float y = body ? kBodyY + 0.02f : shoulderOf(h, side).y - 0.01f;
  auto at = [&](float deg) {
    Body b = h;
    ArmSpec& a = b.arm[side];
    a.fist = bagPoint(deg * s, y, d, kGlove);
    // The elbow out to the punching side, level with the fist (body hooks: below it).
    a.elbow = Vec3{s, body ? -1.3f : 0.12f, 0.25f};
    a.palm = body ? Vec3{0, 0.5f, 0} + chestAxis(b, {0, 0, -1}) : kPalmDown;
    a.shrug = body ? 4 : 10;
    return b;
  };
  float deg = solveFor(body ? "hook body" : "hook", 0, 85,
                       [&](float a) { return elbowBend(at(a), side) - 90.0f; });
  return at(deg);
}

ClipPlan hook(std::string name, float hit, int side, bool body) {
  const float d = bagDistanceOf(name);
  Body g = guard();
  Body h = hookHit(side, body, d);
  // Halfway the elbow is already up and the hips turning: the fist travels an arc round the
  // bag's side, not a line through it.
  Body mid = lerp(g, h, 0.5f);
  float s = side == L ? 1.0f : -1.0f;
  Vec3 out = chestAxis(mid, {s, 0, 0});
  Vec3 travel = h.arm[side].fist - g.arm[side].fist;
  mid.arm[side].fist = g.arm[side].fist + Vec3{travel.x * 0.1f, travel.y * 0.6f, travel.z * 0.2f} +
                       out * (side == L ? 0.14f : 0.07f);
  mid.arm[side].elbow = h.arm[side].elbow;
  Body back = lerp(g, h, 0.35f);
  back.arm[side].fist = lerp(h.arm[side].fist, g.arm[side].fist, 0.7f) + out * 0.04f;
  return single(std::move(name), hit,
                {{0.0f, g, Interp::in},
                 {hit * 0.62f, mid, Interp::linear},
                 {hit, h, Interp::inOut},
                 {hit + 0.2f, back, Interp::smooth}},
                body ? 0.8f : 0.75f);
}

// ---- uppercuts ----

struct Shot {
  Body hit;
  Body load;
};

Shot uppercut(int side, bool body, float d) {
  Body g = guard();
  float s = side == L ? 1.0f : -1.0f;
  Shot r;
  // Load: knees bend, the punching shoulder dips 8 cm, the fist drops to chest height (never to
  // the waist); for the body shot the whole level change comes here.
  Body& load = r.load;
  load = g;
  if (body) {
    levelChange(load, 0.16f, 12);
  } else {
    load.pelvis.y -= 0.05f;
  }
  load.chestRot.roll -= 10 * s;
  load.chestRot.yaw -= 8 * s;
  load.pelvisRot.yaw -= 5 * s;
  otherHandHome(load, side);
  {
    Vec3 sh = shoulderOf(load, side);
    load.arm[side].fist = sh + Vec3{-0.05f * s, -0.22f, 0.2f};
    load.arm[side].elbow = {0.1f * s, -1, -0.3f};
    load.arm[side].palm = chestAxis(load, {0, 0, -1});
  }

  Body& h = r.hit;
  h = g;
  if (side == L) {
    h.pelvisRot.yaw -= 30;
    h.chestRot.yaw -= 25;
    shiftWeight(h, 0.5f);
    pivotFoot(h, L, -35, 14);
  } else {
    h.pelvisRot.yaw += 45;
    h.chestRot.yaw += 45;
    shiftWeight(h, 0.6f);
    pivotFoot(h, R, 0, 30);  // rear heel lifts and pivots
    h.leg[R].knee = {0.5f, 0.1f, 1};
  }
  if (body) {
    levelChange(h, 0.14f, 12);
    h.chestRot.roll -= 5 * s;
  } else {
    h.pelvis.y += 0.005f;  // the legs drive up
  }
  // The fist rises on the centre line to chin height (or into the solar plexus), the elbow 90
  // degrees under it, the palm toward the coach; the weight goes in as far as lands it there.
  const Vec3 target = bagPoint(0, body ? 1.12f : 1.44f, d, kGlove);
  auto at = [&](float shift) {
    Body b = leanIn(h, shift);
    otherHandHome(b, side);
    ArmSpec& a = b.arm[side];
    a.fist = target;
    a.elbow = Vec3{0.05f * s, -1, 0} + chestAxis(b, {0, 0, -0.25f});
    a.palm = chestAxis(b, {0, 0, -1});
    a.shrug = 6;
    return b;
  };
  float shift = solveFor(body ? "uppercut body" : "uppercut", -0.15f, 0.2f,
                         [&](float sh) { return elbowBend(at(sh), side) - 90.0f; });
  h = at(shift);
  return r;
}

ClipPlan uppercutClip(std::string name, float hit, float loadAt, int side, bool body) {
  Shot s = uppercut(side, body, bagDistanceOf(name));
  Body g = guard();
  Body back = lerp(g, s.hit, 0.35f);
  back.arm[side].fist = lerp(s.hit.arm[side].fist, g.arm[side].fist, 0.75f);
  return single(std::move(name), hit,
                {{0.0f, g, Interp::smooth},
                 {loadAt, s.load, Interp::in},
                 {hit, s.hit, Interp::inOut},
                 {hit + 0.2f, back, Interp::smooth}},
                body ? 0.8f : 0.75f);
}

// ---- step jabs and the overhand ----

ClipPlan stepInJab() {
  const float hit = 0.40f, dz = 0.35f, d = bagDistanceOf("STEP_IN_JAB");
  Body g = guard();
  // The lead foot steps as the jab extends and both land together, the body carried half the
  // step on; the rear foot drags in.
  const float carried = dz * 0.45f;
  Body h = shifted(jabHit(false, d - carried), {0, 0, carried});
  h.leg[L] = shifted(g, {0, 0, dz}).leg[L];
  h.leg[R] = g.leg[R];
  h.leg[R].foot.pitch += 20;
  Body lift = lerp(g, h, 0.5f);
  lift.leg[L].ball.y = 0.02f;
  lift.leg[L].foot.pitch = 0;
  Body drag = shifted(g, {0, 0, dz});
  drag.leg[R] = lerp(h, drag, 0.6f).leg[R];
  drag.leg[R].ball.y = 0.015f;
  Body home = shifted(g, {0, 0, dz});
  ClipPlan s = single("STEP_IN_JAB", hit,
                      {{0.0f, g, Interp::in},
                       {0.22f, lift, Interp::linear},
                       {hit, h, Interp::inOut},
                       {0.55f, drag, Interp::smooth},
                       {0.68f, home, Interp::smooth}},
                      0.75f);
  for (auto& k : s.keys)
    if (k.t > 0.7f) k.body = home;
  s.root = {{0.0f, {}}, {0.1f, {}}, {0.68f, {0, 0, dz}}, {1.0f, {0, 0, dz}}};
  return s;
}

ClipPlan stepBackJab() {
  const float hit = 0.35f, dz = -0.35f, d = bagDistanceOf("STEP_BACK_JAB");
  Body g = guard();
  // The rear foot steps back as the jab lands; the body has gone back only 0.1 m then.
  const float back = 0.1f;
  Body h = shifted(jabHit(false, d + back), {0, 0, -back});
  h.leg[L] = g.leg[L];
  h.leg[L].foot.pitch += 12;
  h.leg[R] = shifted(g, {0, 0, dz}).leg[R];
  Body lift = lerp(g, h, 0.5f);
  lift.leg[R].ball.y = 0.02f;
  Body follow = shifted(g, {0, 0, dz});
  Body mid = lerp(h, follow, 0.6f);
  mid.leg[L].ball.y = 0.015f;
  Body home = shifted(g, {0, 0, dz});
  ClipPlan s = single("STEP_BACK_JAB", hit,
                      {{0.0f, g, Interp::in},
                       {0.2f, lift, Interp::linear},
                       {hit, h, Interp::inOut},
                       {0.52f, mid, Interp::smooth},
                       {0.65f, home, Interp::smooth}},
                      0.75f);
  for (auto& k : s.keys)
    if (k.t > 0.7f) k.body = home;
  s.root = {
      {0.0f, {}}, {0.1f, {}}, {0.35f, {0, 0, -back}}, {0.65f, {0, 0, dz}}, {1.0f, {0, 0, dz}}};
  return s;
}

ClipPlan overhand() {
  const float hit = 0.45f, d = bagDistanceOf("OVERHAND_RIGHT");
  Body g = guard();
  Body h = g;
  h.pelvisRot.yaw += 60;
  h.chestRot.yaw += 55;
  h.chestRot.pitch += 20;
  h.chestRot.roll -= 15;  // trunk 15 degrees to the left
  h.pelvisRot.pitch += 6;
  shiftWeight(h, 0.65f);
  pivotFoot(h, R, 10, 32);
  h.leg[R].knee = {0.6f, 0.1f, 1};
  // At head height, coming down 20 degrees, elbow above the fist, palm out; the weight in as
  // far as lands it with the arm a little bent.
  const Vec3 target = bagPoint(-4, 1.46f, d, kGlove);
  auto at = [&](float shift) {
    Body b = leanIn(h, shift);
    b.arm[R].fist = target;
    b.arm[R].elbow = {-0.5f, 1.0f, -0.3f};
    b.arm[R].palm = {0.4f, -0.6f, 0.3f};
    b.arm[R].shrug = 18;
    b.arm[R].reach = 10;
    leadAtCheek(b);
    return b;
  };
  h = at(solveFor("OVERHAND_RIGHT", -0.12f, 0.16f,
                  [&](float s) { return elbowBend(at(s), R) - 25.0f; }));
  // Up and over: the fist rises above the head on the way.
  Body over = lerp(g, h, 0.5f);
  over.arm[R].fist = lerp(g.arm[R].fist, h.arm[R].fist, 0.4f) + Vec3{-0.05f, 0.2f, 0};
  over.arm[R].elbow = {-1, 0.8f, -0.3f};
  Body back = lerp(g, h, 0.35f);
  back.arm[R].fist = lerp(h.arm[R].fist, g.arm[R].fist, 0.75f);
  return single("OVERHAND_RIGHT", hit,
                {{0.0f, g, Interp::in},
                 {0.27f, over, Interp::linear},
                 {hit, h, Interp::inOut},
                 {0.62f, back, Interp::smooth}},
                0.8f);
}

}  // namespace

void addPunches(std::vector<ClipPlan>& out) {
  out.push_back(straight("JAB", 0.35f, jabHit(false, bagDistanceOf("JAB")), L, 0.75f));
  out.push_back(straight("CROSS", 0.38f, crossHit(false, bagDistanceOf("CROSS")), R, 0.75f));
  out.push_back(hook("HOOK_LEFT", 0.40f, L, false));
  out.push_back(hook("HOOK_RIGHT", 0.42f, R, false));
  out.push_back(uppercutClip("UPPERCUT_LEFT", 0.42f, 0.18f, L, false));
  out.push_back(uppercutClip("UPPERCUT_RIGHT", 0.44f, 0.20f, R, false));
  out.push_back(straight("JAB_BODY", 0.38f, jabHit(true, bagDistanceOf("JAB_BODY")), L, 0.8f));
  out.push_back(
      straight("CROSS_BODY", 0.40f, crossHit(true, bagDistanceOf("CROSS_BODY")), R, 0.8f));
  out.push_back(hook("HOOK_LEFT_BODY", 0.42f, L, true));
  out.push_back(hook("HOOK_RIGHT_BODY", 0.44f, R, true));
  out.push_back(uppercutClip("UPPERCUT_LEFT_BODY", 0.44f, 0.2f, L, true));
  out.push_back(uppercutClip("UPPERCUT_RIGHT_BODY", 0.46f, 0.22f, R, true));
  out.push_back(stepInJab());
  out.push_back(stepBackJab());
  out.push_back(overhand());
}

}  // namespace clipgen
