/*
 * Builds, adjusts and measures the poses from which animation clips are made. A Body holds targets
 * such as pelvis, rotations, fists and feet; helpers that need a real bone position run solve() on
 * it and read the result back. They see the Body as it stands at the call, so set pelvis and trunk
 * first and place fists relative to head or shoulder afterwards. guard() is the shared base:
 * single() starts and ends with it, and shiftWeight() measures from it. solveFor() fits one number
 * of a pose by searching for a zero of a measurement.
 */
#include "tools/clipgen/body.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace clipgen {

using namespace engine::anim;

namespace {
constexpr float kHalfFoot = 0.09f;  // foot centre to ball
}

// A unit vector in the ground plane: yaw 0 looks along +z, yaw 90 along +x.
Vec3 forwardOf(float yawDeg) {
  float r = degToRad(yawDeg);
  return {std::sin(r), 0, std::cos(r)};
}

// Starts from the foot's centre on the floor and derives ball and ankle from it. A zero `knee`
// means "use the default", which aims the knee along the toes and slightly up.
LegSpec planted(Vec3 centre, float yaw, float heel, Vec3 knee) {
  LegSpec l;
  l.ball = centre + forwardOf(yaw) * kHalfFoot;
  l.ball.y = centre.y;
  l.foot = {yaw, heel, 0};
  l.knee = length(knee) > 0 ? knee : forwardOf(yaw) + Vec3{0, 0.1f, 0};
  // The offset from ankle to ball in the foot's own frame, 6 cm down and 14 cm ahead, taken
  // backwards; airborne() applies the same offset forwards, so the two must change together.
  l.ankle = l.ball - rotate(fromEulerYXZ(yaw, heel, 0), Vec3{0, -0.06f, 0.14f});
  return l;
}

// The reverse of planted(): the ankle is given and the ball follows from it. For an unrotated foot
// with the ankle at height 0.30, the ball is at 0.24.
LegSpec airborne(Vec3 ankle, Ypr foot, Vec3 knee, float toeFollow) {
  LegSpec l;
  l.foot = foot;
  l.ball = ankle + rotate(fromEulerYXZ(foot.yaw, foot.pitch, foot.roll), Vec3{0, -0.06f, 0.14f});
  l.ankle = ankle;
  l.useAnkle = 1;
  l.knee = knee;
  l.toeFollow = toeFollow;
  return l;
}

LegSpec kicking(Vec3 ankle, float footPitch, Vec3 knee) {
  LegSpec l = airborne(ankle, {0, 0, 0}, knee, 1.0f);
  l.footPitch = footPitch;
  l.footFollow = 1;
  return l;
}

// Moves each fist along its line from the shoulder until the distance lies within 0.2 to 0.63 m. A
// fist 0.70 m away is scaled by 0.9; the direction stays. Call it after the trunk is final, since
// the shoulder is solved from the current pose.
void keepReach(Body& b) {
  for (int s = 0; s < 2; ++s) {
    Vec3 sh = shoulderOf(b, s);
    Vec3 d = b.arm[s].fist - sh;
    float l = length(d);
    if (l > 0.63f) b.arm[s].fist = sh + d * (0.63f / l);
    if (l < 0.2f) b.arm[s].fist = sh + d * (0.2f / l);  // elbow no tighter than ~155
  }
}

float bagDistanceOf(std::string_view movement) {
  // CLIPGEN_DISTANCE tries a movement at another distance (for choosing the table's value).
  if (const char* d = std::getenv("CLIPGEN_DISTANCE")) return std::strtof(d, nullptr);
  // A movement without a distance of its own falls back to long range.
  return coach::BagDistance(movement).value_or(coach::kLongRange);
}

// A point at height `y` around the bag, whose axis stands one radius behind `distance`. Angle 0
// faces the boxer: with offset 0 it gives z = distance, and a positive offset brings the point
// nearer by that much. Positive angles go towards +x.
Vec3 bagPoint(float deg, float y, float distance, float offset) {
  float r = coach::kBag.radius + offset, a = degToRad(deg);
  return {std::sin(a) * r, y, distance + coach::kBag.radius - std::cos(a) * r};
}

float strikeGap(const Body& b, coach::Strike strike, float distance) {
  return coach::StrikeContact(modelTransforms(solve(b)), strike, distance).gap;
}

namespace {
float bendAt(const Body& b, Bone upper, Bone lower, Bone end) {
  auto m = modelTransforms(solve(b));
  Vec3 d1 = m[index(lower)].translation - m[index(upper)].translation;
  Vec3 d2 = m[index(end)].translation - m[index(lower)].translation;
  // The angle between the two segments, so 0 is a straight limb. Rounding can push the cosine just
  // past 1, where acos would give NaN, hence the clamp.
  return radToDeg(std::acos(std::clamp(dot(d1, d2) / (length(d1) * length(d2)), -1.0f, 1.0f)));
}
}  // namespace

float elbowBend(const Body& b, int side) {
  return side == L ? bendAt(b, Bone::upper_arm_L, Bone::forearm_L, Bone::hand_L)
                   : bendAt(b, Bone::upper_arm_R, Bone::forearm_R, Bone::hand_R);
}

float kneeBend(const Body& b, int side) {
  return side == L ? bendAt(b, Bone::thigh_L, Bone::shin_L, Bone::foot_L)
                   : bendAt(b, Bone::thigh_R, Bone::shin_R, Bone::foot_R);
}

// Finds x with f(x) = 0 by bisection, so f must be continuous and have different signs at `lo` and
// `hi`. Without a sign change it prints a message and returns the end whose value is nearer zero,
// so the caller still gets a usable number. f runs 42 times, which counts when it solves a whole
// body.
float solveFor(std::string_view what, float lo, float hi, const std::function<float(float)>& f) {
  float flo = f(lo), fhi = f(hi);
  if ((flo > 0) == (fhi > 0)) {
    // A pose that cannot be fitted is an authoring fault: say so where it is made.
    std::fprintf(stderr, "clipgen: %.*s: no fit between %.3f (%.3f) and %.3f (%.3f)\n",
                 static_cast<int>(what.size()), what.data(), static_cast<double>(lo),
                 static_cast<double>(flo), static_cast<double>(hi), static_cast<double>(fhi));
    return std::fabs(flo) < std::fabs(fhi) ? lo : hi;
  }
  for (int i = 0; i < 40; ++i) {
    float mid = 0.5f * (lo + hi), fm = f(mid);
    // Keeps the half that contains the sign change. For f(x) = x - 0.3 on 0 to 1, the middle 0.5
    // is positive and becomes `hi`; then 0.25 is negative and becomes `lo`.
    if ((fm > 0) == (flo > 0))
      lo = mid, flo = fm;
    else
      hi = mid;
  }
  float x = 0.5f * (lo + hi);
  if (std::getenv("CLIPGEN_FIT"))
    std::fprintf(stderr, "clipgen: %.*s: fitted %.3f\n", static_cast<int>(what.size()), what.data(),
                 static_cast<double>(x));
  return x;
}

Vec3 hipOf(const Body& b, int side) {
  return bonePosition(solve(b), side == L ? Bone::thigh_L : Bone::thigh_R);
}

// Undoes the ball offset of planted(), using the yaw only; the height is the ball's.
Vec3 footCentre(const LegSpec& l) {
  Vec3 c = l.ball - forwardOf(l.foot.yaw) * kHalfFoot;
  c.y = l.ball.y;
  return c;
}

namespace {

// Fist positions relative to the head in metres: +x is the boxer's left, +z ahead.
const Vec3 kLeadGuardFromHead{0.08f, -0.02f, 0.37f};
const Vec3 kRearGuardFromHead{-0.09f, -0.04f, 0.13f};

// Pelvis and rotations are set first because headOf() solves the Body as filled in so far, and
// both fists hang on its result.
Body makeGuard() {
  Body b;
  b.pelvis = {-0.02f, 0.962f, -0.01f};
  b.pelvisRot = {-35, 6, 0};
  b.chestRot = {-30, 10, 0};
  b.headRot = {0, 12, 0};
  // Feet: lead 0.25 m ahead and 0.10 m left of the root, toes 8 degrees in, heel light; rear
  // 0.25 m behind and 0.15 m right, turned out 45 degrees, heel up about 2.5 cm.
  b.leg[L] = planted({0.10f, 0, 0.25f}, -8, 3);
  b.leg[R] = planted({-0.15f, 0, -0.25f}, -45, 8);
  // Replaces the default of planted(), which would aim the knee along the toes at -45 degrees.
  b.leg[R].knee = forwardOf(-35) + Vec3{0, 0.1f, 0};
  // Lead fist at cheekbone height about 27 cm in front of the face, rear fist at the right
  // cheek. Elbows down and in, forearms near vertical, palms facing each other.
  Vec3 head = headOf(b);
  b.arm[L].fist = head + kLeadGuardFromHead;
  b.arm[L].elbow = {0.25f, -1, -0.25f};
  b.arm[L].palm = {-1, 0, -0.3f};
  b.arm[L].shrug = 7;
  b.arm[R].fist = head + kRearGuardFromHead;
  b.arm[R].elbow = {-0.25f, -1, -0.2f};
  b.arm[R].palm = {1, 0, 0.2f};
  b.arm[R].shrug = 7;
  return b;
}

}  // namespace

// Built on the first call and shared from then on; copy it to make a variation.
const Body& guard() {
  static const Body g = makeGuard();
  return g;
}

// Reflects the pose in the plane x = 0 and swaps the sides. Positions and directions change the
// sign of x; yaw and roll flip, while pitch stays, so a pelvis yaw of -35 becomes 35.
Body mirrorBody(const Body& b) {
  auto mx = [](Vec3 v) { return Vec3{-v.x, v.y, v.z}; };
  auto my = [](Ypr r) { return Ypr{-r.yaw, r.pitch, -r.roll}; };
  Body m = b;
  m.pelvis = mx(b.pelvis);
  m.pelvisRot = my(b.pelvisRot);
  m.chestRot = my(b.chestRot);
  m.headRot = my(b.headRot);
  for (int s = 0; s < 2; ++s) {
    // Reads from `b` and writes to `m`, so the second side isn't taken from an already mirrored
    // one. Fields without a left-right sense, such as the shrug, are carried over by the plain
    // copy.
    const ArmSpec& a = b.arm[1 - s];
    ArmSpec& o = m.arm[s];
    o = a;
    o.fist = mx(a.fist);
    o.elbow = mx(a.elbow);
    o.palm = mx(a.palm);
    const LegSpec& l = b.leg[1 - s];
    LegSpec& ol = m.leg[s];
    ol = l;
    ol.ball = mx(l.ball);
    ol.ankle = mx(l.ankle);
    ol.foot = my(l.foot);
    ol.knee = mx(l.knee);
  }
  return m;
}

// Fist targets don't follow the head by themselves, so call this again after moving pelvis or
// trunk. The same goes for leadAtCheek() and leadGuard().
void rearOnChin(Body& b) {
  b.arm[R].fist = headOf(b) + kRearGuardFromHead;
}

void leadAtCheek(Body& b) {
  b.arm[L].fist = headOf(b) + Vec3{0.09f, -0.04f, 0.15f};
}

void leadGuard(Body& b) {
  b.arm[L].fist = headOf(b) + kLeadGuardFromHead;
}

// Lays a strike out on a time scale from 0 to 1, beginning and ending in guard.
ClipPlan single(std::string name, float hit, std::vector<Key> keys, float home) {
  ClipPlan s;
  s.name = std::move(name);
  s.length = 1.0f;
  s.loop = false;
  s.hit = hit;
  // A marker of the hit frame for listeners that want it (a bag dent); the hit sound itself is
  // scheduled on the beat by the player, so it is not an event here.
  s.events.push_back({"hit", hit});
  s.keys.push_back({0.0f, guard(), Interp::smooth});
  for (auto& k : keys) s.keys.push_back(k);
  // Adds a return to guard at `home` only if the last given key comes earlier. With a last key at
  // 0.6 and home 0.85, guard is reached at 0.85 and held to the end; a last key at 0.9 goes
  // straight to the guard at 1. Relies on `keys` being in time order.
  if (s.keys.back().t < home - 1e-4f) s.keys.push_back({home, guard(), Interp::smooth});
  s.keys.push_back({1.0f, guard(), Interp::smooth});
  std::sort(s.keys.begin(), s.keys.end(), [](const Key& a, const Key& b) { return a.t < b.t; });
  return s;
}

// Half a second per beat, so four beats last 2 s. Unlike single(), it neither adds guard keys nor
// sorts, so the caller supplies the whole cycle in order.
ClipPlan loop(std::string name, int beats, std::vector<Key> keys) {
  ClipPlan s;
  s.name = std::move(name);
  s.length = 0.5f * static_cast<float>(beats);
  s.loop = true;
  s.keys = std::move(keys);
  return s;
}

Vec3 shoulderOf(const Body& b, int side) {
  return bonePosition(solve(b), side == L ? Bone::upper_arm_L : Bone::upper_arm_R);
}

// Turns a direction, without moving it to the chest; chestPoint() gives a position.
Vec3 chestAxis(const Body& b, Vec3 local) {
  return rotate(fromEulerYXZ(b.chestRot.yaw, b.chestRot.pitch, b.chestRot.roll), local);
}

// The point `reach` metres from the shoulder on the line to `target`, however far away the target
// is. The target must not coincide with the shoulder.
Vec3 reachToward(const Body& b, int side, Vec3 target, float reach) {
  Vec3 s = shoulderOf(b, side);
  Vec3 d = target - s;
  return s + d * (reach / length(d));
}

void shiftWeight(Body& b, float leadShare) {
  Vec3 line = footCentre(guard().leg[L]) - footCentre(guard().leg[R]);
  line.y = 0;
  // The trunk's lean carries part of a shift, so the hips move 60% of the way.
  Vec3 p = guard().pelvis + line * ((leadShare - 0.5f) * 0.6f);
  b.pelvis.x = p.x;
  b.pelvis.z = p.z;
}

// The ball is left where it is, so the foot turns on it.
void pivotFoot(Body& b, int side, float yaw, float heel) {
  b.leg[side].foot.yaw = yaw;
  b.leg[side].foot.pitch = heel;
}

// Turns the whole pose around a vertical axis through `pivot`. Positions are turned about the
// pivot; elbow, palm and knee are directions, so they are only rotated.
Body rotatedAbout(const Body& b, Vec3 pivot, float deg) {
  Quat q = fromEulerYXZ(deg, 0, 0);
  auto turn = [&](Vec3 p) { return pivot + rotate(q, p - pivot); };
  Body r = b;
  r.pelvis = turn(b.pelvis);
  r.pelvisRot.yaw += deg;
  r.chestRot.yaw += deg;
  r.headRot.yaw += deg;
  for (auto& a : r.arm) {
    a.fist = turn(a.fist);
    a.elbow = rotate(q, a.elbow);
    a.palm = rotate(q, a.palm);
  }
  for (auto& l : r.leg) {
    l.ball = turn(l.ball);
    l.ankle = turn(l.ankle);
    l.foot.yaw += deg;
    l.knee = rotate(q, l.knee);
  }
  return r;
}

Vec3 headOf(const Body& b) {
  Body t = b;
  return bonePosition(solve(t), Bone::head);
}

Vec3 chestPoint(const Body& b, Vec3 local) {
  auto m = modelTransforms(solve(b));
  return m[index(Bone::chest)].apply(local);
}

// Prints the solved pose for checking by eye; angles of 0 mean a straight elbow or knee.
void describe(const char* title, const Body& b) {
  SolveReport rep;
  Pose p = solve(b, &rep);
  auto m = modelTransforms(p);
  auto pos = [&](Bone x) { return m[index(x)].translation; };
  std::printf("== %s\n", title);
  Vec3 h = pos(Bone::head);
  std::printf("  head %.3f %.3f %.3f   pelvis %.3f %.3f %.3f\n", h.x, h.y, h.z, pos(Bone::pelvis).x,
              pos(Bone::pelvis).y, pos(Bone::pelvis).z);
  const Bone up[2] = {Bone::upper_arm_L, Bone::upper_arm_R};
  const Bone fo[2] = {Bone::forearm_L, Bone::forearm_R};
  const Bone ha[2] = {Bone::hand_L, Bone::hand_R};
  const Bone th[2] = {Bone::thigh_L, Bone::thigh_R};
  const Bone sh[2] = {Bone::shin_L, Bone::shin_R};
  const Bone ft[2] = {Bone::foot_L, Bone::foot_R};
  const Bone to[2] = {Bone::toe_L, Bone::toe_R};
  Quat chest = m[index(Bone::chest)].rotation;
  Quat pel = m[index(Bone::pelvis)].rotation;
  for (int s = 0; s < 2; ++s) {
    Vec3 S = pos(up[s]), E = pos(fo[s]), W = pos(ha[s]);
    Vec3 f = fistCentre(p, s);
    Vec3 d1 = E - S, d2 = W - E;
    float elbow = radToDeg(std::acos(dot(d1, d2) / (length(d1) * length(d2))));
    // Undoing the chest's rotation measures the upper arm against the trunk: hanging down gives
    // flexion 0, pointing straight ahead gives 90, however the boxer leans or turns.
    Vec3 dl = rotate(conjugate(chest), d1 * (1.0f / length(d1)));
    // The left side is +x, so this makes abduction positive outwards for both arms.
    float sign = s == 0 ? 1.0f : -1.0f;
    float flex = radToDeg(std::atan2(dl.z, -dl.y));
    float abd = radToDeg(std::atan2(dl.x * sign, -dl.y));
    Vec3 fl = rotate(conjugate(chest), d2 * (1.0f / length(d2)));
    std::printf("  shoulder %c %.3f %.3f %.3f\n", s ? 'R' : 'L', S.x, S.y, S.z);
    std::printf(
        "  arm %c: fist %.3f %.3f %.3f  elbow pos %.2f %.2f %.2f  elbow %.0f  sh.flex %.0f "
        "abd %.0f  forearm up %.0f deg from vertical  S-fist %.3f\n",
        s ? 'R' : 'L', f.x, f.y, f.z, E.x, E.y, E.z, elbow, flex, abd,
        radToDeg(std::acos(std::fabs(fl.y))), length(f - S));
  }
  for (int s = 0; s < 2; ++s) {
    Vec3 H = pos(th[s]), K = pos(sh[s]), A = pos(ft[s]), T = pos(to[s]);
    Vec3 d1 = K - H, d2 = A - K;
    float knee = radToDeg(std::acos(dot(d1, d2) / (length(d1) * length(d2))));
    // The thigh is measured against the pelvis in the same way.
    Vec3 tl = rotate(conjugate(pel), d1 * (1.0f / length(d1)));
    float hip = radToDeg(std::atan2(tl.z, -tl.y));
    Vec3 c = footCentre(b.leg[s]);
    std::printf(
        "  leg %c: knee %.0f  hip flex %.0f  knee pos %.2f %.2f %.2f  ankle %.3f %.3f %.3f  ball "
        "%.3f %.3f %.3f  centre %.2f %.2f\n",
        s ? 'R' : 'L', knee, hip, K.x, K.y, K.z, A.x, A.y, A.z, T.x, T.y, T.z, c.x, c.z);
  }
  Vec3 a = footCentre(b.leg[L]), r = footCentre(b.leg[R]);
  Vec3 pv = pos(Bone::pelvis);
  Vec3 ar = a - r;
  // Projects the pelvis on the line from rear to lead foot: 0 is over the rear foot, 1 over the
  // lead. With the guard's feet, a pelvis at x -0.02, z -0.01 gives 0.1525 / 0.3125, about 49%.
  float share = dot(pv - r, ar) / dot(ar, ar);
  std::printf(
      "  weight on the lead %.0f%%  stance %.2f long %.2f wide  misses fist %.3f ball %.3f\n",
      share * 100, std::fabs(ar.z), std::fabs(ar.x), rep.worstFistError, rep.worstBallError);
}

}  // namespace clipgen
