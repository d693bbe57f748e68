#include "tools/clipgen/rig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace clipgen {

using namespace engine::anim;

namespace {

static_assert(std::is_trivially_copyable_v<Body>);
constexpr std::size_t kFloats = sizeof(Body) / sizeof(float);
static_assert(sizeof(Body) == kFloats * sizeof(float), "Body must hold floats only");

using Flat = std::array<float, kFloats>;

Flat flat(const Body& b) {
  Flat f;
  std::memcpy(f.data(), &b, sizeof(Body));
  return f;
}

Body unflat(const Flat& f) {
  Body b;
  std::memcpy(static_cast<void*>(&b), f.data(), sizeof(Body));
  return b;
}

Quat euler(const Ypr& r) {
  return fromEulerYXZ(r.yaw, r.pitch, r.roll);
}

Vec3 normalized(Vec3 v) {
  float l = length(v);
  return l > 1e-9f ? v * (1.0f / l) : Vec3{};
}

// The part of v perpendicular to the unit vector u, normalised; zero when v is along u.
Vec3 perpendicular(Vec3 v, Vec3 u) {
  return normalized(v - u * dot(v, u));
}

struct TwoBone {
  Vec3 joint;   // elbow or knee
  Vec3 end;     // where the chain ends (the target, pulled in when out of reach)
  Vec3 d1, d2;  // unit directions of the two segments
  Vec3 side;    // unit direction the joint is pushed out to, off the root-target line
  float bend;   // radians between them
  float miss;   // metres from the target
};

float smoothstep(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Places the middle joint of a two-bone chain from `root` toward `target`, bending toward `pole`.
// When the pole comes close to the chain's line it says little about the bend plane; `previous`
// (the last frame's side) then holds the plane, so the joint never flips from one frame to the
// next.
TwoBone twoBone(Vec3 root, Vec3 target, Vec3 pole, float a, float b, const Vec3* previous) {
  Vec3 d = target - root;
  float dist = length(d);
  Vec3 u = dist > 1e-6f ? d * (1.0f / dist) : Vec3{0, -1, 0};
  float c = std::clamp(dist, std::fabs(a - b) + 1e-3f, a + b - 1e-5f);
  float poleLength = length(pole);
  Vec3 raw = pole - u * dot(pole, u);
  float clear = poleLength > 1e-6f ? length(raw) / poleLength : 0.0f;
  Vec3 side = normalized(raw);
  if (previous) {
    Vec3 held = perpendicular(*previous, u);
    float w = smoothstep(0.2f, 0.5f, clear);
    if (length(held) > 0.5f) side = normalized(side * w + held * (1 - w));
  }
  if (length(side) < 0.5f) side = perpendicular(Vec3{0, 0, 1}, u);
  if (length(side) < 0.5f) side = perpendicular(Vec3{1, 0, 0}, u);
  float cosA = std::clamp((a * a + c * c - b * b) / (2 * a * c), -1.0f, 1.0f);
  float sinA = std::sqrt(1 - cosA * cosA);
  TwoBone r;
  r.end = root + u * c;
  r.joint = root + (u * cosA + side * sinA) * a;
  r.d1 = normalized(r.joint - root);
  r.d2 = normalized(r.end - r.joint);
  r.side = side;
  r.bend = std::acos(std::clamp(dot(r.d1, r.d2), -1.0f, 1.0f));
  r.miss = std::fabs(dist - c);
  return r;
}

// The angle a minus b wrapped into (-pi, pi].
float wrapAngle(float x) {
  while (x > kPi) x -= 2 * kPi;
  while (x <= -kPi) x += 2 * kPi;
  return x;
}

constexpr Vec3 kToeOffset{0, -0.06f, 0.14f};

}  // namespace

Body operator+(const Body& a, const Body& b) {
  Flat fa = flat(a), fb = flat(b);
  for (std::size_t i = 0; i < kFloats; ++i) fa[i] += fb[i];
  return unflat(fa);
}

Body operator-(const Body& a, const Body& b) {
  Flat fa = flat(a), fb = flat(b);
  for (std::size_t i = 0; i < kFloats; ++i) fa[i] -= fb[i];
  return unflat(fa);
}

Body operator*(const Body& a, float s) {
  Flat fa = flat(a);
  for (float& v : fa) v *= s;
  return unflat(fa);
}

Body lerp(const Body& a, const Body& b, float t) {
  return a + (b - a) * t;
}

Body shifted(const Body& b, Vec3 d) {
  Body r = b;
  r.pelvis += d;
  for (auto& a : r.arm) a.fist += d;
  for (auto& l : r.leg) {
    l.ball += d;
    l.ankle += d;
  }
  return r;
}

Vec3 bonePosition(const Pose& p, Bone b) {
  return modelTransforms(p)[index(b)].translation;
}

Vec3 fistCentre(const Pose& p, int side) {
  auto m = modelTransforms(p);
  return m[index(side == 0 ? Bone::hand_L : Bone::hand_R)].apply(kFistCentre);
}

Pose solve(const Body& body, SolveReport* report, SolveState* state) {
  Pose p;
  p.pelvisOffset = body.pelvis - kBones[index(Bone::pelvis)].offset;
  Quat pelW = euler(body.pelvisRot);
  Quat chestW = euler(body.chestRot);
  Quat spineW = slerp(pelW, chestW, 0.5f);
  Quat headW = euler(body.headRot);
  Quat neckW = slerp(chestW, headW, 0.5f);
  p[Bone::pelvis] = pelW;
  p[Bone::spine] = conjugate(pelW) * spineW;
  p[Bone::chest] = conjugate(spineW) * chestW;
  p[Bone::neck] = conjugate(chestW) * neckW;
  p[Bone::head] = conjugate(neckW) * headW;
  const bool held = state && state->valid;

  const Bone clav[2] = {Bone::clavicle_L, Bone::clavicle_R};
  const Bone upper[2] = {Bone::upper_arm_L, Bone::upper_arm_R};
  const Bone fore[2] = {Bone::forearm_L, Bone::forearm_R};
  const Bone hand[2] = {Bone::hand_L, Bone::hand_R};
  for (int s = 0; s < 2; ++s) {
    const ArmSpec& a = body.arm[s];
    float sign = s == 0 ? 1.0f : -1.0f;
    p[clav[s]] = fromEulerYXZ(-a.reach * sign, 0, a.shrug * sign);
    p.handOpen[static_cast<std::size_t>(s)] = std::clamp(a.open, 0.0f, 1.0f);
  }
  auto model = modelTransforms(p);
  for (int s = 0; s < 2; ++s) {
    const ArmSpec& a = body.arm[s];
    float sign = s == 0 ? 1.0f : -1.0f;
    const Transform& clavW = model[index(clav[s])];
    Vec3 shoulder = clavW.apply(kBones[index(upper[s])].offset);
    Quat handLocal = fromEulerYXZ(0, a.wristBend, a.wristTilt * sign);
    // The wrist sits behind the fist centre by the hand's own offset, which turns with the
    // forearm; a few rounds find where.
    Vec3 wrist = a.fist - normalized(a.fist - shoulder) * kFistCentre.y * -1.0f;
    const Vec3* previous = held ? &state->armSide[s] : nullptr;
    TwoBone ik{};
    Quat upperW, flex;
    float twist = 0;
    for (int round = 0; round < 4; ++round) {
      ik = twoBone(shoulder, wrist, a.elbow, kUpperArm, kForearm, previous);
      // Upper arm frame: -Y along the upper arm, +Z toward the forearm's bend (elbow flexion is
      // a -X rotation of the forearm, which swings it toward +Z): away from the elbow's side.
      Vec3 z = perpendicular(-ik.side, ik.d1);
      if (length(z) < 0.5f) z = perpendicular(Vec3{0, 0, 1}, ik.d1);
      Vec3 y = -ik.d1;
      Vec3 x = cross(y, z);
      upperW = fromBasis(x, y, z);
      flex = axisAngle({1, 0, 0}, -ik.bend);
      Quat foreW0 = upperW * flex;
      // Twist the forearm about its own axis so the palm faces where asked.
      Vec3 palmWanted = length(a.palm) > 1e-6f ? a.palm : Vec3{-sign, 0, 0};
      Vec3 axis = rotate(foreW0, {0, 1, 0});
      Vec3 n0 = perpendicular(rotate(foreW0, {-sign, 0, 0}), axis);
      Vec3 n1 = perpendicular(palmWanted, axis);
      twist = 0;
      if (length(n1) > 0.5f && length(n0) > 0.5f)
        twist = std::atan2(dot(cross(n0, n1), axis), dot(n0, n1));
      if (held) twist = state->twist[s] + wrapAngle(twist - state->twist[s]);
      Quat handW = foreW0 * axisAngle({0, 1, 0}, twist) * handLocal;
      wrist = a.fist - rotate(handW, kFistCentre);
    }
    p[upper[s]] = conjugate(clavW.rotation) * upperW;
    p[fore[s]] = flex * axisAngle({0, 1, 0}, twist);
    p[hand[s]] = handLocal;
    if (state) {
      state->armSide[s] = ik.side;
      state->twist[s] = twist;
    }
    if (report) {
      Pose tmp = p;
      report->worstFistError =
          std::max(report->worstFistError, length(fistCentre(tmp, s) - a.fist));
    }
  }

  const Bone thigh[2] = {Bone::thigh_L, Bone::thigh_R};
  const Bone shin[2] = {Bone::shin_L, Bone::shin_R};
  const Bone foot[2] = {Bone::foot_L, Bone::foot_R};
  const Bone toe[2] = {Bone::toe_L, Bone::toe_R};
  model = modelTransforms(p);
  for (int s = 0; s < 2; ++s) {
    const LegSpec& l = body.leg[s];
    Quat footWorld = euler(l.foot);
    Vec3 ankle = engine::anim::lerp(l.ball - rotate(footWorld, kToeOffset), l.ankle,
                                    std::clamp(l.useAnkle, 0.0f, 1.0f));
    Vec3 hip = model[index(thigh[s])].translation;
    TwoBone ik = twoBone(hip, ankle, l.knee, kThigh, kShin, held ? &state->legSide[s] : nullptr);
    // Thigh frame: -Y along the thigh, +Z where the knee points (knee flexion is a +X rotation
    // of the shin, which swings it toward -Z).
    Vec3 z = perpendicular(ik.side, ik.d1);
    if (length(z) < 0.5f) z = perpendicular(Vec3{0, 0, 1}, ik.d1);
    Vec3 y = -ik.d1;
    Vec3 x = cross(y, z);
    Quat thighW = fromBasis(x, y, z);
    p[thigh[s]] = conjugate(pelW) * thighW;
    Quat flex = axisAngle({1, 0, 0}, ik.bend);
    p[shin[s]] = flex;
    Quat shinW = thighW * flex;
    Quat footW = slerp(footWorld, shinW * fromEulerYXZ(0, l.footPitch, 0),
                       std::clamp(l.footFollow, 0.0f, 1.0f));
    p[foot[s]] = conjugate(shinW) * footW;
    p[toe[s]] = fromEulerYXZ(0, -l.foot.pitch * (1.0f - l.toeFollow), 0);
    if (state) state->legSide[s] = ik.side;
    if (report) {
      Pose tmp = p;
      Vec3 reached = bonePosition(tmp, l.useAnkle > 0.5f ? foot[s] : toe[s]);
      Vec3 wanted = l.useAnkle > 0.5f ? l.ankle : l.ball;
      report->worstBallError = std::max(report->worstBallError, length(reached - wanted));
    }
  }
  if (state) state->valid = true;
  return p;
}

namespace {

float ease(Interp i, float u) {
  switch (i) {
    case Interp::linear:
      return u;
    case Interp::in:
      return u * u;
    case Interp::out:
      return u * (2 - u);
    case Interp::inOut:
    case Interp::smooth:
      return u * u * (3 - 2 * u);
  }
  return u;
}

}  // namespace

Body bodyAt(const ClipPlan& plan, float t) {
  const auto& k = plan.keys;
  if (k.size() == 1) return k[0].body;
  std::size_t n = k.size();
  // Segment i .. i+1 (cyclic for loops: the last key runs on to the first one period later).
  auto timeOf = [&](long i) {
    long m = static_cast<long>(n);
    long wraps = (i >= 0) ? i / m : -((-i + m - 1) / m);
    long j = i - wraps * m;
    return std::pair<const Key*, float>{
        &k[static_cast<std::size_t>(j)],
        k[static_cast<std::size_t>(j)].t + static_cast<float>(wraps)};
  };
  long i;
  if (plan.loop) {
    t -= std::floor(t);
    if (t < k.front().t) t += 1.0f;
    i = 0;
    while (i + 1 < static_cast<long>(n) && k[static_cast<std::size_t>(i + 1)].t <= t) ++i;
  } else {
    if (t <= k.front().t) return k.front().body;
    if (t >= k.back().t) return k.back().body;
    i = 0;
    while (k[static_cast<std::size_t>(i + 1)].t <= t) ++i;
  }
  auto [a, ta] = timeOf(i);
  auto [b, tb] = timeOf(i + 1);
  float span = tb - ta;
  if (span <= 1e-6f) return a->body;
  float u = (t - ta) / span;
  if (a->interp != Interp::smooth) return lerp(a->body, b->body, ease(a->interp, u));
  // Monotone cubic Hermite per number (harmonic-mean tangents, zero at a turn or a plateau), so
  // that a foot that has landed stays where it landed and nothing overshoots its keys. Tangents
  // are zero at the ends of a single motion and next to segments that are not smooth.
  auto tangent = [&](long j) -> Flat {
    Flat m{};
    if (!plan.loop && (j <= 0 || j >= static_cast<long>(n) - 1)) return m;
    auto [k0, t0] = timeOf(j - 1);
    auto [k1, t1] = timeOf(j);
    auto [k2, t2] = timeOf(j + 1);
    if (k0->interp != Interp::smooth || k1->interp != Interp::smooth) return m;
    Flat p0 = flat(k0->body), p1 = flat(k1->body), p2 = flat(k2->body);
    for (std::size_t c = 0; c < kFloats; ++c) {
      float d0 = (p1[c] - p0[c]) / (t1 - t0), d1 = (p2[c] - p1[c]) / (t2 - t1);
      m[c] = d0 * d1 > 0 ? 2.0f / (1.0f / d0 + 1.0f / d1) : 0.0f;
    }
    return m;
  };
  Flat m0 = tangent(i), m1 = tangent(i + 1);
  Flat pa = flat(a->body), pb = flat(b->body), r{};
  float u2 = u * u, u3 = u2 * u;
  float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
  for (std::size_t c = 0; c < kFloats; ++c)
    r[c] = pa[c] * h00 + m0[c] * span * h10 + pb[c] * h01 + m1[c] * span * h11;
  return unflat(r);
}

Vec3 rootAt(const ClipPlan& plan, float t) {
  const auto& r = plan.root;
  if (r.empty()) return {};
  if (t <= r.front().t) return r.front().p;
  if (t >= r.back().t) return r.back().p;
  std::size_t i = 0;
  while (r[i + 1].t <= t) ++i;
  float u = (t - r[i].t) / (r[i + 1].t - r[i].t);
  return lerp(r[i].p, r[i + 1].p, u * u * (3 - 2 * u));
}

namespace {

float angleBetween(Quat a, Quat b) {
  return radToDeg(2.0f * std::acos(std::min(1.0f, std::fabs(dot(a, b)))));
}

// Greedy key reduction: from each kept sample, reach as far as slerping to a later sample keeps
// every sample between within the tolerance. `keep` marks samples that must stay.
template <class T, class Mix, class Err>
std::vector<std::size_t> reduce(const std::vector<float>& t, const std::vector<T>& v,
                                const std::vector<bool>& keep, Mix mix, Err err, float tol) {
  std::vector<std::size_t> kept{0};
  std::size_t i = 0;
  std::size_t n = t.size();
  while (i + 1 < n) {
    std::size_t best = i + 1;
    for (std::size_t j = i + 2; j < n; ++j) {
      bool ok = true;
      for (std::size_t k = i + 1; k < j && ok; ++k) {
        float u = (t[k] - t[i]) / (t[j] - t[i]);
        ok = err(mix(v[i], v[j], u), v[k]) <= tol;
      }
      if (!ok) break;
      best = j;
      if (keep[j]) break;
    }
    // Never step over a sample that must stay.
    for (std::size_t k = i + 1; k < best; ++k)
      if (keep[k]) {
        best = k;
        break;
      }
    kept.push_back(best);
    i = best;
  }
  return kept;
}

}  // namespace

namespace {

// Keeps a leg's ball and ankle in agreement with the one it reaches for, so that keys of either
// kind blend smoothly.
void syncLegs(Body& b) {
  for (auto& l : b.leg) {
    Vec3 toe = rotate(fromEulerYXZ(l.foot.yaw, l.foot.pitch, l.foot.roll), kToeOffset);
    if (l.useAnkle > 0.5f)
      l.ball = l.ankle + toe;
    else
      l.ankle = l.ball - toe;
  }
}

}  // namespace

// A pelvis too far from where the feet stand would leave the legs straight and the feet in
// the air (or under the floor): the pelvis comes toward the feet until both legs reach, with a
// little bend left in the knees.
void settleOnFeet(Body& b) {
  const Bone thigh[2] = {Bone::thigh_L, Bone::thigh_R};
  const float reach = kThigh + kShin - 0.006f;  // about 10 degrees of knee bend
  for (int round = 0; round < 12; ++round) {
    auto m = modelTransforms(solve(b));
    float worst = 0;
    Vec3 toward{};
    for (int s = 0; s < 2; ++s) {
      const LegSpec& l = b.leg[s];
      Vec3 ankle = engine::anim::lerp(
          l.ball - rotate(fromEulerYXZ(l.foot.yaw, l.foot.pitch, l.foot.roll), kToeOffset), l.ankle,
          std::clamp(l.useAnkle, 0.0f, 1.0f));
      Vec3 d = ankle - m[index(thigh[s])].translation;
      float excess = length(d) - reach;
      if (excess > worst) worst = excess, toward = normalized(d);
    }
    if (worst <= 1e-4f) return;
    b.pelvis += toward * worst;
  }
}

Clip build(const ClipPlan& planIn, std::vector<std::string>& warnings) {
  ClipPlan plan = planIn;
  for (auto& k : plan.keys) syncLegs(k.body);
  // Samples: a 60 Hz grid plus every key and the hit.
  std::vector<float> times;
  int steps = std::max(8, static_cast<int>(std::lround(plan.length * 60.0f)));
  for (int i = 0; i <= steps; ++i)
    times.push_back(static_cast<float>(i) / static_cast<float>(steps));
  for (const auto& k : plan.keys) times.push_back(k.t);
  for (const auto& r : plan.root) times.push_back(r.t);
  if (plan.hit >= 0) times.push_back(plan.hit);
  for (const auto& e : plan.events) times.push_back(e.t);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end(),
                          [](float a, float b) { return std::fabs(a - b) < 1e-5f; }),
              times.end());
  std::vector<bool> keep(times.size(), false);
  auto mark = [&](float f) {
    for (std::size_t i = 0; i < times.size(); ++i)
      if (std::fabs(times[i] - f) < 1e-5f) keep[i] = true;
  };
  for (const auto& k : plan.keys) mark(k.t);
  if (plan.hit >= 0) mark(plan.hit);
  keep.front() = keep.back() = true;

  std::vector<Pose> poses;
  std::vector<Vec3> roots;
  SolveReport worst;
  float worstFistAt = 0, worstFootAt = 0;
  // Frames are solved in order, each from the last, so that no joint flips; a loop starts from
  // where its last frames leave the solver, so that its seam is continuous too.
  SolveState state;
  if (plan.loop)
    for (std::size_t i = times.size() / 2; i < times.size(); ++i)
      solve(shifted(bodyAt(plan, times[i]), -rootAt(plan, times[i])), nullptr, &state);
  for (float t : times) {
    Vec3 root = rootAt(plan, t);
    Body b = shifted(bodyAt(plan, t), -root);
    settleOnFeet(b);
    SolveReport r;
    poses.push_back(solve(b, &r, &state));
    roots.push_back(root);
    if (r.worstFistError > worst.worstFistError)
      worst.worstFistError = r.worstFistError, worstFistAt = t;
    if (r.worstBallError > worst.worstBallError)
      worst.worstBallError = r.worstBallError, worstFootAt = t;
  }
  if (worst.worstFistError > 0.01f)
    warnings.push_back(plan.name + ": a fist misses its target by " +
                       std::to_string(worst.worstFistError) + " m at t " +
                       std::to_string(worstFistAt));
  if (worst.worstBallError > 0.01f)
    warnings.push_back(plan.name + ": a foot misses its target by " +
                       std::to_string(worst.worstBallError) + " m at t " +
                       std::to_string(worstFootAt));

  // A loop's last frame is its first: the solver's memory must not open the seam.
  if (plan.loop && times.back() >= 1.0f - 1e-5f) poses.back() = poses.front();

  Clip clip;
  clip.name = plan.name;
  clip.length = plan.length;
  clip.loop = plan.loop;
  clip.events = plan.events;
  auto roundT = [](float t) { return std::round(t * 1e4f) / 1e4f; };
  for (std::size_t b = 0; b < kBoneCount; ++b) {
    std::vector<Quat> q;
    for (const auto& p : poses) {
      Quat r = p.rotation[b];
      if (!q.empty() && dot(q.back(), r) < 0) r = negate(r);
      q.push_back(r);
    }
    auto kept = reduce(
        times, q, keep, [](Quat a, Quat c, float u) { return slerp(a, c, u); }, angleBetween,
        0.25f);
    bool still =
        std::all_of(q.begin(), q.end(), [&](Quat r) { return angleBetween(r, Quat{}) < 0.01f; });
    if (still) continue;  // bind all along: no track
    for (std::size_t i : kept) clip.tracks[b].push_back({roundT(times[i]), q[i]});
  }
  auto posErr = [](Vec3 a, Vec3 c) { return length(a - c); };
  auto posMix = [](Vec3 a, Vec3 c, float u) { return engine::anim::lerp(a, c, u); };
  if (!plan.root.empty()) {
    for (std::size_t i : reduce(times, roots, keep, posMix, posErr, 0.001f))
      clip.root.push_back({roundT(times[i]), roots[i]});
  }
  std::vector<Vec3> pelvis;
  for (const auto& p : poses) pelvis.push_back(p.pelvisOffset);
  for (std::size_t i : reduce(times, pelvis, keep, posMix, posErr, 0.001f))
    clip.pelvisOffset.push_back({roundT(times[i]), pelvis[i]});
  std::vector<Vec3> hands;
  for (const auto& p : poses) hands.push_back({p.handOpen[0], p.handOpen[1], 0});
  for (std::size_t i : reduce(times, hands, keep, posMix, posErr, 0.02f))
    clip.hands.push_back({roundT(times[i]), {hands[i].x, hands[i].y}});
  return clip;
}

}  // namespace clipgen
