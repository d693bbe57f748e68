// Kicks: teeps, roundhouses low, mid and high, the side kick, knees and the switch kick.
// Chamber, strike with the leg near straight, re-chamber, foot home by 0.85.
#include <cmath>

#include "tools/clipgen/body.h"
#include "tools/clipgen/tables.h"

namespace clipgen {

namespace {

Vec3 dirTo(Vec3 from, Vec3 to) {
  Vec3 d = to - from;
  return d * (1.0f / length(d));
}

// The body standing on one leg over its foot, the guard hands following the head.
void standOn(Body& b, int standing, float lift) {
  Vec3 c = footCentre(b.leg[standing]);
  b.pelvis.x = c.x * 0.7f + b.pelvis.x * 0.3f;
  b.pelvis.z = c.z * 0.7f + b.pelvis.z * 0.3f;
  b.pelvis.y = guard().pelvis.y + lift;
}

void handsUp(Body& b) {
  rearOnChin(b);
  leadGuard(b);
}

// The kicking-side arm swings down and back past the hip; the other fist guards the face.
void swingArm(Body& b, int kicker) {
  handsUp(b);
  float x = kicker == L ? 1.0f : -1.0f;
  Vec3 back = chestAxis(b, {0.35f * x, 0, -1});
  Vec3 hip = hipOf(b, kicker);
  b.arm[kicker].fist = hip + back * 0.18f + Vec3{0, 0.05f, 0};
  b.arm[kicker].elbow = {0.3f * x, -0.2f, 1};
  b.arm[kicker].palm = {-x, 0, 0};
  keepReach(b);
}

struct KickKeys {
  float chamberAt, hit, rechamberAt;
  Body chamber, strike, rechamber;
};

ClipPlan kickClip(std::string name, KickKeys k) {
  for (Body* b : {&k.chamber, &k.strike, &k.rechamber}) keepReach(*b);
  return single(std::move(name), k.hit,
                {{k.chamberAt, k.chamber, Interp::in},
                 {k.hit, k.strike, Interp::inOut},
                 {k.rechamberAt, k.rechamber, Interp::smooth},
                 {0.85f, guard(), Interp::smooth}},
                0.85f);
}

// ---- teeps ----

ClipPlan teep(std::string name, int side, float hit) {
  int standing = 1 - side;
  Body g = guard();
  float x = side == L ? 1.0f : -1.0f;
  KickKeys k{hit - 0.2f, hit, hit + 0.2f, g, g, g};

  Body& c = k.chamber;
  standOn(c, standing, 0.01f);
  c.pelvisRot.pitch = -4;
  c.chestRot.pitch = 0;
  if (side == R) {  // the rear teep squares the hips
    c.pelvisRot.yaw = -5;
    c.chestRot.yaw = -10;
  }
  Vec3 hip = hipOf(c, side);
  // Hip 90, knee 100, toes up.
  Vec3 knee = hip + Vec3{0.02f * x, -0.03f, 0.44f};
  Vec3 ankle = knee + Vec3{0, -0.41f, -0.07f};
  c.leg[side] = kicking(ankle, -15, {0, 0.3f, 1});
  handsUp(c);

  Body& h = k.strike;
  h = c;
  h.pelvis.z += 0.08f;  // the hip pushes forward
  h.pelvis.y += 0.02f;
  h.pelvisRot.pitch = -12;
  h.chestRot.pitch = -15;  // trunk 15 degrees back
  h.headRot.pitch = 5;
  if (side == R) {
    h.pelvisRot.yaw = 0;  // square to the bag at the hit
    h.chestRot.yaw = -5;
  }
  hip = hipOf(h, side);
  // Knee 10: the ball at belly height (1.0 m), the sole toward the bag.
  Vec3 target{-0.02f, 1.0f, kBagZ};
  h.leg[side] = kicking(hip + dirTo(hip, target) * 0.84f, -10, {0, 1, 0.3f});
  handsUp(h);

  k.rechamber = c;
  return kickClip(std::move(name), k);
}

// ---- roundhouses ----

struct Roundhouse {
  int side;
  float hit;
  float height;     // ankle height at the hit
  float reach;      // hip to ankle (0.853 = knee 15 degrees)
  float hipTurn;    // pelvis yaw change from guard (negative = to the right)
  float hipRoll;    // the kicking hip turned over
  float lean;       // trunk away from the kick
  float standYaw;   // standing foot's toes after the pivot
  Vec3 standShift;  // the standing foot's step (up and out)
};

KickKeys roundhouseKeys(const Roundhouse& r) {
  int side = r.side, standing = 1 - side;
  float x = side == L ? 1.0f : -1.0f;  // kicking side
  Body g = guard();
  KickKeys k{r.hit - 0.22f, r.hit, r.hit + 0.15f, g, g, g};

  // Strike first: the chamber and re-chamber fold the same leg on the way.
  Body& h = k.strike;
  h.leg[standing].ball += r.standShift;
  pivotFoot(h, standing, r.standYaw, 22);
  h.leg[standing].knee = forwardOf(r.standYaw) + Vec3{0, 0.2f, 0};
  standOn(h, standing, 0.02f + (r.height > 1.3f ? 0.03f : 0.0f));
  h.pelvisRot = {g.pelvisRot.yaw + r.hipTurn, 0, r.hipRoll * x};
  h.chestRot = {g.chestRot.yaw + r.hipTurn * 0.75f, -r.lean * 0.35f, r.lean * x};
  h.headRot = {g.headRot.yaw + r.hipTurn * 0.15f, 10, -r.lean * 0.6f * x};
  Vec3 hip = hipOf(h, side);
  // The shin comes across at the target height onto the bag's side.
  Vec3 target{-0.4f * x, r.height, kBagZ - 0.3f};
  Vec3 d = dirTo(hip, target);
  Vec3 across{-x, 0, 0.3f};
  h.leg[side] = kicking(hip + d * r.reach, 45, across + Vec3{0, 0.3f, 0});
  swingArm(h, side);

  // Chamber: the knee up and out toward the target, the shin folded back.
  Body& c = k.chamber;
  c = lerp(g, h, 0.6f);
  c.leg[standing] = h.leg[standing];
  Vec3 hipC = hipOf(c, side);
  Vec3 kneeC = hipC + dirTo(hipC, target + Vec3{0.25f * x, -0.15f, -0.3f}) * 0.44f;
  // The shin folded 120 degrees from the thigh, hanging toward the floor.
  Vec3 thighDir = dirTo(hipC, kneeC);
  Vec3 down{0, -1, 0};
  Vec3 w = down - thighDir * dot(down, thighDir);
  w = w * (1.0f / length(w));
  Vec3 ankleC = kneeC + (thighDir * -0.5f + w * 0.866f) * 0.42f;
  c.leg[side] = kicking(ankleC, 40, Vec3{0.2f * x, 0.6f, 1});
  swingArm(c, side);
  handsUp(c);
  c.arm[side].fist = lerp(g.arm[side].fist, h.arm[side].fist, 0.5f);

  Body& rc = k.rechamber;
  rc = lerp(g, h, 0.5f);
  rc.leg[standing] = h.leg[standing];
  rc.leg[side] = c.leg[side];
  rc.leg[side].ball.y -= 0.08f;
  handsUp(rc);
  return k;
}

ClipPlan roundhouse(std::string name, const Roundhouse& r) {
  return kickClip(std::move(name), roundhouseKeys(r));
}

const Roundhouse kMidRight{R, 0.55f, 1.05f, 0.83f, 100, 30, 25, 130, {}};

// Feet swap with a small hop, then a left mid roundhouse from the switched stance (the rear mid
// roundhouse, mirrored); the left foot lands back in front: orthodox guard, no mirror flip.
ClipPlan switchKick() {
  Body g = guard();
  Body m = mirrorBody(g);
  Body air = lerp(g, m, 0.5f);
  air.pelvis.y += 0.02f;
  for (auto& l : air.leg) {
    l.ball.y = 0.02f;
    l.foot.pitch = 10;
  }
  KickKeys k = roundhouseKeys(kMidRight);
  auto mir = [](const Body& b) {
    Body m = mirrorBody(b);
    keepReach(m);
    return m;
  };
  const float hit = 0.62f;
  return single("SWITCH_KICK", hit,
                {{0.12f, air, Interp::smooth},
                 {0.25f, m, Interp::smooth},
                 {0.44f, mir(k.chamber), Interp::in},
                 {hit, mir(k.strike), Interp::inOut},
                 {0.74f, mir(k.rechamber), Interp::smooth},
                 {0.85f, g, Interp::smooth}},
                0.85f);
}

// ---- side kick ----

ClipPlan sideKick() {
  const float hit = 0.50f;
  Body g = guard();
  KickKeys k{0.25f, hit, 0.66f, g, g, g};
  // Chamber: the knee up and across, sole toward the bag; the standing heel turns toward the
  // bag; hips side-on (90 degrees right).
  Body& c = k.chamber;
  pivotFoot(c, R, -120, 15);
  c.leg[R].knee = forwardOf(-110) + Vec3{0, 0.2f, 0};
  standOn(c, R, 0.02f);
  c.pelvisRot = {-110, 0, 8};
  c.chestRot = {-100, -10, 15};
  c.headRot = {-15, 8, -8};
  Vec3 hip = hipOf(c, L);
  Vec3 knee = hip + Vec3{-0.05f, 0.12f, 0.42f};
  Vec3 ankle = knee + Vec3{0.1f, -0.3f, -0.25f};
  c.leg[L] = kicking(ankle, -10, {-0.5f, 0.8f, 1});
  handsUp(c);
  // Hit: the leg horizontal at belly height, heel first; head, hip and heel in one line.
  Body& h = k.strike;
  h = c;
  h.pelvisRot = {-115, 0, 18};
  h.chestRot = {-105, -10, 35};
  h.headRot = {-20, 8, 0};
  h.pelvis.z += 0.04f;
  hip = hipOf(h, L);
  Vec3 heel = {hip.x - 0.02f, 1.0f, hip.z + 0.85f};
  h.leg[L] = kicking(hip + dirTo(hip, heel) * 0.855f, -10, {-1, 0.2f, 0});
  handsUp(h);
  k.rechamber = c;
  return kickClip("SIDE_KICK_LEFT", k);
}

// ---- knees ----

ClipPlan knee(std::string name, int side, float hit, float hipFlex, float kneeFlex) {
  int standing = 1 - side;
  Body g = guard();
  // A small skip in place before a lead knee; the rear knee stands on the lead ball.
  KickKeys k{hit - 0.2f, hit, hit + 0.2f, g, g, g};
  Body& c = k.chamber;  // hands reaching forward to the clinch
  c = g;
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    c.arm[s].fist = {0.12f * x - 0.02f, 1.55f, 0.62f};
    c.arm[s].elbow = {0.6f * x, -0.8f, 0};
    c.arm[s].palm = {0, -0.3f, 1};
    c.arm[s].open = 0.6f;
  }
  keepReach(c);
  if (side == L) {
    c.pelvis.y += 0.03f;  // the switch-skip
    c.leg[L].ball.y = 0.03f;
    c.leg[R].ball.y = 0.02f;
  } else {
    pivotFoot(c, L, -30, 25);
    standOn(c, L, 0.01f);
  }
  Body& h = k.strike;
  h = g;
  pivotFoot(h, standing, standing == R ? -60 : -30, 28);
  standOn(h, standing, 0.03f);
  h.pelvis.z += 0.08f;  // the hips drive forward
  h.pelvisRot = {side == R ? -10.0f : -25.0f, -12, 0};
  h.chestRot = {side == R ? -10.0f : -25.0f, -15, 0};  // trunk 15 degrees back
  h.headRot = {0, 15, 0};
  Vec3 hip = hipOf(h, side);
  float hf = degToRad(hipFlex), kf = degToRad(hipFlex - kneeFlex);
  Vec3 kneeP = hip + Vec3{0, -std::cos(hf), std::sin(hf)} * 0.44f;
  Vec3 ankle = kneeP + Vec3{0, -std::cos(kf), std::sin(kf)} * 0.42f;
  h.leg[side] = kicking(ankle, 50, {0, 0.3f, 1});  // toes pointed
  // The hands pull the clinch down toward the knee.
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    h.arm[s].fist = {0.1f * x - 0.02f, 1.3f, 0.5f};
    h.arm[s].elbow = {0.5f * x, -1, 0};
    h.arm[s].palm = {0, -1, 0.3f};
    h.arm[s].open = 0.6f;
  }
  keepReach(h);
  k.rechamber = lerp(g, h, 0.5f);
  k.rechamber.leg[side].ball.y = 0.2f;
  return kickClip(std::move(name), k);
}

}  // namespace

void addKicks(std::vector<ClipPlan>& out) {
  out.push_back(teep("FRONT_KICK_LEFT", L, 0.42f));
  out.push_back(teep("FRONT_KICK_RIGHT", R, 0.45f));
  // side, hit, height, reach, hip turn, hip roll, lean, standing yaw, standing step
  out.push_back(roundhouse("ROUNDHOUSE_LOW_LEFT",
                           {L, 0.48f, 0.5f, 0.853f, -70, 10, 10, -120, {-0.05f, 0, 0.1f}}));
  out.push_back(roundhouse("ROUNDHOUSE_LOW_RIGHT", {R, 0.50f, 0.5f, 0.853f, 90, 10, 10, 82, {}}));
  out.push_back(roundhouse("ROUNDHOUSE_MID_LEFT",
                           {L, 0.52f, 1.05f, 0.83f, -85, 30, 20, -135, {-0.05f, 0, 0.1f}}));
  out.push_back(roundhouse("ROUNDHOUSE_MID_RIGHT", kMidRight));
  out.push_back(roundhouse("ROUNDHOUSE_HIGH_LEFT",
                           {L, 0.58f, 1.55f, 0.853f, -95, 35, 40, -150, {-0.05f, 0, 0.1f}}));
  out.push_back(
      roundhouse("ROUNDHOUSE_HIGH_RIGHT", {R, 0.60f, 1.55f, 0.857f, 120, 35, 40, 150, {}}));
  out.push_back(sideKick());
  out.push_back(knee("KNEE_LEFT", L, 0.42f, 95, 110));
  out.push_back(knee("KNEE_RIGHT", R, 0.45f, 100, 120));
  out.push_back(switchKick());
}

}  // namespace clipgen
