// Kicks: teeps, roundhouses low, mid and high, the side kick, knees and the switch kick.
// Chamber, strike with the leg near straight onto the bag, re-chamber, foot home by 0.85. Each
// strike is placed from where it meets the bag: the standing foot pivots where it stands, and the
// kicking leg reaches for the bag's surface from the hip.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "tools/clipgen/body.h"
#include "tools/clipgen/tables.h"

namespace clipgen {

namespace {

void note(std::string_view name, const char* what, float v) {
  if (std::getenv("CLIPGEN_FIT"))
    std::fprintf(stderr, "clipgen: %.*s: %s %.3f\n", static_cast<int>(name.size()), name.data(),
                 what, static_cast<double>(v));
}

Vec3 dirTo(Vec3 from, Vec3 to) {
  Vec3 d = to - from;
  return d * (1.0f / length(d));
}

Vec3 flat(Vec3 v) {
  v.y = 0;
  float l = length(v);
  return l > 1e-6f ? v * (1.0f / l) : Vec3{0, 0, 1};
}

// Leg length from the hip to the ankle with the knee bent `deg`.
float legReach(float deg) {
  float k = degToRad(180 - deg);
  return std::sqrt(kThigh * kThigh + kShin * kShin - 2 * kThigh * kShin * std::cos(k));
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

struct KickKeys {
  float chamberAt, hit, rechamberAt;
  Body chamber, strike, rechamber;
  std::optional<Body> recoil;  // just before and after the hit: the leg comes in and goes back
                               // out round the bag, never through it
  float home = 0.85f;
  std::optional<Body> landing;  // just before home: the foot over its spot
};

ClipPlan kickClip(std::string name, KickKeys k) {
  const float home = k.home;
  for (Body* b : {&k.chamber, &k.strike, &k.rechamber}) keepReach(*b);
  std::vector<Key> keys{{k.chamberAt, k.chamber, Interp::in},
                        {k.hit, k.strike, Interp::inOut},
                        {k.rechamberAt, k.rechamber, Interp::smooth},
                        {home, guard(), Interp::smooth}};
  if (k.recoil) {
    keepReach(*k.recoil);
    keys.insert(keys.begin() + 2, {k.hit + 0.04f, *k.recoil, Interp::linear});
    keys.insert(keys.begin() + 1, {k.hit - 0.04f, *k.recoil, Interp::linear});
    keys[0].interp = Interp::in;
    keys[2].interp = Interp::linear;
  }
  if (k.landing) keys.insert(keys.end() - 1, {(k.rechamberAt + home) * 0.5f, *k.landing});
  return single(std::move(name), k.hit, std::move(keys), home);
}

// ---- teeps ----

// A push kick: the knee chambers to the chest, then the hips push the sole into the bag's front
// at belly height with the knee all but straight, the trunk back, the hands up.
ClipPlan teep(std::string name, int side, float hit) {
  const int standing = 1 - side;
  const float d = bagDistanceOf(name);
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

  Body base = c;
  base.pelvisRot.pitch = -12;
  base.chestRot.pitch = -15;  // trunk 15 degrees back
  base.headRot.pitch = 5;
  if (side == R) {
    base.pelvisRot.yaw = 0;  // square to the bag at the hit
    base.chestRot.yaw = -5;
  }
  // The hips push forward (or stay back) just as far as puts the sole on the bag's front at
  // belly height with the knee bent 10 degrees; the push is what the distance leaves over.
  Body h = base;
  h.pelvis.y += 0.02f;
  Vec3 hp = hipOf(h, side);
  Vec3 foot = bagPoint(0, 0.96f, d, 0.075f);
  foot.x = hp.x * 0.5f;
  float reach = legReach(10), dy = foot.y - hp.y, dx = foot.x - hp.x;
  float push = foot.z - std::sqrt(std::max(0.0f, reach * reach - dy * dy - dx * dx)) - hp.z;
  note(name, "hip push", push);
  h.pelvis.z += push;
  h.leg[side] = kicking(foot, -5, {0, 1, 0.3f});
  handsUp(h);
  k.strike = h;
  k.rechamber = c;
  return kickClip(std::move(name), k);
}

// ---- roundhouses ----

struct Roundhouse {
  int side;
  float hit;
  float height;     // where the shin lands on the bag
  float knee;       // knee bend at the hit, degrees
  float hipTurn;    // pelvis yaw from guard (+ = to the left)
  float hipRoll;    // the kicking hip turned over
  float lean;       // trunk away from the kick
  float standYaw;   // the standing foot's toes after the pivot
  Vec3 standShift;  // the standing foot's step (the lead roundhouse steps up and out)
  float along;      // how far down the shin it lands (0 knee, 1 ankle)
  float lift;       // the hips rise (high kicks)
};

// The strike of a roundhouse: the standing foot pivots (and steps, for the lead leg) and the hips
// turn over it; the kicking leg sweeps round the hip until its shin meets the bag's side.
struct Strikes {
  Body strike, recoil;  // the recoil: swept back out the way it came (and came in)
};

Strikes roundhouseStrike(const std::string& name, const Roundhouse& r) {
  const int side = r.side, standing = 1 - side;
  const float x = side == L ? 1.0f : -1.0f;  // kicking side
  const float d = bagDistanceOf(name);
  Body g = guard();
  Body h = g;
  h.leg[standing].ball += r.standShift;
  pivotFoot(h, standing, r.standYaw, 22);
  h.leg[standing].knee = forwardOf(r.standYaw) + Vec3{0, 0.2f, 0};
  // Over the standing ball, leaning away from the kick.
  Vec3 ball = h.leg[standing].ball;
  h.pelvis = {ball.x + 0.05f * x, g.pelvis.y + 0.02f + r.lift, ball.z - 0.06f};
  h.pelvisRot = {g.pelvisRot.yaw + r.hipTurn, 0, r.hipRoll * x};
  h.chestRot = {g.chestRot.yaw + r.hipTurn * 0.75f, -r.lean * 0.35f, r.lean * x};
  h.headRot = {g.headRot.yaw + r.hipTurn * 0.15f, 10, -r.lean * 0.6f * x};
  handsUp(h);
  // Leaning away, the guarding fist stays in front of the chin, clear of the chest.
  h.arm[standing].fist += chestAxis(h, {0, 0, 0.05f + r.lift});
  const Vec3 hip = hipOf(h, side);
  const Vec3 centre{0, r.height, d + coach::kBag.radius};
  // The shin's middle lands: the leg from the hip, swept round by `sweep` degrees from pointing
  // at the bag's centre toward the kicking side, pitched to the height of the contact.
  const float toContact = kThigh + kShin * r.along;
  const float pitch = std::asin(std::clamp((r.height - hip.y) / toContact, -0.9f, 0.9f));
  auto at = [&](float sweep) {
    Body b = h;
    Vec3 toBag = flat(centre - hip);
    float a = degToRad(sweep) * x;  // toward the kicking side
    Vec3 across{toBag.x * std::cos(a) + toBag.z * std::sin(a), 0,
                -toBag.x * std::sin(a) + toBag.z * std::cos(a)};
    Vec3 dir = across * std::cos(pitch) + Vec3{0, std::sin(pitch), 0};
    // The knee faces the way the leg sweeps, so that the shinbone strikes.
    Vec3 sweepDir = flat(cross(Vec3{0, -x, 0}, dir));
    b.leg[side] = kicking(hip + dir * legReach(r.knee), 60, sweepDir + Vec3{0, 0.25f, 0});
    return b;
  };
  const coach::Strike strike{coach::StrikePart::shin, side};
  float sweep = solveFor(name, 0, 80, [&](float s) { return strikeGap(at(s), strike, d); });
  note(name, "sweep", sweep);
  return {at(sweep), at(sweep + 10)};
}

// The kicking-side arm swings down and back past the hip; the other fist guards the face.
void swingArm(Body& b, int kicker, float amount) {
  float x = kicker == L ? 1.0f : -1.0f;
  Vec3 sh = shoulderOf(b, kicker);
  Vec3 back = chestAxis(b, {0.4f * x, 0, -1});
  Vec3 down = chestAxis(b, {0.45f * x, 0, 0}) + Vec3{0, -1, 0};
  Vec3 forward = chestAxis(b, {0.2f * x, 0, 1});
  // Down in front of the thigh first, then back past the hip: an arc, never through the body.
  Vec3 dir = amount < 0.5f ? flat(forward) * (1 - amount * 2) + down * (amount * 2)
                           : down * (2 - amount * 2) + back * (amount * 2 - 1);
  b.arm[kicker].fist = sh + dir * (0.55f / length(dir));
  b.arm[kicker].elbow = Vec3{0.3f * x, 0, 0} + chestAxis(b, {0, 0, -1.0f});
  b.arm[kicker].palm = {-x, 0, 0};
}

KickKeys roundhouseKeys(const std::string& name, const Roundhouse& r) {
  const int side = r.side, standing = 1 - side;
  const float x = side == L ? 1.0f : -1.0f;
  Body g = guard();
  // A late hit leaves less time to come home: the foot is down a little later then.
  // In guard by 0.9 at the latest, whatever the hit: the next movement starts.
  const float home = std::min(0.88f, std::max(0.85f, r.hit + 0.32f));
  KickKeys k{r.hit - 0.22f, r.hit, r.hit + (home - r.hit) * 0.45f, g, g, g};
  k.home = home;

  Strikes st = roundhouseStrike(name, r);
  k.strike = st.strike;
  swingArm(k.strike, side, 1.0f);
  k.recoil = st.recoil;
  swingArm(*k.recoil, side, 0.8f);

  // Chamber: the knee up and out toward the target, the shin folded back, the hips turning.
  Body& c = k.chamber;
  c = lerp(g, k.strike, 0.6f);
  c.leg[standing] = k.strike.leg[standing];
  handsUp(c);
  Vec3 hipC = hipOf(c, side);
  Vec3 strikeAnkle = k.strike.leg[side].ankle;
  Vec3 kneeC =
      hipC + dirTo(hipC, lerp(hipC, strikeAnkle, 0.6f) + Vec3{0.15f * x, -0.12f, -0.2f}) * kThigh;
  // The shin folded about 110 degrees from the thigh, hanging toward the floor.
  Vec3 thighDir = dirTo(hipC, kneeC);
  const Vec3 thighC = thighDir;
  Vec3 down{0, -1, 0};
  Vec3 w = down - thighDir * dot(down, thighDir);
  w = w * (1.0f / length(w));
  Vec3 ankleC = kneeC + (thighDir * -0.34f + w * 0.94f) * kShin;
  c.leg[side] = kicking(ankleC, 40, Vec3{0.3f * x, 0.5f, 1});
  swingArm(c, side, 0.45f);

  // Re-chamber: the thigh stays where it struck, lowered a little, and the shin folds back
  // under it; the foot comes down only after that.
  Body& rc = k.rechamber;
  rc = lerp(g, k.strike, 0.5f);
  rc.leg[standing] = k.strike.leg[standing];
  {
    Vec3 hipR = hipOf(rc, side);
    Vec3 kneeS =
        hipOf(k.strike, side) + dirTo(hipOf(k.strike, side), k.strike.leg[side].ankle) * kThigh;
    // Halfway back toward the chamber: out of the bag's way.
    // (A lead kick, thrown from close, comes all the way back.)
    Vec3 struck = dirTo(hipR, kneeS - Vec3{0, 0.1f + 0.2f * r.lift / 0.05f, 0});
    Vec3 thighDir = dirTo({}, struck * (side == L ? 0.2f : 1.0f) + thighC);
    Vec3 kneeR = hipR + thighDir * kThigh;
    Vec3 down{0, -1, 0};
    Vec3 w = down - thighDir * dot(down, thighDir);
    w = w * (1.0f / length(w));
    Vec3 ankleR = kneeR + (thighDir * -0.34f + w * 0.94f) * kShin;
    // The knee turns back from facing the sweep toward the bag on the way down.
    Vec3 pole = dirTo({}, k.strike.leg[side].knee) * 0.5f + dirTo({}, g.leg[side].knee);
    rc.leg[side] = kicking(ankleR, 40, pole);
  }
  handsUp(rc);
  swingArm(rc, side, 0.25f);
  return k;
}

ClipPlan roundhouse(std::string name, const Roundhouse& r) {
  return kickClip(name, roundhouseKeys(name, r));
}

const Roundhouse kMidRight{R, 0.55f, 1.05f, 15, 100, 30, 25, 130, {}, 0.55f, 0};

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
  // The bag stands on the centre line, so the mirrored kick lands on it as well.
  KickKeys k = roundhouseKeys("SWITCH_KICK", kMidRight);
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
                 {0.76f, mir(k.rechamber), Interp::smooth},
                 {0.88f, g, Interp::smooth}},
                0.88f);
}

// ---- side kick ----

ClipPlan sideKick() {
  const float hit = 0.50f, d = bagDistanceOf("SIDE_KICK_LEFT");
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
  Vec3 knee = hip + Vec3{-0.03f, 0.05f, 0.43f};
  Vec3 ankle = knee + Vec3{0.1f, -0.25f, -0.3f};
  c.leg[L] = kicking(ankle, -10, {-0.6f, 0.6f, 1});
  handsUp(c);
  // Hit: the leg horizontal at belly height, heel first; head, hip and heel in one line; the
  // hips go in as far as puts the heel on the bag with the knee all but straight.
  Body h = c;
  h.pelvisRot = {-115, 0, 18};
  h.chestRot = {-105, -10, 35};
  h.headRot = {-20, 8, 0};
  Vec3 hp = hipOf(h, L);
  // The heel 7 cm below and behind the ankle with the foot flexed: the ankle just off the bag.
  Vec3 heel = bagPoint(0, 1.05f, d, 0.075f);
  float reach = legReach(6), dy = heel.y - hp.y, dx = heel.x - hp.x;
  float push = heel.z - std::sqrt(std::max(0.0f, reach * reach - dy * dy - dx * dx)) - hp.z;
  note("SIDE_KICK_LEFT", "hip push", push);
  h.pelvis.z += push;
  h.leg[L] = kicking(heel, -10, {-1, 0.2f, 0});
  handsUp(h);
  // Side-on, the rear fist guards the chin from in front, not from inside the shoulder.
  h.arm[R].fist += chestAxis(h, {0, 0.04f, 0.06f});
  k.strike = h;
  // The chamber already carries half the hips' way in, so the knee only extends.
  c.pelvis.z += push * 0.5f;
  c.leg[L].ankle.z += push * 0.5f;
  c.leg[L].ball.z += push * 0.5f;
  handsUp(c);
  k.rechamber = c;
  return kickClip("SIDE_KICK_LEFT", k);
}

// ---- knees ----

// In the clinch: the hands on the bag's sides at shoulder height, pulling it down onto the knee.
void clinch(Body& b, float d, float pull) {
  for (int s = 0; s < 2; ++s) {
    float x = s == L ? 1.0f : -1.0f;
    b.arm[s].fist = bagPoint(72 * x, 1.42f - pull, d, 0.055f);
    b.arm[s].elbow = {0.5f * x, -1, 0};
    b.arm[s].palm = {-x, 0, 0.4f};
    b.arm[s].open = 0.7f;
  }
  keepReach(b);
}

ClipPlan knee(std::string name, int side, float hit, float hipFlex, float kneeFlex) {
  const int standing = 1 - side;
  const float d = bagDistanceOf(name);
  Body g = guard();
  // A small skip in place before a lead knee; the rear knee stands on the lead ball.
  KickKeys k{hit - 0.2f, hit, hit + 0.2f, g, g, g};
  Body& c = k.chamber;  // hands reaching forward to the clinch
  c = g;
  clinch(c, d, 0);
  if (side == L) {
    c.pelvis.y += 0.03f;  // the switch-skip
    c.leg[L].ball.y = 0.03f;
    c.leg[R].ball.y = 0.02f;
  } else {
    pivotFoot(c, L, -30, 25);
    standOn(c, L, 0.01f);
  }
  Body base = g;
  pivotFoot(base, standing, standing == R ? -60 : -30, 28);
  standOn(base, standing, 0.03f);
  base.pelvisRot = {side == R ? -10.0f : -25.0f, -12, 0};
  base.chestRot = {side == R ? -10.0f : -25.0f, -15, 0};  // trunk 15 degrees back
  base.headRot = {0, 15, 0};
  // The hips drive forward as far as puts the knee on the bag's front at belly height.
  Body h = base;
  Vec3 hip = hipOf(h, side);
  float hf = degToRad(hipFlex), kf = degToRad(hipFlex - kneeFlex);
  Vec3 thigh = Vec3{0, -std::cos(hf), std::sin(hf)} * kThigh;
  Vec3 kneeAt = bagPoint(0, hip.y + thigh.y, d, coach::kKneeRadius);
  float push = kneeAt.z - (hip.z + thigh.z);
  note(name, "hip drive", push);
  h.pelvis.z += push;
  hip = hipOf(h, side);
  Vec3 kneeP = hip + thigh;
  Vec3 ankle = kneeP + Vec3{0, -std::cos(kf), std::sin(kf)} * kShin;
  h.leg[side] = kicking(ankle, 50, {0, 0.3f, 1});  // toes pointed
  clinch(h, d, 0.08f);
  k.strike = h;
  // The knee is on its way up in the chamber already.
  c.leg[side] = lerp(g, h, 0.4f).leg[side];
  k.rechamber = lerp(g, k.strike, 0.5f);
  k.rechamber.leg[side].ball.y = 0.2f;
  clinch(k.rechamber, d, 0.04f);
  return kickClip(std::move(name), k);
}

}  // namespace

void addKicks(std::vector<ClipPlan>& out) {
  out.push_back(teep("FRONT_KICK_LEFT", L, 0.42f));
  out.push_back(teep("FRONT_KICK_RIGHT", R, 0.45f));
  // side, hit, height, knee, hip turn, hip roll, lean, standing yaw, standing step
  // side, hit, height, knee, hip turn, hip roll, lean, standing yaw, standing step, along the
  // shin, hips up
  const Vec3 stepUp{-0.06f, 0, 0.24f};
  out.push_back(roundhouse("ROUNDHOUSE_LOW_LEFT",
                           {L, 0.48f, 0.55f, 15, -70, 10, 10, -120, stepUp, 0.55f, 0}));
  out.push_back(
      roundhouse("ROUNDHOUSE_LOW_RIGHT", {R, 0.50f, 0.55f, 15, 90, 10, 10, 82, {}, 0.55f, 0}));
  out.push_back(roundhouse("ROUNDHOUSE_MID_LEFT",
                           {L, 0.52f, 1.05f, 15, -85, 30, 20, -135, stepUp, 0.6f, 0.02f}));
  out.push_back(roundhouse("ROUNDHOUSE_MID_RIGHT", kMidRight));
  out.push_back(roundhouse("ROUNDHOUSE_HIGH_LEFT",
                           {L, 0.58f, 1.55f, 10, -95, 35, 40, -150, stepUp, 0.6f, 0.05f}));
  out.push_back(roundhouse("ROUNDHOUSE_HIGH_RIGHT",
                           {R, 0.60f, 1.55f, 10, 120, 35, 40, 150, {}, 0.65f, 0.05f}));
  out.push_back(sideKick());
  out.push_back(knee("KNEE_LEFT", L, 0.42f, 95, 110));
  out.push_back(knee("KNEE_RIGHT", R, 0.45f, 100, 120));
  out.push_back(switchKick());
}

}  // namespace clipgen
