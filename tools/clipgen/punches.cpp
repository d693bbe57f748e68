// Punches: lead and rear, head and body, step jabs and the overhand. No wind-up: the fist
// accelerates straight into the hit (ease in), stops there, and returns on the same line.
#include <algorithm>
#include <cmath>

#include "tools/clipgen/body.h"
#include "tools/clipgen/tables.h"

namespace clipgen {

namespace {

const Vec3 kPalmDown{0, -1, 0};
const Vec3 kUp{0, 1, 0};

// Where straight punches aim: the bag's centre line at chin height.
Vec3 chinTarget() {
  return {-0.03f, 1.52f, kBagZ};
}
Vec3 bodyTarget() {
  return {-0.03f, 1.08f, kBagZ};
}

// The hit pose's lower half of a level change: knees bend, pelvis ~14 cm lower, the trunk
// forward; the head stays up (eyes on the target).
void levelChange(Body& b, float drop, float lean) {
  b.pelvis.y -= drop;
  b.pelvisRot.pitch += lean * 0.4f;
  b.chestRot.pitch += lean;
  b.headRot.pitch -= lean * 0.6f;
}

struct Shot {
  Body hit;
  Body load;  // for uppercuts; unused otherwise
};

// ---- straight punches ----

Body jabHit(bool body) {
  Body h = guard();
  h.pelvisRot.yaw -= 12;
  h.chestRot.yaw -= 15;
  h.chestRot.pitch += 2;
  shiftWeight(h, 0.55f);
  h.leg[R].foot.pitch += 6;  // rear heel up
  if (body) {
    levelChange(h, 0.14f, 15);
    h.chestRot.roll -= 6;  // toward the punching side
    h.pelvis.x += 0.04f;   // head left of centre
    h.leg[L].knee = forwardOf(-8) + Vec3{0, 0.3f, 0};
  }
  h.arm[L].elbow = {0.6f, -0.3f, -1};
  h.arm[L].palm = kPalmDown;
  h.arm[L].shrug = 12;
  h.arm[L].reach = 10;
  h.arm[L].fist = reachToward(h, L, body ? bodyTarget() : chinTarget(), kStraightReach);
  rearOnChin(h);
  return h;
}

Body crossHit(bool body) {
  Body h = guard();
  h.pelvisRot.yaw += 45;
  h.chestRot.yaw += 60;
  h.chestRot.pitch += 6;
  shiftWeight(h, 0.63f);
  pivotFoot(h, R, 5, 30);  // heel out 50 degrees, on the ball
  h.leg[R].knee = {0.6f, 0.1f, 1};
  if (body) {
    levelChange(h, 0.14f, 15);
    h.chestRot.roll += 6;
    h.pelvis.x += 0.03f;  // head outside the lead knee
  }
  h.arm[R].elbow = {-0.6f, -0.3f, -1};
  h.arm[R].palm = kPalmDown;
  h.arm[R].shrug = 12;
  h.arm[R].reach = 12;
  h.arm[R].fist = reachToward(h, R, body ? bodyTarget() : chinTarget(), kStraightReach);
  leadAtCheek(h);
  return h;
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

Body hookHit(int side, bool body) {
  Body h = guard();
  float s = side == L ? 1.0f : -1.0f;  // lead hooks turn right, rear hooks left
  if (side == L) {
    h.pelvisRot.yaw -= 40;
    h.chestRot.yaw -= 30;
    shiftWeight(h, 0.4f);
    pivotFoot(h, L, -55, 22);
    h.leg[L].knee = forwardOf(-55) + Vec3{0, 0.1f, 0};
  } else {
    h.pelvisRot.yaw += 50;
    h.chestRot.yaw += 45;
    shiftWeight(h, 0.65f);
    pivotFoot(h, R, 15, 30);
    h.leg[R].knee = forwardOf(25) + Vec3{0, 0.1f, 0};
  }
  if (body) {
    levelChange(h, 0.14f, 12);
    h.chestRot.roll -= 10 * s;  // dip to the punching side
  }
  Vec3 left = chestAxis(h, {1, 0, 0}) * s;  // out on the punching side
  Vec3 fwd = chestAxis(h, {0, 0, 1});
  Vec3 sh = shoulderOf(h, side);
  ArmSpec& a = h.arm[side];
  if (!body) {
    // Elbow level with the fist at shoulder height, forearm parallel to the floor: 90 degrees.
    a.fist = sh + left * 0.24f + fwd * 0.32f + Vec3{0, 0.01f, 0};
    a.elbow = left + Vec3{0, 0.15f, 0};
  } else {
    // Elbow at rib height, forearm 30 degrees up, into the liver (or the rear side's ribs).
    a.fist = sh + left * 0.18f + fwd * 0.30f + Vec3{0, -0.17f, 0};
    a.elbow = left + Vec3{0, -0.6f, 0};
  }
  a.palm = kPalmDown;
  a.shrug = 10;
  if (side == L)
    rearOnChin(h);
  else
    leadAtCheek(h);
  return h;
}

ClipPlan hook(std::string name, float hit, int side, bool body) {
  Body g = guard();
  Body h = hookHit(side, body);
  // Halfway the elbow is already up and the hips turning: the fist travels an arc, not a line.
  Body mid = lerp(g, h, 0.45f);
  float s = side == L ? 1.0f : -1.0f;
  Vec3 left = chestAxis(mid, {1, 0, 0}) * s;
  Vec3 travel = h.arm[side].fist - g.arm[side].fist;
  travel.z *= 0.5f;  // out and around first, not forward
  mid.arm[side].fist = g.arm[side].fist + travel * 0.35f + left * 0.05f;
  mid.arm[side].elbow = h.arm[side].elbow;
  Body back = lerp(g, h, 0.35f);
  back.arm[side].fist = lerp(h.arm[side].fist, g.arm[side].fist, 0.75f);
  return single(std::move(name), hit,
                {{0.0f, g, Interp::in},
                 {hit * 0.6f, mid, Interp::linear},
                 {hit, h, Interp::inOut},
                 {hit + 0.2f, back, Interp::smooth}},
                body ? 0.8f : 0.75f);
}

// ---- uppercuts ----

Shot uppercut(int side, bool body) {
  Body g = guard();
  float s = side == L ? 1.0f : -1.0f;
  Shot r;
  Body& load = r.load;
  load = g;
  load.pelvis.y -= body ? 0.07f : 0.04f;  // knees about +10 degrees
  load.chestRot.roll -= 10 * s;           // the punching shoulder dips
  load.chestRot.yaw -= 6 * s;
  load.arm[side].fist.y -= 0.06f;
  load.arm[side].fist.z += 0.03f;
  if (side == L)
    rearOnChin(load);
  else
    leadGuard(load);

  Body& h = r.hit;
  h = g;
  if (side == L) {
    h.pelvisRot.yaw -= 25;
    h.chestRot.yaw -= 20;
    shiftWeight(h, 0.5f);
    pivotFoot(h, L, -30, 12);
  } else {
    h.pelvisRot.yaw += 45;
    h.chestRot.yaw += 45;
    shiftWeight(h, 0.6f);
    pivotFoot(h, R, 0, 30);  // rear heel lifts and pivots
    h.leg[R].knee = {0.5f, 0.1f, 1};
  }
  h.pelvis.y += 0.005f;  // legs drive up
  if (body) {
    levelChange(h, 0.16f, 14);
    h.chestRot.roll -= 6 * s;
  }
  // In front of the chest's centre with the elbow about 90 degrees: at chin height, or into the
  // solar plexus for the body shot.
  // The fist rises on the centre line, 0.35 m from the shoulder (elbow near 90 degrees): to chin
  // height, or into the solar plexus for the body shot.
  Vec3 fwd = chestAxis(h, {0, 0, 1});
  Vec3 sh = shoulderOf(h, side);
  ArmSpec& a = h.arm[side];
  float dy = body ? -0.2f : 0.06f, dx = -0.03f - sh.x, reach = 0.35f;
  float dz = std::sqrt(std::max(0.01f, reach * reach - dx * dx - dy * dy));
  a.fist = sh + Vec3{dx, dy, dz};
  a.elbow = {0, -1, 0};
  a.elbow = a.elbow + fwd * -0.2f;
  a.palm = fwd * -1.0f;  // palm toward the coach
  a.shrug = 6;
  if (side == L)
    rearOnChin(h);
  else
    leadAtCheek(h);
  return r;
}

ClipPlan uppercutClip(std::string name, float hit, float loadAt, int side, bool body) {
  Shot s = uppercut(side, body);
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
  const float hit = 0.40f, dz = 0.35f;
  Body g = guard();
  ClipPlan s;
  // The lead foot steps as the jab extends: both land together; the rear foot drags in.
  Body h = jabHit(false);
  h = shifted(h, {0, 0, dz * 0.5f});
  h.leg[L] = shifted(guard(), {0, 0, dz}).leg[L];
  h.leg[R] = g.leg[R];
  h.leg[R].foot.pitch += 20;
  h.pelvis.y -= 0.02f;
  h.arm[L].fist = reachToward(h, L, chinTarget() + Vec3{0, 0, dz}, kStraightReach);
  rearOnChin(h);
  Body lift = lerp(g, h, 0.5f);
  lift.leg[L].ball.y = 0.02f;
  lift.leg[L].foot.pitch = 0;
  Body drag = shifted(g, {0, 0, dz});
  drag.leg[R].ball.y = 0.015f;
  drag.leg[R] = lerp(h, drag, 0.6f).leg[R];
  drag.leg[R].ball.y = 0.015f;
  Body home = shifted(g, {0, 0, dz});
  s = single("STEP_IN_JAB", hit,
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
  const float hit = 0.35f, dz = -0.35f;
  Body g = guard();
  // The rear foot steps back as the jab lands; the body has gone back only 0.1 m by then.
  Body h = jabHit(false);
  h = shifted(h, {0, 0, -0.14f});
  h.leg[L] = g.leg[L];
  h.leg[L].foot.pitch += 12;
  h.pelvis.y -= 0.05f;
  h.leg[R].foot.pitch += 10;
  h.leg[R] = shifted(g, {0, 0, dz}).leg[R];
  h.arm[L].fist = reachToward(h, L, chinTarget(), kStraightReach);
  rearOnChin(h);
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
      {0.0f, {}}, {0.1f, {}}, {0.35f, {0, 0, -0.1f}}, {0.65f, {0, 0, dz}}, {1.0f, {0, 0, dz}}};
  return s;
}

ClipPlan overhand() {
  const float hit = 0.45f;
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
  // At head height, coming down 20 degrees, elbow above the fist, palm out.
  Vec3 target{0.0f, 1.45f, kBagZ};
  h.arm[R].fist = reachToward(h, R, target, 0.56f);
  h.arm[R].elbow = {-0.5f, 1.0f, -0.3f};
  h.arm[R].palm = {0.4f, -0.6f, 0.3f};
  h.arm[R].shrug = 18;
  h.arm[R].reach = 10;
  leadAtCheek(h);
  // Up and over: the fist rises above the head on the way.
  Body over = lerp(g, h, 0.5f);
  over.arm[R].fist = lerp(g.arm[R].fist, h.arm[R].fist, 0.45f) + Vec3{-0.05f, 0.18f, 0};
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
  out.push_back(straight("JAB", 0.35f, jabHit(false), L, 0.75f));
  out.push_back(straight("CROSS", 0.38f, crossHit(false), R, 0.75f));
  out.push_back(hook("HOOK_LEFT", 0.40f, L, false));
  out.push_back(hook("HOOK_RIGHT", 0.42f, R, false));
  out.push_back(uppercutClip("UPPERCUT_LEFT", 0.42f, 0.18f, L, false));
  out.push_back(uppercutClip("UPPERCUT_RIGHT", 0.44f, 0.20f, R, false));
  out.push_back(straight("JAB_BODY", 0.38f, jabHit(true), L, 0.8f));
  out.push_back(straight("CROSS_BODY", 0.40f, crossHit(true), R, 0.8f));
  out.push_back(hook("HOOK_LEFT_BODY", 0.42f, L, true));
  out.push_back(hook("HOOK_RIGHT_BODY", 0.44f, R, true));
  out.push_back(uppercutClip("UPPERCUT_LEFT_BODY", 0.44f, 0.2f, L, true));
  out.push_back(uppercutClip("UPPERCUT_RIGHT_BODY", 0.46f, 0.22f, R, true));
  out.push_back(stepInJab());
  out.push_back(stepBackJab());
  out.push_back(overhand());
}

}  // namespace clipgen
