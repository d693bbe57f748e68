#include "app/coach/coach_models.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "app/coach/bag_work.h"
#include "engine/anim/skeleton.h"
#include "engine/render/mesh_builder.h"

namespace kavro {

namespace {

using engine::anim::Bone;
using engine::render::Assets;
using engine::render::Color;
using engine::render::Influences;
using engine::render::Material;
using engine::render::MaterialId;
using engine::render::MeshBuilder;
using engine::render::MeshData;
using engine::render::Node;
using engine::render::Paint;
using engine::render::Quat;
using engine::render::Ring;
using engine::render::Vec3;

int bone(Bone b) {
  return static_cast<int>(engine::anim::index(b));
}

// Left or right: the _R bones are the _L ones with X negated.
struct Side {
  float sign;  // +1 left (+X), -1 right
  Bone clavicle, upperArm, forearm, hand, thigh, shin, foot, toe;
};
const Side kLeft{1,
                 Bone::clavicle_L,
                 Bone::upper_arm_L,
                 Bone::forearm_L,
                 Bone::hand_L,
                 Bone::thigh_L,
                 Bone::shin_L,
                 Bone::foot_L,
                 Bone::toe_L};
const Side kRight{-1,           Bone::clavicle_R, Bone::upper_arm_R, Bone::forearm_R,
                  Bone::hand_R, Bone::thigh_R,    Bone::shin_R,      Bone::foot_R,
                  Bone::toe_R};
const Side kSides[2] = {kLeft, kRight};

float shapeCurve(float c, float power) {
  return std::copysign(std::pow(std::fabs(c), 2.0f / power), c);
}

float smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// ---------------------------------------------------------------------------------------------
// Skinning: where a bind-pose point follows which bones.

// Bones down a chain with a soft zone around each joint height (joints listed top to bottom).
struct Joint {
  float y;
  float zone;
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

Influences torsoSkin(Vec3 p) {
  static const Bone bones[] = {Bone::head, Bone::neck, Bone::chest, Bone::spine, Bone::pelvis};
  static const Joint joints[] = {{1.60f, 0.02f}, {1.50f, 0.03f}, {1.27f, 0.05f}, {1.08f, 0.05f}};
  Influences inf = chain(p.y, bones, joints);
  // The trapezius and the outer shoulder follow the clavicle a little (shrugs, reaches).
  float c = smooth(0.10f, 0.17f, std::fabs(p.x)) * smooth(1.38f, 1.46f, p.y) * 0.5f;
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
  static const Joint joints[] = {{1.50f, 0.03f}, {1.16f, 0.045f}, {0.905f, 0.02f}};
  return chain(p.y, bones, joints);
}

Influences legSkin(Vec3 p, const Side& s) {
  const Bone bones[] = {Bone::pelvis, s.thigh, s.shin, s.foot};
  static const Joint joints[] = {{0.90f, 0.05f}, {0.48f, 0.04f}, {0.075f, 0.025f}};
  return chain(p.y, bones, joints);
}

// Feet and shoes: the foot, bending into the toe bone past the ball of the foot.
Influences footSkin(Vec3 p, const Side& s) {
  if (p.y > 0.11f) return legSkin(p, s);
  float t = smooth(0.10f, 0.15f, p.z);
  return engine::render::blend(bone(s.foot), bone(s.toe), t);
}

// ---------------------------------------------------------------------------------------------
// Shapes

// A horizontal cross-section of the trunk or head: height, half-width, half-depth, centre z,
// squareness.
struct Section {
  float y, hx, hz, cz, power = 2.0f;
};

// A horizontal cross-section of a limb: height, radii across (x) and front-back (z), centre
// offsets from the limb's axis.
struct LimbSection {
  float y, rx, rz, dx = 0, dz = 0;
};

struct Shape {
  bool female = false;
  std::vector<Section> torso;  // crotch to the top of the neck
  std::vector<Section> head;   // chin to crown
  std::vector<LimbSection> arm;
  std::vector<LimbSection> leg;
  float armX = 0.185f;  // the arm's axis (the joints are at 0.18)
  Vec3 deltoidRadii;
  float deltoidX;
};

// The head from under the chin to the crown, from the front and back of each section and its
// half-width; `width`, `depth` and `jaw` scale it (the woman's is narrower with a finer jaw).
std::vector<Section> headSections(float width, float depth, float jaw) {
  struct Profile {
    float y, front, back, hx, power;
  };
  const Profile p[] = {
      {1.556f, 0.072f, 0.072f, 0, 2},          {1.560f, 0.086f, 0.040f, 0.024f, 2},
      {1.572f, 0.096f, 0.0f, 0.044f, 2.3f},    {1.590f, 0.101f, -0.030f, 0.058f, 2.3f},
      {1.615f, 0.105f, -0.066f, 0.067f, 2.2f}, {1.645f, 0.107f, -0.090f, 0.073f, 2.1f},
      {1.680f, 0.105f, -0.101f, 0.078f, 2},    {1.715f, 0.101f, -0.106f, 0.080f, 2},
      {1.750f, 0.090f, -0.101f, 0.077f, 2},    {1.780f, 0.068f, -0.081f, 0.064f, 2},
      {1.797f, 0.040f, -0.052f, 0.040f, 2},    {1.805f, -0.006f, -0.006f, 0, 2},
  };
  std::vector<Section> out;
  for (const Profile& e : p) {
    // The jaw factor narrows the lower face only.
    float k = e.y < 1.64f ? jaw + (1 - jaw) * (e.y - 1.556f) / (1.64f - 1.556f) : 1.0f;
    float front = e.front * depth, back = e.back * depth;
    out.push_back({e.y, e.hx * width * k, (front - back) * 0.5f, (front + back) * 0.5f, e.power});
  }
  return out;
}

Shape manShape() {
  Shape s;
  s.torso = {
      {0.80f, 0, 0, -0.005f},
      {0.815f, 0.07f, 0.05f, -0.005f},
      {0.845f, 0.13f, 0.09f, -0.01f, 2.3f},
      {0.89f, 0.163f, 0.108f, -0.012f, 2.5f},
      {0.93f, 0.168f, 0.112f, -0.012f, 2.5f},
      {0.99f, 0.158f, 0.104f, -0.005f, 2.5f},
      {1.06f, 0.139f, 0.096f, 0.005f, 2.5f},
      {1.13f, 0.142f, 0.099f, 0.010f, 2.5f},
      {1.20f, 0.153f, 0.107f, 0.015f, 2.5f},
      {1.27f, 0.167f, 0.117f, 0.020f, 2.5f},
      {1.33f, 0.178f, 0.124f, 0.024f, 2.6f},
      {1.38f, 0.182f, 0.121f, 0.022f, 2.6f},
      {1.42f, 0.176f, 0.110f, 0.012f, 2.6f},
      {1.455f, 0.160f, 0.094f, 0.0f, 2.4f},
      {1.48f, 0.128f, 0.080f, -0.01f, 2.2f},
      {1.505f, 0.086f, 0.068f, -0.008f},
      {1.53f, 0.066f, 0.061f, -0.002f},
      {1.57f, 0.061f, 0.057f, 0.005f},
      {1.61f, 0.058f, 0.055f, 0.01f},
      {1.615f, 0, 0, 0.01f},
  };
  s.head = headSections(1.0f, 1.0f, 1.0f);

  s.arm = {
      {1.50f, 0, 0},
      {1.48f, 0.036f, 0.036f},
      {1.45f, 0.047f, 0.049f},
      {1.40f, 0.050f, 0.053f},
      {1.35f, 0.049f, 0.055f, 0, 0.004f},
      {1.29f, 0.046f, 0.051f, 0, 0.003f},
      {1.22f, 0.042f, 0.044f},
      {1.17f, 0.039f, 0.040f},
      {1.12f, 0.043f, 0.043f, 0.002f},
      {1.05f, 0.039f, 0.036f},
      {0.98f, 0.031f, 0.029f},
      {0.925f, 0.023f, 0.028f},
      {0.90f, 0.022f, 0.027f},
      {0.885f, 0, 0},
  };
  s.leg = {
      {1.00f, 0.070f, 0.075f, -0.005f},
      {0.93f, 0.088f, 0.092f, -0.005f},
      {0.84f, 0.083f, 0.086f, -0.003f},
      {0.74f, 0.074f, 0.077f},
      {0.64f, 0.064f, 0.066f, 0, 0.004f},
      {0.55f, 0.055f, 0.057f, 0, 0.005f},
      {0.49f, 0.050f, 0.052f, 0, 0.004f},
      {0.44f, 0.052f, 0.056f, 0, -0.005f},
      {0.38f, 0.056f, 0.062f, 0, -0.014f},
      {0.30f, 0.049f, 0.053f, 0, -0.010f},
      {0.20f, 0.037f, 0.039f, 0, -0.003f},
      {0.12f, 0.030f, 0.031f},
      {0.07f, 0.031f, 0.034f},
      {0.05f, 0, 0},
  };
  s.deltoidRadii = {0.050f, 0.074f, 0.060f};
  s.deltoidX = 0.182f;
  return s;
}

Shape womanShape() {
  Shape s;
  s.female = true;
  s.torso = {
      {0.80f, 0, 0, -0.01f},
      {0.82f, 0.10f, 0.07f, -0.01f, 2.2f},
      {0.86f, 0.165f, 0.104f, -0.016f, 2.4f},
      {0.92f, 0.180f, 0.114f, -0.02f, 2.5f},
      {0.99f, 0.166f, 0.104f, -0.01f, 2.5f},
      {1.06f, 0.133f, 0.087f, 0.0f, 2.4f},
      {1.13f, 0.127f, 0.085f, 0.005f, 2.4f},
      {1.20f, 0.134f, 0.092f, 0.010f, 2.4f},
      {1.26f, 0.145f, 0.100f, 0.016f, 2.4f},
      {1.30f, 0.149f, 0.112f, 0.028f, 2.3f},
      {1.345f, 0.150f, 0.117f, 0.033f, 2.3f},
      {1.385f, 0.149f, 0.104f, 0.022f, 2.4f},
      {1.42f, 0.146f, 0.094f, 0.008f, 2.5f},
      {1.455f, 0.135f, 0.082f, 0.0f, 2.4f},
      {1.48f, 0.104f, 0.068f, -0.008f, 2.2f},
      {1.505f, 0.062f, 0.055f, -0.004f},
      {1.54f, 0.054f, 0.051f, 0.0f},
      {1.58f, 0.051f, 0.049f, 0.006f},
      {1.61f, 0.049f, 0.047f, 0.01f},
      {1.615f, 0, 0, 0.01f},
  };
  s.head = headSections(0.94f, 0.965f, 0.9f);

  s.arm = {
      {1.50f, 0, 0},
      {1.48f, 0.034f, 0.034f},
      {1.45f, 0.044f, 0.046f},
      {1.40f, 0.045f, 0.048f},
      {1.35f, 0.044f, 0.048f, 0, 0.003f},
      {1.29f, 0.041f, 0.045f, 0, 0.002f},
      {1.22f, 0.037f, 0.039f},
      {1.17f, 0.034f, 0.035f},
      {1.12f, 0.037f, 0.037f, 0.002f},
      {1.05f, 0.034f, 0.031f},
      {0.98f, 0.027f, 0.025f},
      {0.925f, 0.020f, 0.025f},
      {0.90f, 0.019f, 0.024f},
      {0.885f, 0, 0},
  };
  s.leg = {
      {1.00f, 0.072f, 0.077f, -0.008f},
      {0.93f, 0.090f, 0.093f, -0.008f},
      {0.84f, 0.082f, 0.085f, -0.004f},
      {0.74f, 0.071f, 0.074f},
      {0.64f, 0.059f, 0.062f, 0, 0.004f},
      {0.55f, 0.049f, 0.052f, 0, 0.005f},
      {0.49f, 0.045f, 0.047f, 0, 0.004f},
      {0.44f, 0.045f, 0.048f, 0, -0.004f},
      {0.38f, 0.047f, 0.053f, 0, -0.011f},
      {0.30f, 0.041f, 0.045f, 0, -0.008f},
      {0.20f, 0.032f, 0.034f, 0, -0.003f},
      {0.12f, 0.027f, 0.028f},
      {0.07f, 0.028f, 0.031f},
      {0.05f, 0, 0},
  };
  s.armX = 0.182f;
  s.deltoidRadii = {0.044f, 0.068f, 0.052f};
  s.deltoidX = 0.176f;
  return s;
}

// The section at height y, linearly between the two around it.
Section sectionAt(std::span<const Section> secs, float y) {
  if (y <= secs.front().y) return secs.front();
  for (std::size_t i = 1; i < secs.size(); ++i) {
    if (y <= secs[i].y) {
      const Section& a = secs[i - 1];
      const Section& b = secs[i];
      float t = (y - a.y) / (b.y - a.y);
      return {y, a.hx + (b.hx - a.hx) * t, a.hz + (b.hz - a.hz) * t, a.cz + (b.cz - a.cz) * t,
              a.power + (b.power - a.power) * t};
    }
  }
  return secs.back();
}

LimbSection limbAt(std::span<const LimbSection> secs, float y) {
  // Sections run top to bottom.
  if (y >= secs.front().y) return secs.front();
  for (std::size_t i = 1; i < secs.size(); ++i) {
    if (y >= secs[i].y) {
      const LimbSection& a = secs[i - 1];
      const LimbSection& b = secs[i];
      float t = (a.y - y) / (a.y - b.y);
      return {y, a.rx + (b.rx - a.rx) * t, a.rz + (b.rz - a.rz) * t, a.dx + (b.dx - a.dx) * t,
              a.dz + (b.dz - a.dz) * t};
    }
  }
  return secs.back();
}

Ring ring(const Section& s, float inflate, float x0 = 0) {
  if (s.hx <= 0 && s.hz <= 0) return {{x0, s.y, s.cz}, {}, {}};
  return {{x0, s.y, s.cz}, {s.hx + inflate, 0, 0}, {0, 0, s.hz + inflate}, s.power};
}

Ring limbRing(const LimbSection& s, float x, float z, float sign, float inflate) {
  Vec3 c{x + s.dx * sign, s.y, z + s.dz};
  if (s.rx <= 0 && s.rz <= 0) return {c, {}, {}};
  return {c, {s.rx + inflate, 0, 0}, {0, 0, s.rz + inflate}};
}

// Rings of a section list between two heights (the list's own sections plus the ends).
template <class S, class At>
std::vector<S> between(std::span<const S> secs, float lo, float hi, At at) {
  std::vector<S> out;
  out.push_back(at(secs, lo));
  for (const S& s : secs)
    if (s.y > lo + 1e-4f && s.y < hi - 1e-4f) out.push_back(s);
  out.push_back(at(secs, hi));
  std::sort(out.begin(), out.end(), [](const S& a, const S& b) { return a.y < b.y; });
  return out;
}

std::vector<Section> torsoBetween(const Shape& sh, float lo, float hi) {
  return between<Section>(sh.torso, lo, hi, sectionAt);
}
std::vector<LimbSection> limbBetween(std::span<const LimbSection> secs, float lo, float hi) {
  auto out = between<LimbSection>(secs, lo, hi, limbAt);
  std::reverse(out.begin(), out.end());  // top to bottom
  return out;
}

Paint paint(float r, float g, float b, float gloss, std::array<float, 4> mask = {1, 0, 0, 0}) {
  return Paint{{r, g, b, gloss}, mask};
}
const std::array<float, 4> kNoTint{0, 0, 0, 0};

// ---------------------------------------------------------------------------------------------
// Materials of one model

struct Materials {
  MaterialId skinHead, skinBody, eyes, hair, beard, glasses, lens, shoes, gloves, glovesTrim;
  std::vector<MaterialId> shirts, pants;
};

MaterialId colourMaterial(Assets& a, std::string name, std::initializer_list<const char*> props,
                          float roughness) {
  Material m(std::move(name), {1, 1, 1, 1});
  for (const char* p : props) m.setColor(p, {1, 1, 1, 1});
  m.roughness = roughness;
  return a.addMaterial(std::move(m));
}

Materials makeMaterials(Assets& a, bool female) {
  Materials m;
  m.skinHead = colourMaterial(a, female ? "MI_Head" : "MI_MHead", {"_BaseColorMul"}, 0.5f);
  m.skinBody = colourMaterial(a, female ? "MI_Body" : "MI_MBody", {"_BaseColorMul"}, 0.5f);
  m.eyes = colourMaterial(a, female ? "MI_Eyes" : "MI_MEyes", {}, 0.42f);
  m.hair = colourMaterial(a, "MI_Hairs", {"_DyedColor"}, 0.64f);
  m.beard = colourMaterial(a, "MI_Bear", {"_DyedColor", "_TipColor", "_RootColor"}, 0.61f);
  m.glasses = colourMaterial(a, "MI_Glasses", {"_BlendColor01"}, 0.42f);
  Material lens("MI_GlassesLens", {0.08f, 0.09f, 0.11f, 1});
  lens.roughness = 0.1f;
  m.lens = a.addMaterial(std::move(lens));
  const auto blend3 = {"_BlendColor01", "_BlendColor02", "_BlendColor03"};
  m.shoes = colourMaterial(a, "MI_Shoes", blend3, 0.50f);
  Material gloves("MI_Gloves", {1, 1, 1, 1});
  gloves.roughness = 0.38f;
  m.gloves = a.addMaterial(std::move(gloves));
  Material trim("MI_GlovesTrim", {0.92f, 0.92f, 0.9f, 1});
  trim.roughness = 0.55f;
  m.glovesTrim = a.addMaterial(std::move(trim));
  if (female) {
    for (const char* n : {"MI_Shirts01", "MI_Shirt03", "MI_Shirt04", "MI_Shirt05"})
      m.shirts.push_back(colourMaterial(a, n, blend3, 0.8f));
    for (const char* n : {"MI_Pants01", "MI_Pant02", "MI_Pant03", "MI_Pant04"})
      m.pants.push_back(colourMaterial(a, n, blend3, 0.75f));
  } else {
    for (const char* n : {"MI_MShirt01", "MI_MShirt02", "MI_MShirt03"})
      m.shirts.push_back(colourMaterial(a, n, blend3, 0.8f));
    for (const char* n : {"MI_MPant01", "MI_MPant02", "MI_MPant03", "MI_MPant04"})
      m.pants.push_back(colourMaterial(a, n, blend3, 0.75f));
  }
  return m;
}

Node& partNode(Node& parent, std::string name, Assets& a, MeshData mesh,
               std::vector<MaterialId> materials) {
  Node& n = parent.addChild(std::move(name));
  auto& r = n.addRenderer();
  r.mesh = a.addMesh(std::move(mesh));
  r.materials = std::move(materials);
  r.skinned = true;
  return n;
}

constexpr int kSeg = 28;  // around the trunk
constexpr int kLimbSeg = 18;

// ---------------------------------------------------------------------------------------------
// Body and head

void addTorso(MeshBuilder& b, const Shape& sh, float lo, float hi, float inflate) {
  auto secs = torsoBetween(sh, lo, hi);
  std::vector<Ring> rings;
  for (const auto& s : secs) rings.push_back(ring(s, inflate));
  b.setSkin(torsoSkin);
  b.loft(rings, kSeg);
}

void addArm(MeshBuilder& b, const Shape& sh, const Side& s, float lo, float hi, float inflate,
            float flare = 0) {
  auto secs = limbBetween(sh.arm, lo, hi);
  std::vector<Ring> rings;
  for (std::size_t i = 0; i < secs.size(); ++i) {
    // A flare widens the lowest ring (a sleeve's hem).
    float extra = (i + 1 == secs.size()) ? flare : 0.0f;
    rings.push_back(limbRing(secs[i], sh.armX * s.sign, 0.02f, s.sign, inflate + extra));
  }
  b.setSkin([s](Vec3 p) { return armSkin(p, s); });
  b.loft(rings, kLimbSeg);
}

void addLeg(MeshBuilder& b, const Shape& sh, const Side& s, float lo, float hi, float inflate,
            float flare = 0) {
  auto secs = limbBetween(sh.leg, lo, hi);
  std::vector<Ring> rings;
  for (std::size_t i = 0; i < secs.size(); ++i) {
    float t = secs.size() > 1 ? static_cast<float>(i) / static_cast<float>(secs.size() - 1) : 0;
    rings.push_back(limbRing(secs[i], 0.097f * s.sign, 0.0f, s.sign, inflate + flare * t * t));
  }
  b.setSkin([s](Vec3 p) { return legSkin(p, s); });
  b.loft(rings, kLimbSeg + 2);
}

void addDeltoid(MeshBuilder& b, const Shape& sh, const Side& s, float inflate) {
  b.setSkin([s](Vec3 p) {
    // The top of the shoulder cap follows the clavicle a little.
    return engine::render::blend(bone(s.upperArm), bone(s.clavicle),
                                 0.35f * smooth(1.44f, 1.50f, p.y));
  });
  Vec3 r = sh.deltoidRadii + Vec3{inflate, inflate, inflate};
  b.ellipsoid({sh.deltoidX * s.sign, sh.female ? 1.425f : 1.43f, 0.018f}, r, 10, 16,
              engine::anim::axisAngle({0, 0, 1}, -0.18f * s.sign));
}

MeshData buildBody(const Shape& sh) {
  MeshBuilder b;
  b.setPaint(paint(1, 1, 1, 0.35f));
  addTorso(b, sh, 0.80f, 1.615f, 0);
  for (const Side& s : kSides) {
    addArm(b, sh, s, 0.885f, 1.50f, 0);
    addDeltoid(b, sh, s, 0);
    addLeg(b, sh, s, 0.05f, 1.0f, 0);
    b.setSkin([s](Vec3 p) { return footSkin(p, s); });
    b.roundedBox({0.10f * s.sign, 0.034f, 0.055f}, {0.034f, 0.026f, 0.10f}, 2.5f, 8, 14);
  }
  return b.take("Body");
}

MeshData buildHead(const Shape& sh) {
  MeshBuilder b;
  b.setBone(bone(Bone::head));
  const float lipY = sh.female ? 1.617f : 1.613f;
  b.setPaintFn([lipY, female = sh.female](Vec3 p, float, float) {
    // Lips: a little darker and redder than the skin around them.
    bool lips = std::fabs(p.x) < (female ? 0.021f : 0.019f) &&
                std::fabs(p.y - lipY) < (female ? 0.0065f : 0.005f) && p.z > 0.085f;
    if (lips)
      return paint(female ? 0.78f : 0.82f, female ? 0.52f : 0.62f, female ? 0.55f : 0.60f, 0.5f);
    return paint(1, 1, 1, 0.3f);
  });
  std::vector<Ring> rings;
  for (const auto& s : sh.head) rings.push_back(ring(s, 0));
  b.loft(rings, kSeg);
  b.setPaint(paint(1, 1, 1, 0.3f));
  // Nose, ears.
  float k = sh.female ? 0.93f : 1.0f;
  b.ellipsoid({0, 1.655f, 0.104f * k}, Vec3{0.012f, 0.022f, 0.016f} * k, 8, 10,
              engine::anim::axisAngle({1, 0, 0}, -0.3f));
  for (float sx : {1.0f, -1.0f}) {
    b.ellipsoid({0.076f * sx * k, 1.674f, -0.006f}, Vec3{0.010f, 0.026f, 0.018f} * k, 8, 10);
  }
  // Eyes and brows: their own material, never tinted.
  b.beginSubMesh();
  for (float sx : {1.0f, -1.0f}) {
    b.setPaint(paint(0.80f, 0.78f, 0.75f, 0.8f, kNoTint));
    b.ellipsoid({0.031f * sx * k, 1.688f, 0.086f * k}, {0.0115f, 0.0085f, 0.011f}, 8, 10);
    b.setPaint(paint(0.10f, 0.07f, 0.05f, 0.9f, kNoTint));
    b.ellipsoid({0.031f * sx * k, 1.688f, 0.0955f * k}, {0.0068f, 0.0068f, 0.003f}, 6, 8);
    b.setPaint(paint(0.10f, 0.08f, 0.07f, 0.1f, kNoTint));
    b.ellipsoid({0.033f * sx * k, 1.706f, 0.0935f * k}, {0.020f, 0.0042f, 0.005f}, 6, 10,
                engine::anim::axisAngle({0, 0, 1}, 0.12f * sx));
  }
  return b.take("Head");
}

// ---------------------------------------------------------------------------------------------
// Hair: a cap over the skull from a tilted hairline (front high, nape low), plus extras.

// The point of the head's surface at height y in the horizontal direction a (0 = front, turning
// toward the figure's left), pushed out by `inflate` along the surface's rough normal; `up` (0..1)
// says how much of the push goes upward (near the crown the surface faces up).
Vec3 headPoint(const Shape& sh, float y, float a, float inflate, float up) {
  Section s = sectionAt(sh.head, y);
  float sa = std::sin(a), ca = std::cos(a);
  Vec3 p{s.hx * shapeCurve(sa, s.power), y, s.cz + s.hz * shapeCurve(ca, s.power)};
  Vec3 n =
      engine::render::normalize(Vec3{sa / std::max(s.hx, 0.01f), 0, ca / std::max(s.hz, 0.01f)});
  return p + n * (inflate * (1 - up)) + Vec3{0, inflate * up, 0};
}

// A cap over the skull: the hairline runs from `front` (forehead) down to `back` (nape), a little
// lower over the temples; the hair is `inflate` thick, thinning to nothing at the hairline.
void addHairCap(MeshBuilder& b, const Shape& sh, float front, float back, float inflate,
                float crownLift) {
  const int rows = 12, around = kSeg;
  const float top = sh.head.back().y;
  std::vector<std::vector<Vec3>> grid;
  for (int k = 0; k <= rows; ++k) {
    float s = static_cast<float>(k) / rows;
    if (k == rows) {
      grid.push_back({{0, top + inflate + crownLift * 0.5f, sh.head.back().cz}});
      break;
    }
    std::vector<Vec3> row;
    for (int j = 0; j < around; ++j) {
      float a = 2 * engine::render::kPi * static_cast<float>(j) / around;
      float c = std::cos(a);
      float temples = 0.012f * std::sin(a) * std::sin(a) * (c > 0 ? 1.0f : 0.3f);
      float line = back + (front - back) * (0.5f + 0.5f * c) - temples;
      float y = line + (top - 0.002f - line) * (1 - (1 - s) * (1 - s));
      float infl = inflate * (std::min(1.0f, s * 4.0f) - 0.25f) + crownLift * s * (1 - s) * 4;
      row.push_back(headPoint(sh, y, a, infl, s * s));
    }
    grid.push_back(std::move(row));
  }
  b.grid(grid);
}

MeshData buildHair(const Shape& sh, int type) {
  MeshBuilder b;
  b.setBone(bone(Bone::head));
  b.setPaint(paint(1, 1, 1, 0.3f));
  switch (type) {
    case 0:  // short: a crop on the man, a bob to the jaw on the woman
      if (sh.female) {
        addHairCap(b, sh, 1.738f, 1.60f, 0.016f, 0.006f);
      } else {
        addHairCap(b, sh, 1.742f, 1.645f, 0.009f, 0.004f);
      }
      break;
    case 1:  // ponytail
      addHairCap(b, sh, 1.738f, 1.645f, 0.007f, 0.004f);
      b.capsule({0, 1.735f, -0.098f}, {0, 1.56f, -0.15f}, 0.032f, 0.016f, 12);
      b.setPaint(paint(0.5f, 0.5f, 0.5f, 0.3f));
      b.tube({0, 1.727f, -0.101f}, {0, 1.712f, -0.105f}, 0.024f, 0.024f, 12, true);
      break;
    case 2:  // bun
      addHairCap(b, sh, 1.738f, 1.645f, 0.007f, 0.004f);
      b.ellipsoid({0, 1.785f, -0.07f}, {0.042f, 0.036f, 0.042f}, 8, 12);
      break;
    case 3:  // buzz cut
      addHairCap(b, sh, 1.742f, 1.65f, 0.0055f, 0.0f);
      break;
    default:
      break;
  }
  return b.take("Hair");
}

// Beards: shells over the jaw with a moustache; the colour runs from the root to the tip.
MeshData buildBeard(const Shape& sh, int type) {
  MeshBuilder b;
  b.setBone(bone(Bone::head));
  b.setPaint(paint(1, 1, 1, 0.2f, {0.6f, 0.2f, 0.2f, 0}));
  // From under the chin up to a line that is low in front (below the lip) and high at the
  // sides (the sideburns); thick over the chin, thinning to nothing at the edge.
  auto shell = [&](float frontTop, float sideTop, float inflate, float chinDrop) {
    const int rows = 8, around = kSeg;
    std::vector<std::vector<Vec3>> grid;
    const float bottom = sh.head.front().y + 0.003f;
    grid.push_back({{0, bottom - chinDrop, sh.head.front().cz + 0.012f}});
    for (int k = 1; k <= rows; ++k) {
      float t = static_cast<float>(k) / rows;
      std::vector<Vec3> row;
      for (int j = 0; j < around; ++j) {
        float a = 2 * engine::render::kPi * static_cast<float>(j) / around;
        float c = std::cos(a);
        float top = c > 0 ? sideTop + (frontTop - sideTop) * c * c : sideTop;
        float y = bottom + (top - bottom) * t;
        float infl = inflate * (1.6f - 1.8f * t * t) * (c > -0.2f ? 1.0f : 0.4f);
        row.push_back(headPoint(sh, y, a, infl, 0.0f));
      }
      grid.push_back(std::move(row));
    }
    b.grid(grid);
  };
  auto moustache = [&](float r) {
    b.capsule({-0.025f, 1.627f, 0.101f + r * 0.5f}, {0.025f, 1.627f, 0.101f + r * 0.5f}, r, r, 10);
  };
  switch (type) {
    case 1:  // stubble
      shell(1.60f, 1.665f, 0.0022f, 0.002f);
      b.capsule({-0.022f, 1.628f, 0.103f}, {0.022f, 1.628f, 0.103f}, 0.004f, 0.004f, 8);
      break;
    case 2:  // full beard
      shell(1.602f, 1.668f, 0.009f, 0.022f);
      moustache(0.008f);
      break;
    case 3:  // goatee
      b.ellipsoid({0, 1.574f, 0.076f}, {0.028f, 0.03f, 0.024f}, 8, 12);
      moustache(0.0065f);
      b.capsule({-0.024f, 1.624f, 0.101f}, {-0.022f, 1.592f, 0.094f}, 0.006f, 0.006f, 8);
      b.capsule({0.024f, 1.624f, 0.101f}, {0.022f, 1.592f, 0.094f}, 0.006f, 0.006f, 8);
      break;
    default:
      break;
  }
  return b.take("Beard");
}

MeshData buildGlasses(const Shape& sh, int type) {
  MeshBuilder b;
  b.setBone(bone(Bone::head));
  b.setPaint(paint(1, 1, 1, 0.7f));
  float k = sh.female ? 0.95f : 1.0f;
  const float y = 1.688f, z = 0.104f * k;
  auto temples = [&](float r) {
    for (float sx : {1.0f, -1.0f}) {
      b.capsule({0.054f * sx * k, y + 0.004f, z - 0.008f}, {0.081f * sx * k, y + 0.006f, -0.01f}, r,
                r, 6);
    }
  };
  switch (type) {
    case 1:  // round frames
      for (float sx : {1.0f, -1.0f})
        b.torus({0.032f * sx * k, y, z}, {0, 0, 1}, {1, 0, 0}, 0.019f, 0.0024f, 0, 20, 6);
      b.capsule({-0.012f, y + 0.004f, z + 0.006f}, {0.012f, y + 0.004f, z + 0.006f}, 0.002f, 0.002f,
                6);
      temples(0.0022f);
      break;
    case 2:  // rectangular frames
      for (float sx : {1.0f, -1.0f})
        b.torus({0.033f * sx * k, y, z}, {0, 0, 1}, {1, 0, 0}, 0.012f, 0.003f, 0.009f, 24, 6);
      b.capsule({-0.012f, y + 0.003f, z + 0.006f}, {0.012f, y + 0.003f, z + 0.006f}, 0.0025f,
                0.0025f, 6);
      temples(0.0025f);
      break;
    case 3:  // sport shades: a brow bar and dark wrap lenses
      b.capsule({-0.062f * k, y + 0.017f, z - 0.012f}, {0.0f, y + 0.019f, z + 0.004f}, 0.0035f,
                0.0035f, 8);
      b.capsule({0.0f, y + 0.019f, z + 0.004f}, {0.062f * k, y + 0.017f, z - 0.012f}, 0.0035f,
                0.0035f, 8);
      temples(0.003f);
      b.beginSubMesh();
      for (float sx : {1.0f, -1.0f})
        b.ellipsoid({0.032f * sx * k, y - 0.001f, z - 0.001f}, {0.029f, 0.018f, 0.007f}, 8, 12,
                    engine::anim::axisAngle({0, 1, 0}, 0.30f * sx));
      break;
    default:
      break;
  }
  return b.take("Glasses");
}

// ---------------------------------------------------------------------------------------------
// Clothes

// Shirts: 0 tank top, 1 T-shirt, 2 long sleeves (the man); the woman has a sports bra first.
MeshData buildShirt(const Shape& sh, int type) {
  MeshBuilder b;
  const float hemY = sh.female && type == 0 ? 1.24f : 0.97f;
  // Collar, hems and a side panel are their own colour slots; the stitching stays a shade darker.
  auto fabric = [hemY](float top) {
    return [hemY, top](Vec3 p, float, float) {
      if (p.y < hemY + 0.018f || p.y > top - 0.012f)
        return paint(0.82f, 0.82f, 0.82f, 0.25f, {0, 1, 0, 0});
      if (std::fabs(p.x) > 0.14f && std::fabs(p.z) < 0.03f)
        return paint(0.9f, 0.9f, 0.9f, 0.25f, {0, 0, 1, 0});
      return paint(1, 1, 1, 0.22f);
    };
  };
  const bool bra = sh.female && type == 0;
  const bool tank = sh.female ? type == 1 : type == 0;
  const bool tee = sh.female ? type == 2 : type == 1;
  const bool longSleeve = sh.female ? type == 3 : type == 2;
  const float inflate = bra ? 0.005f : (tee ? 0.011f : 0.007f);
  // The trunk up to the neckline.
  float top = tank || bra ? 1.455f : 1.50f;
  b.setPaintFn(fabric(top));
  {
    auto secs = torsoBetween(sh, hemY, top);
    std::vector<Ring> rings;
    // Over the trousers' waistband the shirt stands off a little more, so the band stays
    // underneath.
    for (const auto& s : secs) rings.push_back(ring(s, inflate + (s.y < 1.10f ? 0.008f : 0.0f)));
    if (tank || bra) {
      // Narrower over the shoulders: straps, with the shoulders bare.
      Section s = sectionAt(sh.torso, 1.485f);
      s.hx *= 0.85f;
      rings.push_back(ring(s, inflate));
    }
    // The hem flares a touch so that the shirt hangs.
    rings.front().u = rings.front().u * (tee ? 1.03f : 1.0f);
    rings.front().v = rings.front().v * (tee ? 1.04f : 1.0f);
    b.setSkin(torsoSkin);
    b.loft(rings, kSeg);
  }
  if (tee || longSleeve) {
    for (const Side& s : kSides) {
      b.setPaintFn([tee](Vec3 p, float, float) {
        float hem = tee ? 1.30f : 0.93f;
        if (p.y < hem + 0.015f) return paint(0.82f, 0.82f, 0.82f, 0.25f, {0, 1, 0, 0});
        return paint(1, 1, 1, 0.22f);
      });
      addDeltoid(b, sh, s, tee ? 0.006f : 0.004f);
      addArm(b, sh, s, tee ? 1.29f : 0.925f, 1.47f, tee ? 0.008f : 0.005f, tee ? 0.004f : 0.0f);
    }
  }
  return b.take("Shirt");
}

// Trousers: the man has boxing shorts, track pants, short shorts and three-quarter pants; the
// woman leggings, shorts, capris and joggers.
MeshData buildPants(const Shape& sh, int type) {
  MeshBuilder b;
  float hem = 0.6f, inflate = 0.01f, flare = 0.0f, waist = 1.05f;
  bool stripe = false;
  if (sh.female) {
    switch (type) {
      case 0:
        hem = 0.085f, inflate = 0.004f, waist = 1.04f;
        break;  // leggings
      case 1:
        hem = 0.76f, inflate = 0.010f, flare = 0.012f;
        break;  // shorts
      case 2:
        hem = 0.27f, inflate = 0.004f, waist = 1.04f;
        break;  // capris
      default:
        hem = 0.09f, inflate = 0.016f, flare = 0.0f, stripe = true;  // joggers
    }
  } else {
    switch (type) {
      case 0:
        hem = 0.56f, inflate = 0.013f, flare = 0.020f, waist = 1.08f;
        break;  // boxing
      case 1:
        hem = 0.09f, inflate = 0.014f, stripe = true;
        break;  // track
      case 2:
        hem = 0.70f, inflate = 0.010f, flare = 0.010f;
        break;  // short
      default:
        hem = 0.30f, inflate = 0.009f;  // 3/4
    }
  }
  const float band = 0.045f;
  auto paintFn = [waist, band, stripe, hem](Vec3 p, float, float) {
    if (p.y > waist - band) return paint(0.86f, 0.86f, 0.86f, 0.3f, {0, 1, 0, 0});  // waistband
    if (p.y < hem + 0.018f) return paint(0.84f, 0.84f, 0.84f, 0.25f, {0, 1, 0, 0});
    // Track stripes down the outside of the legs, a colour slot of their own.
    if (stripe && std::fabs(p.x) > 0.13f && std::fabs(p.z) < 0.018f)
      return paint(0.95f, 0.95f, 0.95f, 0.3f, {0, 0, 1, 0});
    return paint(1, 1, 1, 0.2f);
  };
  b.setPaintFn(paintFn);
  {
    auto secs = torsoBetween(sh, 0.80f, waist);
    std::vector<Ring> rings;
    for (const auto& s : secs) rings.push_back(ring(s, inflate + 0.003f));
    b.setSkin(torsoSkin);
    b.loft(rings, kSeg);
  }
  for (const Side& s : kSides) addLeg(b, sh, s, hem, 0.98f, inflate, flare);
  return b.take("Pants");
}

// Shoes: 0 trainers, 1 boxing boots (high shafts). The soles and laces stay untinted.
MeshData buildShoes(const Shape& sh, int type) {
  MeshBuilder b;
  const bool boots = type == 1;
  const float k = sh.female ? 0.93f : 1.0f;
  for (const Side& s : kSides) {
    const float x = 0.10f * s.sign;
    b.setSkin([s](Vec3 p) { return footSkin(p, s); });
    // Sole.
    b.setPaint(
        paint(boots ? 0.18f : 0.93f, boots ? 0.18f : 0.93f, boots ? 0.18f : 0.91f, 0.2f, kNoTint));
    b.roundedBox({x, 0.013f, 0.068f * k}, Vec3{0.049f, 0.014f, 0.138f} * k, 6, 6, 20);
    // Upper: rings across the foot from heel to toe.
    b.setPaintFn([x, boots](Vec3 p, float, float) {
      bool laces = std::fabs(p.x - x) < 0.016f && p.z > -0.005f && p.z < 0.12f && p.y > 0.062f;
      if (laces) return paint(0.95f, 0.95f, 0.95f, 0.2f, kNoTint);
      if (!boots && p.y < 0.04f) return paint(0.8f, 0.8f, 0.8f, 0.4f, {0, 1, 0, 0});
      return paint(1, 1, 1, 0.45f);
    });
    struct FootRing {
      float z, hx, hy, cy;
    };
    const FootRing foot[] = {
        {-0.072f, 0, 0, 0.05f},           {-0.066f, 0.030f, 0.036f, 0.055f},
        {-0.045f, 0.043f, 0.046f, 0.06f}, {0.0f, 0.047f, 0.046f, 0.058f},
        {0.05f, 0.048f, 0.038f, 0.050f},  {0.10f, 0.048f, 0.030f, 0.042f},
        {0.145f, 0.045f, 0.024f, 0.036f}, {0.18f, 0.038f, 0.019f, 0.032f},
        {0.200f, 0.026f, 0.014f, 0.029f}, {0.207f, 0, 0, 0.028f},
    };
    std::vector<Ring> rs;
    for (const auto& f : foot)
      rs.push_back({{x, f.cy, f.z * k}, {f.hx * k, 0, 0}, {0, f.hy, 0}, 2.4f});
    b.loft(rs, 20);
    // Collar around the ankle, or the boot's shaft up the shin.
    std::vector<Ring> shaft;
    const float topY = boots ? 0.27f : 0.105f;
    for (float y = 0.05f; y <= topY + 1e-4f; y += (topY - 0.05f) / (boots ? 6 : 2)) {
      LimbSection l = limbAt(sh.leg, y);
      float r = 0.010f + (boots ? 0.004f : 0.006f);
      shaft.push_back(limbRing(l, 0.097f * s.sign, -0.005f, s.sign, r));
    }
    b.setSkin([s](Vec3 p) { return legSkin(p, s); });
    b.setPaintFn([topY](Vec3 p, float, float) {
      if (p.y > topY - 0.012f) return paint(0.85f, 0.85f, 0.85f, 0.3f, {0, 1, 0, 0});
      return paint(1, 1, 1, 0.45f);
    });
    std::reverse(shaft.begin(), shaft.end());
    b.loft(shaft, 16, false, false);
  }
  return b.take("Shoes");
}

// Bare fists (gloves type 0), in the skin material.
MeshData buildHands(const Shape& sh) {
  MeshBuilder b;
  b.setPaint(paint(1, 1, 1, 0.3f));
  float k = sh.female ? 0.88f : 1.0f;
  for (const Side& s : kSides) {
    b.setBone(bone(s.hand));
    float x = 0.18f * s.sign;
    // Palm toward the thigh, knuckles down, thumb forward.
    b.roundedBox({x, 0.852f, 0.021f}, Vec3{0.024f, 0.046f, 0.043f} * k, 3, 8, 12);
    b.capsule({x - 0.016f * s.sign * k, 0.876f, 0.05f * k},
              {x - 0.02f * s.sign * k, 0.84f, 0.058f * k}, 0.011f * k, 0.010f * k, 10);
  }
  return b.take("Hands");
}

// Boxing gloves (gloves type 1): the tinted glove and a white cuff band.
MeshData buildGloves(const Shape& sh) {
  MeshBuilder b;
  float k = sh.female ? 0.92f : 1.0f;
  for (const Side& s : kSides) {
    float x = 0.18f * s.sign;
    b.setBone(bone(s.hand));
    b.setPaint(paint(1, 1, 1, 0.75f));
    // The padded fist, fuller at the knuckles.
    std::vector<Ring> rs;
    struct G {
      float y, hx, hz, cz;
    };
    const G g[] = {{0.90f, 0.040f, 0.044f, 0.012f},  {0.885f, 0.050f, 0.058f, 0.018f},
                   {0.86f, 0.058f, 0.068f, 0.026f},  {0.83f, 0.061f, 0.072f, 0.030f},
                   {0.80f, 0.060f, 0.070f, 0.030f},  {0.775f, 0.053f, 0.060f, 0.026f},
                   {0.758f, 0.036f, 0.040f, 0.022f}, {0.751f, 0, 0, 0.02f}};
    for (const auto& e : g)
      rs.push_back(
          {{x, 0.9f - (0.9f - e.y) * k, e.cz * k}, {e.hx * k, 0, 0}, {0, 0, e.hz * k}, 2.3f});
    b.loft(rs, 22);
    // Thumb along the front, palm side.
    b.capsule({x - 0.028f * s.sign * k, 0.873f, 0.082f * k},
              {x - 0.034f * s.sign * k, 0.828f, 0.092f * k}, 0.022f * k, 0.021f * k, 14);
    // Cuff up the wrist.
    b.setSkin([s](Vec3 p) {
      return engine::render::blend(bone(s.hand), bone(s.forearm), smooth(0.90f, 0.96f, p.y) * 0.7f);
    });
    b.capsule({x, 0.895f, 0.014f}, {x, 0.965f, 0.016f}, 0.047f * k, 0.041f * k, 16);
  }
  b.beginSubMesh();
  for (const Side& s : kSides) {
    float x = 0.18f * s.sign;
    b.setSkin([s](Vec3 p) {
      return engine::render::blend(bone(s.hand), bone(s.forearm), smooth(0.90f, 0.96f, p.y) * 0.7f);
    });
    b.setPaint(paint(1, 1, 1, 0.5f, kNoTint));
    b.tube({x, 0.918f, 0.014f}, {x, 0.936f, 0.015f}, 0.0488f * k, 0.0478f * k, 16, false);
  }
  return b.take("Gloves");
}

}  // namespace

CoachModel BuildCoachModel(Assets& assets, Node& parent, int avatar) {
  const bool female = avatar == AVATAR_WOMAN;
  const Shape sh = female ? womanShape() : manShape();
  Materials mat = makeMaterials(assets, female);
  CoachModel m;
  Node& root = parent.addChild(female ? "Woman" : "Man");
  root.skin = std::make_shared<engine::render::SkinMatrices>();
  engine::anim::skinningMatrices(engine::anim::Pose::bind(), *root.skin);
  m.root = &root;

  Node& body = partNode(root, "Body", assets, buildBody(sh), {mat.skinBody});
  Node& head = partNode(root, "Head", assets, buildHead(sh), {mat.skinHead, mat.eyes});
  m.skin2Color = {&head, &body};

  auto group = [&](const char* name) -> Node& { return root.addChild(name); };
  auto addPart = [&](Node& g, std::vector<Node*>& list, std::string name, MeshData mesh,
                     std::vector<MaterialId> mats) {
    if (mesh.vertices.empty()) {
      list.push_back(&g.addChild(std::move(name)));  // "none": an object without a renderer
      return;
    }
    list.push_back(&partNode(g, std::move(name), assets, std::move(mesh), std::move(mats)));
  };

  Node& hairs = group("Hairs");
  for (int i = 0; i < 5; ++i)
    addPart(hairs, m.hairsType, "Hair_" + std::to_string(i), buildHair(sh, i), {mat.hair});
  Node& shirts = group("Shirts");
  for (std::size_t i = 0; i < mat.shirts.size(); ++i)
    addPart(shirts, m.shirtsType, "Shirt_" + std::to_string(i), buildShirt(sh, static_cast<int>(i)),
            {mat.shirts[i]});
  Node& pants = group("Pants");
  for (std::size_t i = 0; i < mat.pants.size(); ++i)
    addPart(pants, m.pantsType, "Pant_" + std::to_string(i), buildPants(sh, static_cast<int>(i)),
            {mat.pants[i]});
  Node& shoes = group("Shoes");
  for (int i = 0; i < 2; ++i)
    addPart(shoes, m.shoesType, "Shoes_" + std::to_string(i), buildShoes(sh, i), {mat.shoes});
  Node& gloves = group("Gloves");
  addPart(gloves, m.glovesType, "Hands", buildHands(sh), {mat.skinBody});
  addPart(gloves, m.glovesType, "BoxingGloves", buildGloves(sh), {mat.gloves, mat.glovesTrim});
  m.skin2Color.push_back(m.glovesType[0]);
  m.glovesMaterial = mat.gloves;
  Node& glasses = group("Glasses");
  for (int i = 0; i < 4; ++i)
    addPart(glasses, m.glassesType, "Glasses_" + std::to_string(i), buildGlasses(sh, i),
            {mat.glasses, mat.lens});
  if (!female) {
    Node& beards = group("Beards");
    for (int i = 0; i < 4; ++i)
      addPart(beards, m.beardType, "Beard_" + std::to_string(i), buildBeard(sh, i), {mat.beard});
  }
  return m;
}

Node& BuildFloor(Assets& assets, Node& parent, float halfSize) {
  // Mat tiles of 1 m in two shades, each tile its own four vertices so the shades stay crisp.
  MeshData mesh;
  mesh.name = "Floor";
  int tiles = std::max(1, static_cast<int>(std::ceil(halfSize)));
  for (int tz = -tiles; tz < tiles; ++tz)
    for (int tx = -tiles; tx < tiles; ++tx) {
      float shade = ((tx + tz) & 1) ? 0.9f : 1.0f;
      auto base = static_cast<std::uint32_t>(mesh.vertices.size());
      for (int c = 0; c < 4; ++c) {
        engine::render::Vertex v;
        float x = std::clamp(static_cast<float>(tx + (c & 1)), -halfSize, halfSize);
        float z = std::clamp(static_cast<float>(tz + (c >> 1)), -halfSize, halfSize);
        v.position = {x, 0, z};
        v.normal = {0, 1, 0};
        v.paint = {shade, shade, shade, 0.15f};
        mesh.vertices.push_back(v);
      }
      mesh.indices.insert(mesh.indices.end(),
                          {base, base + 2, base + 1, base + 1, base + 2, base + 3});
    }
  Node& n = parent.addChild("Floor");
  auto& r = n.addRenderer();
  r.mesh = assets.addMesh(std::move(mesh));
  Material m("MI_Floor", {0.36f, 0.34f, 0.33f, 1});
  m.roughness = 0.85f;
  r.materials = {assets.addMaterial(std::move(m))};
  r.castShadows = false;
  return n;
}

}  // namespace kavro
