// Dodges and defence: slips, duck, rolls, pull and lean back, parries, catch, blocks, the
// high guard and the kick check. The head moves with the legs, not by bending at the waist.
#include "tools/clipgen/body.h"
#include "tools/clipgen/tables.h"

namespace clipgen {

namespace {

void handsUp(Body& b) {
  rearOnChin(b);
  leadGuard(b);
  keepReach(b);
}

// A dodge holding its deepest point briefly at the hit, back in guard by 0.75.
ClipPlan dodge(std::string name, float hit, const Body& deep) {
  Body g = guard();
  Body rebound = lerp(g, deep, 0.85f);
  return single(
      std::move(name), hit,
      {{0.0f, g, Interp::in}, {hit, deep, Interp::out}, {hit + 0.1f, rebound, Interp::smooth}},
      0.75f);
}

ClipPlan slip(std::string name, int side) {
  Body d = guard();
  float x = side == L ? 1.0f : -1.0f;  // head to the left or the right
  d.chestRot.yaw += 20 * x;            // a cross's turn (left) or a jab's (right)
  d.pelvisRot.yaw += 12 * x;
  d.chestRot.roll -= 8 * x;  // a little tilt; the legs do most of it
  d.pelvis.y -= 0.04f;       // knees +10
  if (side == L) {
    d.pelvis += Vec3{0.09f, 0, 0.05f};  // outside the lead knee
  } else {
    d.pelvis += Vec3{-0.09f, 0, -0.05f};  // over the rear knee, 60% on it
  }
  d.headRot.yaw = 0;
  d.headRot.roll = -5 * x;
  handsUp(d);
  return dodge(std::move(name), 0.40f, d);
}

ClipPlan duck() {
  Body d = guard();
  d.pelvis.y -= 0.2f;  // knees about +30: the head 20-25 cm lower
  d.pelvis.z -= 0.02f;
  d.chestRot.pitch += 5;  // back straight, trunk forward no more than 15
  d.headRot.pitch -= 8;   // eyes forward
  handsUp(d);
  return dodge("DUCK", 0.45f, d);
}

// Bob and weave: the head travels a U, 25 cm deep and 40 cm wide, driven by the knees.
ClipPlan roll(std::string name, int toward) {
  float x = toward == L ? 1.0f : -1.0f;  // from the other side toward this one
  Body g = guard();
  auto at = [&](float side, float depth, float turn) {
    Body b = g;
    b.pelvis.x += side * 0.16f;
    b.pelvis.y -= depth;
    b.pelvis.z += 0.02f;
    b.chestRot.yaw += turn;
    b.pelvisRot.yaw += turn * 0.5f;
    b.chestRot.pitch += depth * 30;
    b.headRot.pitch -= depth * 20;
    handsUp(b);
    return b;
  };
  Body start = at(-0.6f * x, 0.08f, -12 * x);
  Body bottom = at(0, 0.24f, 0);
  Body end = at(0.6f * x, 0.08f, 12 * x);
  return single(
      std::move(name), 0.50f,
      {{0.18f, start, Interp::smooth}, {0.5f, bottom, Interp::smooth}, {0.7f, end, Interp::smooth}},
      0.85f);
}

ClipPlan pullBack() {
  Body d = guard();
  shiftWeight(d, 0.25f);  // 75% on the rear leg
  d.pelvis.y -= 0.03f;    // rear knee +15
  d.pelvis.z -= 0.04f;
  d.chestRot.pitch -= 10;  // trunk 10 degrees back
  d.pelvisRot.pitch -= 3;
  d.headRot.pitch += 2;  // the chin stays down
  handsUp(d);
  return dodge("PULL_BACK", 0.40f, d);
}

ClipPlan leanBack() {
  Body d = guard();
  shiftWeight(d, 0.2f);
  d.pelvis.z -= 0.06f;
  d.pelvis.y -= 0.02f;
  d.chestRot.pitch -= 28;  // a sway: trunk 25 degrees back of upright
  d.pelvisRot.pitch -= 10;
  d.headRot.pitch = 8;       // eyes on the opponent, not the ceiling
  d.leg[L].foot.pitch += 8;  // lead heel light
  handsUp(d);
  for (auto& a : d.arm) a.fist.y += 0.05f;  // hands high
  keepReach(d);
  return dodge("LEAN_BACK", 0.45f, d);
}

// Parries and the catch: the hand travels 10-15 cm, elbow in, and comes straight back.
ClipPlan handDefence(std::string name, int side, Vec3 travel, Vec3 palm, float open) {
  Body g = guard();
  Body h = g;
  h.arm[side].fist += travel;
  h.arm[side].palm = palm;
  h.arm[side].open = open;
  h.chestRot.yaw += side == L ? -5.0f : 5.0f;
  Body back = g;
  back.arm[side].open = open * 0.5f;
  return single(std::move(name), 0.35f,
                {{0.0f, g, Interp::in}, {0.35f, h, Interp::out}, {0.5f, back, Interp::smooth}},
                0.75f);
}

ClipPlan catchClip() {
  Body g = guard();
  Body out = g;  // rear glove open, palm forward, 10 cm in front of the right cheek
  out.arm[R].fist += Vec3{0.02f, 0.02f, 0.1f};
  out.arm[R].palm = {0, 0, 1};
  out.arm[R].open = 1;
  out.arm[R].wristBend = -20;
  Body hit = out;  // recoils 5 cm at the hit
  hit.arm[R].fist.z -= 0.05f;
  return single(
      "CATCH", 0.35f,
      {{0.2f, out, Interp::linear}, {0.35f, hit, Interp::out}, {0.55f, out, Interp::smooth}},
      0.75f);
}

// Against a hook: the glove on the temple, forearm vertical, elbow forward; a small crunch and
// a turn into it.
ClipPlan block(std::string name, int side) {
  Body g = guard();
  float x = side == L ? 1.0f : -1.0f;
  Body b = g;
  b.chestRot.yaw += 10 * x;
  b.chestRot.pitch += 6;
  b.pelvis.y -= 0.02f;
  Vec3 head = headOf(b);
  b.arm[side].fist = head + Vec3{0.13f * x, 0.1f, 0.05f};
  b.arm[side].elbow = {0.3f * x, -0.6f, 1};
  b.arm[side].palm = {-x, 0, 0};
  if (side == L)
    rearOnChin(b);
  else
    leadGuard(b);
  keepReach(b);
  return dodge(std::move(name), 0.35f, b);
}

ClipPlan highGuard() {
  Body b = guard();
  b.pelvis.y -= 0.04f;    // knees +10
  b.headRot.pitch += 10;  // chin down
  b.chestRot.pitch += 5;
  b.chestRot.yaw += 10;  // more square behind the cover
  b.pelvisRot.yaw += 5;
  Vec3 head = headOf(b);
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    b.arm[s].fist = head + Vec3{0.06f * x - 0.01f, 0.13f, 0.16f};  // gloves on the forehead
    b.arm[s].elbow = {-0.3f * x, -1, 0.6f};                        // elbows together in front
    b.arm[s].palm = {0, 0, -1};
    b.arm[s].shrug = 10;
  }
  keepReach(b);
  return dodge("HIGH_GUARD", 0.35f, b);
}

ClipPlan kickBlock() {
  Body g = guard();
  Body b = g;
  // Standing on the rear leg; the lead knee up and out 35 degrees (hip 80, knee 100), shin near
  // vertical and turned out, toes up; the lead elbow drops toward the knee.
  Vec3 c = footCentre(b.leg[R]);
  b.pelvis = {c.x * 0.6f + b.pelvis.x * 0.4f, b.pelvis.y + 0.01f, c.z * 0.5f + b.pelvis.z * 0.5f};
  b.pelvisRot.yaw -= 5;
  Vec3 hip = hipOf(b, L);
  Vec3 thigh{0.5f, -0.17f, 0.85f};
  thigh = thigh * (1.0f / length(thigh));
  Vec3 knee = hip + thigh * 0.44f;
  Vec3 ankle = knee + Vec3{0.06f, -0.41f, -0.08f};
  b.leg[L] = kicking(ankle, -15, {0.6f, 0.3f, 0.8f});
  b.chestRot.pitch += 4;
  rearOnChin(b);
  leadGuard(b);
  b.arm[L].fist += Vec3{0.03f, -0.08f, -0.05f};
  b.arm[L].elbow = {0.2f, -1, 0.3f};
  keepReach(b);
  Body up = lerp(g, b, 0.6f);
  up.leg[L] = b.leg[L];
  up.leg[L].ankle.y -= 0.08f;
  up.leg[L].ankle.z -= 0.05f;
  return single("KICK_BLOCK", 0.40f,
                {{0.22f, up, Interp::in}, {0.40f, b, Interp::smooth}, {0.55f, up, Interp::smooth}},
                0.75f);
}

}  // namespace

void addDefence(std::vector<ClipPlan>& out) {
  out.push_back(slip("SLIP_LEFT", L));
  out.push_back(slip("SLIP_RIGHT", R));
  out.push_back(duck());
  out.push_back(roll("ROLL_LEFT", L));
  out.push_back(roll("ROLL_RIGHT", R));
  out.push_back(pullBack());
  out.push_back(leanBack());
  out.push_back(handDefence("PARRY_LEFT", L, {-0.12f, -0.01f, 0.03f}, {-1, 0, 0.3f}, 0.6f));
  out.push_back(handDefence("PARRY_RIGHT", R, {0.12f, 0.0f, 0.1f}, {1, 0, 0.5f}, 0.5f));
  out.push_back(catchClip());
  out.push_back(block("BLOCK_LEFT", L));
  out.push_back(block("BLOCK_RIGHT", R));
  out.push_back(highGuard());
  out.push_back(kickBlock());
}

}  // namespace clipgen
