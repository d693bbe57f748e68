#include "app/coach/figure.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "app/coach/implicit.h"
#include "engine/anim/skeleton.h"

namespace kavro::coach {

namespace {

using engine::anim::Bone;
using engine::render::MeshData;
using engine::render::Paint;

int bone(Bone b) {
  return static_cast<int>(engine::anim::index(b));
}

float smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

Quat turn(Vec3 axis, float degrees) {
  return engine::anim::axisAngle(engine::render::normalize(axis), engine::anim::degToRad(degrees));
}

Paint paint(float r, float g, float b, float gloss, std::array<float, 4> mask = {1, 0, 0, 0}) {
  return Paint{{r, g, b, gloss}, mask};
}
constexpr std::array<float, 4> kNoTint{0, 0, 0, 0};

// ---------------------------------------------------------------------------------------------
// Skinning: which bones a point of the bind pose follows, by body part (the field mixes parts
// where they melt together).

struct Joint {
  float y, zone;
};

Influences chain(float y, std::span<const Bone> bones, std::span<const Joint> joints) {
  for (std::size_t j = 0; j < joints.size(); ++j) {
    const Joint& jt = joints[j];
    if (y > jt.y + jt.zone) return engine::render::rigid(bone(bones[j]));
    if (y >= jt.y - jt.zone)
      return engine::render::blend(bone(bones[j]), bone(bones[j + 1]),
                                   smooth(jt.y + jt.zone, jt.y - jt.zone, y));
  }
  return engine::render::rigid(bone(bones.back()));
}

struct Side {
  float sign;
  Bone clavicle, upperArm, forearm, hand, thigh, shin, foot, toe;
};
const Side kSides[2] = {{1, Bone::clavicle_L, Bone::upper_arm_L, Bone::forearm_L, Bone::hand_L,
                         Bone::thigh_L, Bone::shin_L, Bone::foot_L, Bone::toe_L},
                        {-1, Bone::clavicle_R, Bone::upper_arm_R, Bone::forearm_R, Bone::hand_R,
                         Bone::thigh_R, Bone::shin_R, Bone::foot_R, Bone::toe_R}};

// The figure is sculpted and meshed with the arms held out from the sides (the bind pose has
// them hanging against the trunk, too close for the surface to keep them apart), then put back
// into the bind pose through its own skin.
constexpr float kArmsOut = 32;  // degrees
// The legs a little apart as well, so that wide shorts keep a leg each.
constexpr float kLegsOut = 7;

const engine::anim::SkinningMatrices& modelingMatrices() {
  static const engine::anim::SkinningMatrices m = [] {
    engine::anim::Pose p;
    p[Bone::upper_arm_L] = engine::anim::fromEulerYXZ(0, 0, kArmsOut);
    p[Bone::upper_arm_R] = engine::anim::fromEulerYXZ(0, 0, -kArmsOut);
    p[Bone::thigh_L] = engine::anim::fromEulerYXZ(0, 0, kLegsOut);
    p[Bone::thigh_R] = engine::anim::fromEulerYXZ(0, 0, -kLegsOut);
    engine::anim::SkinningMatrices out;
    engine::anim::skinningMatrices(p, out);
    return out;
  }();
  return m;
}

// An arm's point from the modeling pose back to the bind pose.
Vec3 armIn(int side, Vec3 p) {
  static const engine::render::Mat4 inv[2] = {
      engine::render::inverse(modelingMatrices()[engine::anim::index(Bone::upper_arm_L)]),
      engine::render::inverse(modelingMatrices()[engine::anim::index(Bone::upper_arm_R)])};
  return engine::render::transformPoint(inv[side], p);
}

Vec3 legIn(int side, Vec3 p) {
  static const engine::render::Mat4 inv[2] = {
      engine::render::inverse(modelingMatrices()[engine::anim::index(Bone::thigh_L)]),
      engine::render::inverse(modelingMatrices()[engine::anim::index(Bone::thigh_R)])};
  return engine::render::transformPoint(inv[side], p);
}

Blob legBlobOut(int side, Blob b) {
  const auto& m =
      modelingMatrices()[engine::anim::index(side == 0 ? Bone::thigh_L : Bone::thigh_R)];
  b.a = engine::render::transformPoint(m, b.a);
  b.b = engine::render::transformPoint(m, b.b);
  b.rotation = (side == 0 ? engine::anim::fromEulerYXZ(0, 0, kLegsOut)
                          : engine::anim::fromEulerYXZ(0, 0, -kLegsOut)) *
               b.rotation;
  return b;
}

Blob armBlobOut(int side, Blob b) {
  const auto& m =
      modelingMatrices()[engine::anim::index(side == 0 ? Bone::upper_arm_L : Bone::upper_arm_R)];
  b.a = engine::render::transformPoint(m, b.a);
  b.b = engine::render::transformPoint(m, b.b);
  b.rotation = (side == 0 ? engine::anim::fromEulerYXZ(0, 0, kArmsOut)
                          : engine::anim::fromEulerYXZ(0, 0, -kArmsOut)) *
               b.rotation;
  return b;
}

Influences trunkSkin(Vec3 p) {
  static const Bone bones[] = {Bone::head, Bone::neck, Bone::chest, Bone::spine, Bone::pelvis};
  static const Joint joints[] = {{1.61f, 0.025f}, {1.495f, 0.035f}, {1.27f, 0.06f}, {1.08f, 0.06f}};
  Influences inf = chain(p.y, bones, joints);
  // The trapezius and the top of the shoulders follow the clavicles a little (shrugs, reaches).
  float c = smooth(0.09f, 0.16f, std::fabs(p.x)) * smooth(1.37f, 1.45f, p.y) * 0.5f;
  if (c > 0) {
    Bone clav = p.x > 0 ? Bone::clavicle_L : Bone::clavicle_R;
    for (float& w : inf.weights) w *= 1 - c;
    inf.bones[2] = static_cast<std::uint8_t>(bone(clav));
    inf.weights[2] = c;
  }
  return inf;
}

Influences armSkin(Vec3 p, const Side& s) {
  const Bone bones[] = {s.clavicle, s.upperArm, s.forearm, s.hand};
  static const Joint joints[] = {{1.47f, 0.035f}, {1.16f, 0.04f}, {0.905f, 0.022f}};
  return chain(p.y, bones, joints);
}

Influences legSkin(Vec3 p, const Side& s) {
  if (p.y < 0.11f) {
    // The foot, bending into the toe bone past the ball.
    if (p.y < 0.075f)
      return engine::render::blend(bone(s.foot), bone(s.toe), smooth(0.10f, 0.15f, p.z));
  }
  const Bone bones[] = {Bone::pelvis, s.thigh, s.shin, s.foot};
  static const Joint joints[] = {{0.90f, 0.05f}, {0.48f, 0.045f}, {0.075f, 0.025f}};
  return chain(p.y, bones, joints);
}

// ---------------------------------------------------------------------------------------------
// Anatomy: the blobs of each part, for the man (proportions 1) and the woman.

struct Anatomy {
  bool female = false;
  std::vector<Blob> trunk, head, arm[2], hand[2], leg[2], foot[2];
  // Landmarks the clothes are cut to.
  float waist = 1.10f, hips = 0.93f, neckBase = 1.48f;
};

Anatomy makeAnatomy(bool female) {
  Anatomy a;
  a.female = female;
  const float w = female ? 0.9f : 1.0f;   // trunk width
  const float m = female ? 0.82f : 1.0f;  // muscle bulk of the limbs
  auto& T = a.trunk;
  // Pelvis and seat: the woman's wider and rounder.
  T.push_back(
      Blob::ellipsoid({0, 0.935f, -0.01f}, {female ? 0.175f : 0.158f, 0.105f, 0.105f}, 0.04f));
  for (float sx : {1.0f, -1.0f})
    T.push_back(Blob::ellipsoid({0.078f * sx, 0.905f, -0.068f},
                                {female ? 0.09f : 0.082f, 0.095f, female ? 0.082f : 0.072f},
                                0.035f));
  // Belly and waist: a narrow waist over the hips, a flat belly.
  T.push_back(Blob::ellipsoid({0, 1.02f, 0.012f}, {0.138f * w, 0.085f, 0.092f}, 0.045f));
  T.push_back(
      Blob::ellipsoid({0, 1.11f, 0.0f}, {(female ? 0.116f : 0.128f), 0.085f, 0.085f}, 0.05f));
  // Ribcage and chest: the man's broad with a V to the waist.
  T.push_back(Blob::ellipsoid({0, 1.29f, 0.006f}, {0.148f * w, 0.15f, 0.1f}, 0.05f));
  T.push_back(Blob::ellipsoid({0, 1.33f, -0.03f}, {0.165f * w, 0.13f, 0.088f}, 0.04f));  // back
  for (float sx : {1.0f, -1.0f}) {
    // Lats, wings under the arms.
    T.push_back(Blob::cone({0.122f * sx * w, 1.35f, -0.035f}, {0.088f * sx * w, 1.15f, -0.03f},
                           0.052f * w, 0.03f, 0.04f));
    if (female) {
      // Breasts, athletic.
      T.push_back(Blob::ellipsoid({0.058f * sx, 1.325f, 0.09f}, {0.056f, 0.052f, 0.045f}, 0.03f,
                                  turn({0, 1, 0}, 14 * sx)));
    } else {
      // Pectorals: broad, flat plates.
      T.push_back(Blob::ellipsoid({0.064f * sx, 1.35f, 0.07f}, {0.078f, 0.05f, 0.034f}, 0.03f,
                                  turn({0, 0, 1}, -10 * sx)));
    }
  }
  // The shoulder girdle, the trapezius up the neck.
  T.push_back(Blob::cone({-0.14f * w, 1.44f, -0.012f}, {0.14f * w, 1.44f, -0.012f},
                         female ? 0.048f : 0.055f, female ? 0.048f : 0.055f, 0.04f));
  T.push_back(Blob::ellipsoid({0, 1.47f, -0.035f}, {0.1f * w, 0.045f, 0.055f}, 0.04f));
  // Neck.
  T.push_back(Blob::cone({0, 1.44f, -0.008f}, {0, 1.61f, 0.004f}, female ? 0.05f : 0.058f,
                         female ? 0.045f : 0.052f, 0.03f));

  // Head: cranium, face, jaw, cheekbones, brow, nose, lips, ears; eye sockets and the mouth's
  // line carved in. The woman's smaller, finer jawed.
  auto& H = a.head;
  const float k = female ? 0.95f : 1.0f;
  auto P = [&](float x, float y, float z) { return Vec3{x * k, 1.60f + (y - 1.60f) * k, z * k}; };
  H.push_back(Blob::ellipsoid(P(0, 1.697f, -0.008f), Vec3{0.078f, 0.103f, 0.097f} * k, 0.03f));
  H.push_back(Blob::ellipsoid(P(0, 1.632f, 0.03f),
                              Vec3{female ? 0.056f : 0.061f, 0.066f, 0.072f} * k, 0.035f));
  H.push_back(Blob::ellipsoid(P(0, 1.578f, 0.058f),
                              Vec3{female ? 0.024f : 0.03f, 0.022f, 0.026f} * k,
                              0.03f));  // chin
  for (float sx : {1.0f, -1.0f}) {
    // Jaw line from the ear to the chin.
    H.push_back(Blob::cone(P(0.054f * sx, 1.627f, -0.01f), P(0.025f * sx, 1.578f, 0.058f),
                           0.016f * k, 0.013f * k, 0.025f));
    H.push_back(Blob::ellipsoid(P(0.048f * sx, 1.664f, 0.06f),
                                Vec3{0.021f, 0.015f, 0.019f} * k * (female ? 0.85f : 1.0f),
                                0.025f));  // cheekbones
    // Ears: flattened shells a little behind the jaw.
    H.push_back(Blob::ellipsoid(P(0.078f * sx, 1.672f, -0.008f), Vec3{0.012f, 0.029f, 0.019f} * k,
                                0.008f, turn({0, 1, 0}, -12 * sx)));
    // Eyelids over the eyeballs: the upper heavier, the lower a soft rim.
    H.push_back(Blob::ellipsoid(P(0.032f * sx, 1.6945f, 0.0862f),
                                Vec3{0.0165f, 0.0082f, 0.0118f} * k, 0.006f));
    H.push_back(Blob::ellipsoid(P(0.032f * sx, 1.6795f, 0.0855f),
                                Vec3{0.0145f, 0.0045f, 0.0095f} * k, 0.005f));
  }
  H.push_back(Blob::cone(P(-0.042f, 1.712f, 0.078f), P(0.042f, 1.712f, 0.078f),
                         (female ? 0.0075f : 0.0095f) * k, (female ? 0.0075f : 0.0095f) * k,
                         0.022f));  // brow ridge
  // Nose: the bridge, the tip and the wings.
  const float nose = female ? 0.88f : 1.0f;
  H.push_back(Blob::cone(P(0, 1.705f, 0.095f), P(0, 1.705f - 0.049f * nose, 0.095f + 0.021f * nose),
                         0.0075f * k, 0.0105f * k * nose, 0.012f));
  H.push_back(Blob::ellipsoid(P(0, 1.705f - 0.053f * nose, 0.095f + 0.016f * nose),
                              Vec3{0.0155f, 0.011f, 0.012f} * k * nose, 0.01f));
  // Lips: the upper and the lower.
  H.push_back(Blob::ellipsoid(
      P(0, 1.623f, 0.099f), Vec3{female ? 0.021f : 0.022f, female ? 0.0068f : 0.0058f, 0.0095f} * k,
      0.008f));
  H.push_back(Blob::ellipsoid(P(0, 1.611f, 0.097f),
                              Vec3{0.019f, female ? 0.0078f : 0.0068f, 0.0095f} * k, 0.008f));
  for (float sx : {1.0f, -1.0f}) {
    Blob socket =
        Blob::ellipsoid(P(0.032f * sx, 1.6867f, 0.097f), Vec3{0.0175f, 0.0063f, 0.014f} * k, 0.004f,
                        turn({0, 0, 1}, 4 * sx));
    socket.carve = true;
    H.push_back(socket);
  }
  Blob mouth = Blob::ellipsoid(P(0, 1.617f, 0.108f), Vec3{0.019f, 0.0012f, 0.006f} * k, 0.003f);
  mouth.carve = true;
  H.push_back(mouth);

  for (int i = 0; i < 2; ++i) {
    const float s = kSides[i].sign;
    const float x = 0.18f * s;
    auto& A = a.arm[i];
    // Deltoid cap, biceps and triceps, the elbow, the forearm tapering to the wrist.
    A.push_back(Blob::ellipsoid({0.183f * s, 1.432f, 0.012f}, Vec3{0.054f * m, 0.08f, 0.06f * m},
                                0.03f, turn({0, 0, 1}, -14 * s)));
    A.push_back(Blob::cone({x, 1.43f, 0.01f}, {x, 1.17f, 0.014f}, 0.046f * m, 0.038f, 0.03f));
    A.push_back(Blob::ellipsoid({x - 0.002f * s, 1.30f, 0.036f},
                                Vec3{0.036f * m, 0.072f, 0.034f * m}, 0.03f));
    A.push_back(Blob::ellipsoid({x + 0.003f * s, 1.31f, -0.018f},
                                Vec3{0.04f * m, 0.085f, 0.034f * m}, 0.03f));
    A.push_back(Blob::cone({x, 1.17f, 0.012f}, {x, 0.915f, 0.02f}, 0.04f * m, 0.026f, 0.025f));
    A.push_back(Blob::ellipsoid({x, 1.095f, 0.02f}, Vec3{0.041f * m, 0.07f, 0.036f * m}, 0.03f));
    A.push_back(Blob::cone({x, 0.93f, 0.02f}, {x, 0.895f, 0.021f}, 0.026f, 0.025f, 0.015f));

    // The hand hanging palm to the thigh, fingers loosely curled toward the palm (toward the
    // body: -x on the left), the thumb along the front.
    const float hk = female ? 0.9f : 1.0f;
    auto& Hd = a.hand[i];
    auto hp = [&](float dx, float y, float z) {
      return Vec3{x + dx * s * hk, 0.905f - (0.905f - y) * hk, 0.02f + (z - 0.02f) * hk};
    };
    Hd.push_back(
        Blob::cone(hp(0, 0.915f, 0.021f), hp(0, 0.89f, 0.022f), 0.025f * hk, 0.024f * hk, 0.012f));
    Hd.push_back(
        Blob::ellipsoid(hp(0.002f, 0.848f, 0.026f), Vec3{0.016f, 0.045f, 0.04f} * hk, 0.012f));
    const float fz[4] = {0.054f, 0.033f, 0.013f, -0.006f};  // index to little finger
    const float flen[4] = {1.0f, 1.06f, 1.0f, 0.82f};
    for (int f = 0; f < 4; ++f) {
      float L = flen[f];
      Vec3 knuckle = hp(0.004f, 0.806f, fz[f]);
      Vec3 middle = hp(-0.004f, 0.806f - 0.034f * L, fz[f] + 0.002f);
      Vec3 tip = hp(-0.024f, 0.806f - 0.052f * L, fz[f] + 0.003f);
      float r = (f == 3 ? 0.0078f : 0.0088f) * hk;
      Hd.push_back(Blob::cone(knuckle, middle, r, r * 0.92f, 0.006f));
      Hd.push_back(Blob::cone(middle, tip, r * 0.92f, r * 0.8f, 0.005f));
    }
    Hd.push_back(Blob::cone(hp(-0.008f, 0.868f, 0.048f), hp(-0.016f, 0.835f, 0.066f), 0.012f * hk,
                            0.01f * hk, 0.01f));
    Hd.push_back(Blob::cone(hp(-0.016f, 0.835f, 0.066f), hp(-0.022f, 0.812f, 0.068f), 0.01f * hk,
                            0.0085f * hk, 0.006f));

    auto& Lg = a.leg[i];
    const float lx = 0.10f * s;
    const float t = female ? 1.04f : 1.0f;  // the woman's thighs fuller at the top
    Lg.push_back(Blob::ellipsoid({lx, 0.875f, 0.004f}, Vec3{0.085f * t, 0.1f, 0.088f}, 0.04f));
    Lg.push_back(Blob::cone({lx, 0.9f, 0.0f}, {lx, 0.52f, 0.012f}, 0.083f * t, 0.05f * m, 0.04f));
    Lg.push_back(Blob::ellipsoid({lx + 0.006f * s, 0.71f, 0.04f}, Vec3{0.062f, 0.16f, 0.052f} * m,
                                 0.04f));  // quadriceps
    Lg.push_back(Blob::ellipsoid({lx, 0.73f, -0.028f}, Vec3{0.058f, 0.14f, 0.05f} * m, 0.04f));
    Lg.push_back(Blob::ellipsoid({lx - 0.01f * s, 0.8f, 0.0f}, Vec3{0.058f * t, 0.1f, 0.06f},
                                 0.04f));  // inner thigh
    Lg.push_back(Blob::ellipsoid({lx, 0.48f, 0.012f}, Vec3{0.042f, 0.04f, 0.044f}, 0.04f));  // knee
    Lg.push_back(Blob::cone({lx, 0.47f, 0.0f}, {lx, 0.1f, -0.004f}, 0.044f, 0.03f, 0.03f));
    Lg.push_back(Blob::ellipsoid({lx + 0.004f * s, 0.355f, -0.028f},
                                 Vec3{0.046f, 0.095f, 0.044f} * m,
                                 0.035f));  // calf
    Lg.push_back(Blob::cone({lx, 0.11f, -0.005f}, {lx, 0.06f, -0.005f}, 0.031f, 0.03f, 0.02f));
    auto& F = a.foot[i];
    const float fk = female ? 0.92f : 1.0f;
    F.push_back(
        Blob::ellipsoid({lx, 0.04f, -0.035f * fk}, Vec3{0.032f, 0.038f, 0.042f} * fk, 0.02f));
    F.push_back(Blob::ellipsoid({lx + 0.006f * s, 0.033f, 0.06f * fk},
                                Vec3{0.042f, 0.03f, 0.1f} * fk, 0.025f));
    F.push_back(Blob::ellipsoid({lx + 0.008f * s, 0.02f, 0.16f * fk},
                                Vec3{0.04f, 0.019f, 0.042f} * fk, 0.02f));
  }
  return a;
}

// Which parts go into a field.
struct Pieces {
  bool trunk = true, head = true, arms = true, hands = false, legs = true, feet = true;
};

// The groups of a field: the trunk (with the head), each arm, each leg; the arms melt into the
// trunk only at the shoulder, the legs only at the hips.
Field makeField(const Anatomy& a, const Pieces& pc) {
  Field f;
  int trunk = f.addGroup(trunkSkin);
  if (pc.trunk)
    for (const Blob& b : a.trunk) f.add(trunk, b);
  if (pc.head)
    for (const Blob& b : a.head) f.add(trunk, b);
  for (int i = 0; i < 2; ++i) {
    const Side& s = kSides[i];
    int arm = f.addGroup([s, i](Vec3 p) { return armSkin(armIn(i, p), s); });
    if (pc.arms)
      for (const Blob& b : a.arm[i]) f.add(arm, armBlobOut(i, b));
    if (pc.hands)
      for (const Blob& b : a.hand[i]) f.add(arm, armBlobOut(i, b));
    f.join(arm, trunk, [](Vec3 p) { return 0.04f * smooth(1.29f, 1.37f, p.y); });
    int leg = f.addGroup([s, i](Vec3 p) { return legSkin(legIn(i, p), s); });
    if (pc.legs)
      for (const Blob& b : a.leg[i]) f.add(leg, legBlobOut(i, b));
    if (pc.feet)
      for (const Blob& b : a.foot[i]) f.add(leg, legBlobOut(i, b));
    // At the hip the leg melts into the seat and the belly; lower the thighs only meet.
    f.join(leg, trunk, [](Vec3 p) { return 0.045f * smooth(0.80f, 0.88f, p.y); });
  }
  return f;
}

// The whole figure's box, in the bind pose.
// The whole figure's box, in the modeling pose.
MeshRegion figureBox(float cell) {
  return {{-0.6f, -0.02f, -0.2f}, {0.6f, 1.84f, 0.22f}, cell};
}

// Texture coordinates in metres for fine surface detail: the rest-pose position seen along the
// axis the surface faces most (the detail's seams fall where that axis changes, and fine grain
// hides them).
void projectCoordinates(MeshData& mesh) {
  for (auto& v : mesh.vertices) {
    Vec3 n = v.normal, p = v.position;
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az)
      v.uv = {p.z, p.y};
    else if (ay >= az)
      v.uv = {p.x, p.z};
    else
      v.uv = {p.x, p.y};
  }
  mesh.recomputeTangents();
}

// A mesh made in the modeling pose put into the bind pose: each vertex through the inverse of
// its own blended skin.
MeshData toBindPose(MeshData mesh) {
  const auto& mats = modelingMatrices();
  for (auto& v : mesh.vertices) {
    engine::render::Mat4 m{};
    for (int k = 0; k < engine::render::kMaxInfluences; ++k) {
      float w = v.weights[static_cast<std::size_t>(k)];
      if (w <= 0) continue;
      const auto& b = mats[v.bones[static_cast<std::size_t>(k)]];
      for (int e = 0; e < 16; ++e)
        m[static_cast<std::size_t>(e)] += b[static_cast<std::size_t>(e)] * w;
    }
    engine::render::Mat4 inv = engine::render::inverse(m);
    v.position = engine::render::transformPoint(inv, v.position);
    v.normal = engine::render::normalize(engine::render::transformDirection(inv, v.normal));
  }
  projectCoordinates(mesh);
  return mesh;
}

// Meshes a figure part in the modeling pose and puts it into the bind pose.
MeshData meshPart(const Field& f, const MeshRegion& box, const std::function<Paint(Vec3)>& paintFn,
                  std::string name) {
  MeshData m = toBindPose(MeshField(f, box, nullptr, std::move(name)));
  // Painted where each point is in the bind pose, as the paint functions are written.
  if (paintFn)
    for (auto& v : m.vertices) {
      Paint pt = paintFn(v.position);
      v.paint = pt.paint;
      v.mask = pt.mask;
    }
  return m;
}

// ---------------------------------------------------------------------------------------------
// Skin paint: lips, brows, nails; a little warmth on the cheeks and the joints.

Paint skinPaint(Vec3 p, bool female) {
  float r = 1, g = 1, b = 1;
  // Knuckles, elbows and knees a touch ruddier.
  float ruddy = 0.0f;
  if (p.y > 1.55f) {
    float k = female ? 0.95f : 1.0f;
    auto hy = [&](float y) { return 1.60f + (y - 1.60f) * k; };
    // Lips.
    float lx = std::fabs(p.x) / k;
    if (lx < 0.022f && p.y > hy(1.603f) && p.y < hy(1.63f) && p.z > 0.09f * k) {
      float edge = smooth(0.022f, 0.017f, lx);
      r -= (female ? 0.1f : 0.06f) * edge;
      g -= (female ? 0.34f : 0.22f) * edge;
      b -= (female ? 0.28f : 0.2f) * edge;
    }
    // Brows: a soft dark arc above each eye.
    float bx = lx - 0.036f, by = p.y - hy(1.712f) + 0.0025f * (bx * 40) * (bx * 40);
    if (std::fabs(bx) < 0.022f && std::fabs(by) < (female ? 0.0035f : 0.005f) && p.z > 0.07f * k) {
      float e = smooth(0.022f, 0.012f, std::fabs(bx));
      r -= 0.7f * e, g -= 0.74f * e, b -= 0.76f * e;
    }
    // The lash line along the upper lid, a softer shade under the lower one.
    {
      float ex = lx - 0.032f, ey = (p.y - 1.60f) / k + 1.60f - 1.688f, ez = p.z / k - 0.08f;
      float ed = std::sqrt(ex * ex + ey * ey + ez * ez);
      if (ez > 0.0f && std::fabs(ex) < 0.016f) {
        float rim = smooth(0.0162f, 0.0128f, ed);
        float upper = rim * smooth(0.0005f, 0.003f, ey);
        float lower = rim * smooth(-0.001f, -0.004f, ey) * 0.3f;
        float e = std::max(upper * 0.8f, lower);
        r -= 0.75f * e, g -= 0.78f * e, b -= 0.78f * e;
      }
    }
    // Cheeks.
    float cx = lx - 0.045f, cy = p.y - hy(1.65f);
    float cheek = std::max(0.0f, 1 - (cx * cx + cy * cy) / (0.02f * 0.02f));
    ruddy += 0.05f * cheek;
  }
  if (std::fabs(std::fabs(p.x) - 0.18f) < 0.04f && p.y < 0.86f && p.y > 0.72f) ruddy += 0.04f;
  r -= ruddy * 0.2f, g -= ruddy, b -= ruddy * 0.8f;
  return paint(r, g, b, p.y > 1.55f ? 0.55f : 0.5f);
}

// ---------------------------------------------------------------------------------------------
// The body, the head, the hands.

MeshData bodyMesh(const Anatomy& a) {
  Field f = makeField(a, {});
  // Under the head's own finer mesh the body shrinks a little, so the head's surface shows.
  f.setOffset([](Vec3 p) { return -0.0025f * smooth(1.505f, 1.53f, p.y); });
  f.finish();
  MeshRegion box = figureBox(0.009f);
  box.max.y = 1.62f;
  box.keep = 0.42f;
  return meshPart(
      f, box, [&](Vec3 p) { return skinPaint(p, a.female); }, "Body");
}

void addEyes(MeshData& mesh, bool female) {
  engine::render::MeshBuilder b;
  b.setBone(bone(Bone::head));
  const float k = female ? 0.95f : 1.0f;
  for (float sx : {1.0f, -1.0f}) {
    Vec3 c{0.032f * sx * k, 1.60f + (1.688f - 1.60f) * k, 0.08f * k};
    const float r = 0.0118f * k;
    // White, the iris (brown, lighter at its rim) and the pupil, looking straight ahead.
    b.setPaintFn([c, r](Vec3 p, float, float) {
      Vec3 d = engine::render::normalize(p - c);
      float off = std::sqrt(d.x * d.x + d.y * d.y);
      if (d.z > 0 && off < 0.2f) return paint(0.02f, 0.018f, 0.015f, 0.95f, kNoTint);
      // The iris darker at its rim (the limbal ring).
      if (d.z > 0 && off < 0.5f) {
        float ring = smooth(0.4f, 0.5f, off);
        return paint(0.26f - 0.16f * ring, 0.15f - 0.1f * ring, 0.07f - 0.04f * ring, 0.92f,
                     kNoTint);
      }
      return paint(0.8f, 0.76f, 0.72f, 0.9f, kNoTint);
    });
    b.ellipsoid(c, {r, r, r}, 10, 16);
  }
  MeshData eyes = b.take("Eyes");
  engine::render::SubMesh skin{0, static_cast<std::uint32_t>(mesh.indices.size())};
  auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  auto first = static_cast<std::uint32_t>(mesh.indices.size());
  mesh.vertices.insert(mesh.vertices.end(), eyes.vertices.begin(), eyes.vertices.end());
  for (auto i : eyes.indices) mesh.indices.push_back(base + i);
  mesh.subMeshes = {skin, {first, static_cast<std::uint32_t>(eyes.indices.size())}};
}

MeshData headMesh(const Anatomy& a) {
  Field f = makeField(a, {true, true, false, false, false, false});
  f.finish();
  MeshRegion box{{-0.11f, 1.505f, -0.13f}, {0.11f, 1.82f, 0.15f}, 0.0042f, 0.5f};
  MeshData m = meshPart(
      f, box, [&](Vec3 p) { return skinPaint(p, a.female); }, "Head");
  addEyes(m, a.female);
  return m;
}

MeshData handsMesh(const Anatomy& a) {
  Field f;
  for (int i = 0; i < 2; ++i) {
    const Side& s = kSides[i];
    int g = f.addGroup([s, i](Vec3 p) { return armSkin(armIn(i, p), s); });
    for (const Blob& b : a.hand[i]) f.add(g, armBlobOut(i, b));
    // The wrist a little into the forearm, under the body's skin there.
    f.add(g, armBlobOut(i, Blob::cone({0.18f * s.sign, 0.94f, 0.02f},
                                      {0.18f * s.sign, 0.91f, 0.021f}, 0.026f, 0.025f, 0.015f)));
  }
  f.finish();
  MeshRegion box{{-0.62f, 0.74f, -0.05f}, {0.62f, 1.1f, 0.11f}, 0.0042f, 0.45f};
  return meshPart(
      f, box,
      [&](Vec3 p) {
        Paint pt = skinPaint(p, a.female);
        // Nails: paler, glossier at the fingertips' backs.
        if (p.y < 0.77f) pt.paint[3] = 0.7f;
        return pt;
      },
      "Hands");
}

// Boxing gloves: a padded fist round the hand, the thumb along its front, a cuff up the wrist
// with a band. The glove follows the hand, its cuff the forearm as well.
MeshData glovesMesh(const Anatomy& a) {
  MeshData out;
  Field f;
  const float k = a.female ? 0.93f : 1.0f;
  for (int i = 0; i < 2; ++i) {
    const Side& s = kSides[i];
    const float x = 0.18f * s.sign;
    int g = f.addGroup([s, i](Vec3 p) {
      return engine::render::blend(bone(s.hand), bone(s.forearm),
                                   smooth(0.895f, 0.96f, armIn(i, p).y) * 0.7f);
    });
    auto gp = [&](float dx, float y, float z) {
      return Vec3{x + dx * s.sign * k, 0.905f - (0.905f - y) * k, 0.02f + (z - 0.02f) * k};
    };
    auto add = [&](Blob b) { f.add(g, armBlobOut(i, b)); };
    add(Blob::ellipsoid(gp(-0.004f, 0.83f, 0.03f), Vec3{0.058f, 0.078f, 0.07f} * k, 0.02f));
    add(Blob::ellipsoid(gp(-0.008f, 0.79f, 0.034f), Vec3{0.056f, 0.045f, 0.064f} * k, 0.03f));
    add(Blob::cone(gp(-0.022f, 0.875f, 0.08f), gp(-0.03f, 0.825f, 0.094f), 0.022f * k, 0.021f * k,
                   0.012f));  // thumb
    add(Blob::cone(gp(0, 0.9f, 0.018f), gp(0, 0.975f, 0.017f), 0.049f * k, 0.044f * k, 0.02f));
  }
  f.finish();
  MeshRegion box{{-0.66f, 0.72f, -0.07f}, {0.66f, 1.2f, 0.15f}, 0.007f, 0.5f};
  out = meshPart(
      f, box,
      [&](Vec3 p) {
        // A seam round the fist and the knuckle padding a shade lighter.
        float seamZ = std::fabs(p.z - 0.03f * k) < 0.003f ? 0.85f : 1.0f;
        return paint(seamZ, seamZ, seamZ, 0.65f);
      },
      "Gloves");
  // The band round the cuff (the trim material): a ring just outside the cuff, skinned as the
  // cuff is.
  engine::render::MeshBuilder band;
  for (int i = 0; i < 2; ++i) {
    const Side& s = kSides[i];
    const float x = 0.18f * s.sign;
    band.setSkin([s](Vec3 p) {
      return engine::render::blend(bone(s.hand), bone(s.forearm),
                                   smooth(0.895f, 0.96f, p.y) * 0.7f);
    });
    band.setPaint(paint(1, 1, 1, 0.4f, kNoTint));
    band.tube({x, 0.915f, 0.0185f}, {x, 0.935f, 0.0185f}, 0.0505f * k, 0.0495f * k, 24, false);
  }
  MeshData ring = band.take("GlovesBand");
  auto gloveCount = static_cast<std::uint32_t>(out.indices.size());
  auto base = static_cast<std::uint32_t>(out.vertices.size());
  out.vertices.insert(out.vertices.end(), ring.vertices.begin(), ring.vertices.end());
  for (auto idx : ring.indices) out.indices.push_back(base + idx);
  out.subMeshes = {{0, gloveCount},
                   {gloveCount, static_cast<std::uint32_t>(out.indices.size()) - gloveCount}};
  return out;
}

// ---------------------------------------------------------------------------------------------
// Clothes: the body grown by the cloth's stand-off, cut to the garment.

float above(float y0, Vec3 p) {
  return y0 - p.y;  // <= 0 above y0
}
float below(float y1, Vec3 p) {
  return p.y - y1;  // <= 0 below y1
}

// Colour slots of clothes: 0 the main colour, 1 the trim (collar, cuffs, hems, waistband), 2 a
// panel or stripe.
Paint cloth(float shade, int slot, float gloss = 0.45f) {
  std::array<float, 4> mask{0, 0, 0, 0};
  mask[static_cast<std::size_t>(slot)] = 1;
  return paint(shade, shade, shade, gloss, mask);
}

struct ShirtCut {
  float hem;        // bottom edge
  float sleeve;     // where the sleeves end (above the shoulder: none)
  float neck;       // the neckline's radius round the neck
  float frontDrop;  // how low the neckline dips in front
  bool straps;      // bare shoulders
  float standOff;   // how far the cloth stands off the skin
};

MeshData shirtMesh(const Anatomy& a, const ShirtCut& c) {
  Field f = makeField(a, {true, false, c.sleeve < 1.42f, false, false, false});
  // Loose cloth hangs off the waist and widens a little toward the hem; tight cloth hugs.
  f.setOffset([c](Vec3 p) {
    // It hangs over the trousers' waistband.
    float hang = c.standOff > 0.0045f ? 0.014f * smooth(1.13f, 1.04f, p.y) : 0.0f;
    // The hem turned up: a little thicker, for a clean edge.
    float turned = 0.008f * smooth(c.hem + 0.035f, c.hem, p.y);
    return c.standOff + hang + turned;
  });
  // The trunk from the hem to the neckline (and round the shoulders for straps); the sleeves
  // down to their end.
  f.setGroupClip(0, [c](Vec3 p) {
    float d = above(c.hem, p);
    // The neckline: a circle round the neck, lower in front.
    float neckY = 1.47f - c.frontDrop * smooth(0.0f, 0.06f, p.z);
    float r = std::sqrt(p.x * p.x + (p.z + 0.005f) * (p.z + 0.005f));
    d = std::max(d, std::min(p.y - neckY, c.neck - r));
    if (c.straps) {
      // Straps over the shoulders, bare either side of them and under the arms.
      float strap = std::fabs(std::fabs(p.x) - 0.1f) - 0.022f;
      d = std::max(d, std::min(strap, p.y - 1.405f));
      d = std::max(d, std::min(std::fabs(p.x) - 0.155f, p.y - 1.3f));
    }
    return d;
  });
  for (int side : {0, 1})
    f.setGroupClip(1 + 2 * side, [c, side](Vec3 p) { return c.sleeve - armIn(side, p).y; });
  f.setEdge(0.012f);
  f.finish();
  MeshRegion box = figureBox(0.0095f);
  box.min.y = c.hem - 0.04f;
  box.max.y = 1.62f;
  box.keep = 0.45f;
  MeshData m = meshPart(
      f, box,
      [c](Vec3 p) {
        // Hems and the neckline in the trim colour, side panels in the third.
        if (p.y < c.hem + 0.016f) return cloth(0.92f, 1);
        if (p.y > 1.40f && std::sqrt(p.x * p.x + p.z * p.z) < c.neck + 0.02f)
          return cloth(0.92f, 1);
        if (std::fabs(std::fabs(p.x) - 0.145f) < 0.018f && p.y < 1.34f && std::fabs(p.z) < 0.05f)
          return cloth(0.95f, 2);
        return cloth(1.0f, 0);
      },
      "Shirt");
  // The sleeves' cuffs: on the arm only, told by the skin (the trunk beside them is as high).
  if (c.sleeve < 1.42f)
    for (auto& v : m.vertices) {
      float arm = 0;
      for (int k = 0; k < engine::render::kMaxInfluences; ++k)
        for (const Side& sd : kSides)
          if (v.bones[static_cast<std::size_t>(k)] == bone(sd.upperArm) ||
              v.bones[static_cast<std::size_t>(k)] == bone(sd.forearm))
            arm += v.weights[static_cast<std::size_t>(k)];
      if (arm > 0.5f && v.position.y < c.sleeve + 0.016f) {
        Paint pt = cloth(0.92f, 1);
        v.paint = pt.paint;
        v.mask = pt.mask;
      }
    }
  return m;
}

struct PantsCut {
  float waist;     // the waistband's top
  float hem;       // where the legs end
  float standOff;  // at the hips
  float flare;     // extra stand-off at the hem (shorts hang wide)
  bool stripe;     // a stripe down the outside of each leg
  bool cuff;       // an elastic cuff at the ankle
};

MeshData pantsMesh(const Anatomy& a, const PantsCut& c) {
  Field f = makeField(a, {true, false, false, false, true, false});
  f.setOffset([c](Vec3 p) {
    float flare = c.flare * smooth(0.82f, c.hem, p.y);
    float cuff = c.cuff ? -0.006f * smooth(c.hem + 0.06f, c.hem + 0.02f, p.y) : 0.0f;
    return c.standOff + flare + cuff;
  });
  f.setGroupClip(0, [c](Vec3 p) { return below(c.waist, p); });
  for (int side : {0, 1})
    f.setGroupClip(2 + 2 * side, [c, side](Vec3 p) {
      Vec3 q = legIn(side, p);
      return std::max(below(c.waist, q), above(c.hem, q));
    });
  f.finish();
  MeshRegion box = figureBox(0.0095f);
  box.min.y = c.hem - 0.04f;
  box.max.y = c.waist + 0.04f;
  box.keep = 0.45f;
  return meshPart(
      f, box,
      [c](Vec3 p) {
        if (p.y > c.waist - 0.04f) return cloth(0.9f, 1);  // the waistband
        if (p.y < c.hem + 0.02f) return cloth(0.9f, 1);
        if (c.stripe && std::fabs(p.z) < 0.014f && std::fabs(p.x) > 0.14f) return cloth(0.97f, 2);
        return cloth(1.0f, 0, 0.4f);
      },
      "Pants");
}

// Shoes round the foot: a sole (untinted), the upper in the main colour, laces and a heel tab;
// boxing boots lace high up the shin.
MeshData shoesMesh(const Anatomy& a, bool boots) {
  Field f = makeField(a, {false, false, false, false, boots, true});
  for (int i = 0; i < 2; ++i) {
    const float lx = 0.10f * kSides[i].sign;
    const float fk = a.female ? 0.92f : 1.0f;
    // A sole under the foot, a little wider and longer than it, with a rounded edge.
    Blob sole = Blob::ellipsoid({lx + 0.004f * kSides[i].sign, 0.02f, 0.064f * fk},
                                Vec3{0.046f, 0.025f, 0.14f} * fk, 0.014f);
    // It belongs to the leg's group (index 2 + 2i in makeField's order: trunk, arm, leg, ...).
    f.add(2 + 2 * i, legBlobOut(i, sole));
    if (!boots)
      f.add(2 + 2 * i, legBlobOut(i, Blob::cone({lx, 0.1f, -0.006f}, {lx, 0.06f, -0.006f}, 0.033f,
                                                0.032f, 0.02f)));
  }
  const float top = boots ? 0.27f : 0.105f;
  for (int side : {0, 1}) {
    f.setGroupClip(2 + 2 * side, [top, side](Vec3 p) {
      Vec3 q = legIn(side, p);
      return std::max(below(top, q), -q.y - 0.02f);
    });
  }
  f.setOffset([](Vec3 p) { return 0.007f + 0.004f * smooth(0.05f, 0.0f, p.y); });
  f.finish();
  MeshRegion box{{-0.32f, -0.04f, -0.15f}, {0.32f, top + 0.04f, 0.28f}, 0.006f, 0.45f};
  return meshPart(
      f, box,
      [top, boots](Vec3 p) {
        if (p.y < 0.022f)
          return paint(boots ? 0.16f : 0.92f, boots ? 0.16f : 0.92f, boots ? 0.16f : 0.9f, 0.35f,
                       kNoTint);  // sole
        float fx = std::fabs(std::fabs(p.x) - 0.10f);
        bool laces = fx < 0.012f && p.z > (boots ? -0.02f : 0.0f) && p.z < 0.13f && p.y > 0.05f &&
                     std::fmod(p.y * 90.0f + p.z * 60.0f, 1.0f) < 0.55f;
        if (laces) return paint(0.95f, 0.95f, 0.95f, 0.3f, kNoTint);
        if (p.y > top - 0.014f) return cloth(0.9f, 1, 0.5f);       // the collar
        if (!boots && p.y < 0.045f) return cloth(0.95f, 2, 0.6f);  // the toe and side panels
        return cloth(1.0f, 0, 0.6f);
      },
      "Shoes");
}

// ---------------------------------------------------------------------------------------------
// Hair and beards: the head grown by the hair's thickness above the hairline.

// The hairline round the skull: how far down from the crown (degrees from straight up, seen
// from the skull's centre) hair grows, going round from the forehead (0) to the nape (180): high
// on the forehead, low at the temples, up round the ears, low at the nape.
float hairlineDegrees(float around) {
  static const float knots[][2] = {{0, 60},  {40, 66},  {62, 84},   {80, 80},
                                   {96, 78}, {118, 96}, {150, 110}, {180, 114}};
  around = std::fabs(around);
  for (std::size_t i = 1; i < std::size(knots); ++i)
    if (around <= knots[i][0]) {
      float t = (around - knots[i - 1][0]) / (knots[i][0] - knots[i - 1][0]);
      t = t * t * (3 - 2 * t);
      return knots[i - 1][1] + (knots[i][1] - knots[i - 1][1]) * t;
    }
  return knots[std::size(knots) - 1][1];
}

MeshData hairMesh(const Anatomy& a, int type) {
  if (type < 0 || type > 3) return {};
  const bool female = a.female;
  const float k = female ? 0.95f : 1.0f;
  auto P = [k](float x, float y, float z) { return Vec3{x * k, 1.60f + (y - 1.60f) * k, z * k}; };
  const Vec3 skull = P(0, 1.697f, -0.008f);
  Field f;
  int g = f.addGroup([](Vec3 p) {
    // Hair hanging at the nape follows the neck a little.
    return p.y < 1.6f
               ? engine::render::blend(bone(Bone::head), bone(Bone::neck), smooth(1.6f, 1.5f, p.y))
               : engine::render::rigid(bone(Bone::head));
  });
  f.add(g, a.head[0]);  // the cranium
  const bool bob = female && type == 0;
  float top = 0.012f, sides = 0.006f;
  switch (type) {
    case 0:
      top = female ? 0.018f : 0.014f, sides = female ? 0.012f : 0.006f;
      break;
    case 1:  // ponytail
    case 2:  // bun
      top = 0.009f, sides = 0.007f;
      break;
    default:  // buzz cut
      top = 0.0045f, sides = 0.0035f;
  }
  if (bob) {
    // Falling straight from the crown to the jaw all round the back and the sides.
    f.add(g, Blob::ellipsoid(P(0, 1.67f, -0.012f), Vec3{0.086f, 0.118f, 0.1f} * k, 0.04f));
  }
  if (type == 1) {
    f.add(g, Blob::ellipsoid(P(0, 1.736f, -0.1f), Vec3{0.026f, 0.028f, 0.026f} * k, 0.015f));
    f.add(g,
          Blob::cone(P(0, 1.728f, -0.116f), P(0, 1.58f, -0.136f), 0.022f * k, 0.013f * k, 0.02f));
    f.add(g, Blob::cone(P(0, 1.58f, -0.136f), P(0, 1.5f, -0.122f), 0.013f * k, 0.005f * k, 0.015f));
  }
  if (type == 2)
    f.add(g, Blob::ellipsoid(P(0, 1.79f, -0.075f), Vec3{0.04f, 0.034f, 0.04f} * k, 0.018f));
  f.setOffset([=](Vec3 p) {
    Vec3 v = p - skull;
    float up = v.y / std::max(1e-4f, engine::anim::length(v));
    return sides + (top - sides) * smooth(0.2f, 0.8f, up);
  });
  f.setClip([=](Vec3 p) {
    Vec3 v = p - skull;
    float len = std::max(1e-4f, engine::anim::length(v));
    if (bob) {
      // Cut level at the jaw, and away from the face below a fringe at the brows.
      float d = P(0, 1.585f, 0).y - p.y;
      d = std::max(d, std::min(p.z - 0.025f * k, P(0, 1.738f, 0).y - p.y));
      return d;
    }
    // Tails and buns hang below the hairline behind the head: let them be.
    if ((type == 1 || type == 2) && v.z < -0.075f * k && p.y > P(0, 1.49f, 0).y) return -1.0f;
    float theta = engine::anim::radToDeg(std::acos(std::clamp(v.y / len, -1.0f, 1.0f)));
    float around = engine::anim::radToDeg(std::atan2(v.x, v.z));
    return (theta - hairlineDegrees(around)) * 0.0017f;
  });
  f.finish();
  MeshRegion box{{-0.14f, 1.46f, -0.2f}, {0.14f, 1.86f, 0.14f}, 0.005f, 0.45f};
  return meshPart(
      f, box,
      [](Vec3 p) {
        // Strands: fine lighter and darker bands.
        float band = 0.92f + 0.08f * std::sin(p.x * 520.0f + p.z * 380.0f + p.y * 140.0f);
        return paint(band, band, band, 0.45f);
      },
      "Hair");
}

// Beards: stubble, a full beard or a goatee with a moustache; the colour runs from the root
// (slot 2) to the tip (slot 1) over the beard's own colour (slot 0).
MeshData beardMesh(const Anatomy& a, int type) {
  if (type <= 0 || type > 3) return {};
  Field f;
  int g = f.addGroup([](Vec3) { return engine::render::rigid(bone(Bone::head)); });
  for (std::size_t i = 1; i < 5; ++i) f.add(g, a.head[i]);  // face, chin, jaw
  const float thick = type == 1 ? 0.0022f : (type == 2 ? 0.01f : 0.006f);
  f.setOffset([thick, type](Vec3 p) {
    float more = type == 2 ? 0.008f * smooth(1.62f, 1.57f, p.y) : 0.0f;
    return thick + more;
  });
  f.setClip([type](Vec3 p) {
    // Below a line from the sideburns to the corners of the mouth; not on the lips.
    float side = 1.668f - (type == 3 ? 0.1f : 0.0f);
    float line = side + (1.598f - side) * smooth(0.02f, 0.085f, p.z);
    float d = p.y - line;
    if (type == 3) d = std::max(d, std::fabs(p.x) - 0.03f);  // the goatee: the chin only
    // Keep the lips and just round them bare.
    float lx = p.x / 0.03f, ly = (p.y - 1.617f) / 0.016f;
    d = std::max(d, 1.0f - std::sqrt(lx * lx + ly * ly) - (p.z < 0.08f ? 10.0f : 0.0f));
    // Not behind the jaw's angle or under the chin too far down the neck.
    d = std::max(d, std::max(-p.z - 0.02f, 1.55f - p.y));
    return d;
  });
  f.finish();
  MeshRegion box{{-0.1f, 1.53f, -0.06f}, {0.1f, 1.7f, 0.13f}, 0.0035f, 0.4f};
  MeshData beard = meshPart(
      f, box,
      [](Vec3 p) {
        (void)p;
        return paint(1, 1, 1, 0.25f, {0.6f, 0.2f, 0.2f, 0});
      },
      "Beard");
  // The moustache over the lip.
  if (type >= 2) {
    Field m;
    int mg = m.addGroup([](Vec3) { return engine::render::rigid(bone(Bone::head)); });
    const float r = type == 2 ? 0.0075f : 0.006f;
    m.add(mg, Blob::cone({-0.026f, 1.628f, 0.1f}, {0, 1.632f, 0.11f}, r * 0.7f, r, 0.006f));
    m.add(mg, Blob::cone({0, 1.632f, 0.11f}, {0.026f, 1.628f, 0.1f}, r, r * 0.7f, 0.006f));
    m.finish();
    MeshData mo = meshPart(
        m, {{-0.05f, 1.6f, 0.07f}, {0.05f, 1.66f, 0.13f}, 0.0025f},
        [](Vec3) {
          return paint(1, 1, 1, 0.25f, {0.6f, 0.2f, 0.2f, 0});
        },
        "Moustache");
    beard.append(mo);
  }
  return beard;
}

}  // namespace

FigureParts BuildFigure(bool female) {
  const Anatomy a = makeAnatomy(female);
  FigureParts out;
  out.body = bodyMesh(a);
  out.head = headMesh(a);
  out.hands = handsMesh(a);
  out.gloves = glovesMesh(a);
  for (int i = 0; i < 5; ++i) out.hairs.push_back(hairMesh(a, i));
  if (female) {
    // Sports bra, tank top, T-shirt, long sleeves.
    out.shirts.push_back(shirtMesh(a, {1.25f, 1.5f, 0.082f, 0.05f, true, 0.003f}));
    out.shirts.push_back(shirtMesh(a, {0.97f, 1.5f, 0.08f, 0.06f, true, 0.004f}));
    out.shirts.push_back(shirtMesh(a, {0.96f, 1.29f, 0.078f, 0.03f, false, 0.007f}));
    out.shirts.push_back(shirtMesh(a, {0.96f, 0.935f, 0.076f, 0.02f, false, 0.006f}));
    // Leggings, shorts, capris, joggers.
    out.pants.push_back(pantsMesh(a, {1.05f, 0.085f, 0.0025f, 0, false, false}));
    out.pants.push_back(pantsMesh(a, {1.04f, 0.76f, 0.008f, 0.012f, false, false}));
    out.pants.push_back(pantsMesh(a, {1.05f, 0.27f, 0.003f, 0, false, false}));
    out.pants.push_back(pantsMesh(a, {1.04f, 0.085f, 0.012f, 0.004f, true, true}));
  } else {
    // Tank top, T-shirt, long sleeves.
    out.shirts.push_back(shirtMesh(a, {0.97f, 1.5f, 0.088f, 0.06f, true, 0.005f}));
    out.shirts.push_back(shirtMesh(a, {0.96f, 1.285f, 0.085f, 0.03f, false, 0.008f}));
    out.shirts.push_back(shirtMesh(a, {0.96f, 0.935f, 0.082f, 0.02f, false, 0.007f}));
    // Boxing shorts, track pants, short shorts, three-quarter pants.
    out.pants.push_back(pantsMesh(a, {1.08f, 0.56f, 0.012f, 0.02f, true, false}));
    out.pants.push_back(pantsMesh(a, {1.05f, 0.085f, 0.012f, 0.006f, true, true}));
    out.pants.push_back(pantsMesh(a, {1.05f, 0.7f, 0.01f, 0.014f, false, false}));
    out.pants.push_back(pantsMesh(a, {1.05f, 0.3f, 0.009f, 0.004f, false, false}));
    for (int i = 0; i < 4; ++i) out.beards.push_back(beardMesh(a, i));
  }
  out.shoes.push_back(shoesMesh(a, false));
  out.shoes.push_back(shoesMesh(a, true));
  return out;
}

}  // namespace kavro::coach
