/*
 * Turns the raw meshes of a figure into a scene model: nodes, materials and textures under one
 * scaled root. BuildCoachModel fetches the meshes, makes a new set of materials in the caller's
 * assets, then hangs the parts in groups and records their nodes in the lists of CoachModel.
 * Surface images and figure meshes sit in function-level statics and are shared by later calls,
 * while whatever goes into the assets is added again for each model. BuildFloor stands apart and
 * shares no state with the figures.
 */
#include "app/coach/coach_models.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/coach/bag_work.h"
#include "app/coach/figure.h"
#include "engine/anim/skeleton.h"
#include "engine/render/mesh_builder.h"
#include "engine/render/procedural.h"

namespace kavro {

namespace {

using engine::anim::Bone;
using engine::render::Assets;
using engine::render::Color;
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

Paint paint(float r, float g, float b, float gloss, std::array<float, 4> mask = {1, 0, 0, 0}) {
  return Paint{{r, g, b, gloss}, mask};
}
const std::array<float, 4> kNoTint{0, 0, 0, 0};

// ---------------------------------------------------------------------------------------------
// Surface detail, made once per process: pores for skin, a weave for cloth, a knit for tight
// wear, grain for leather, strands for hair.

struct Detail {
  engine::render::Image pores, weave, knit, grain, strands;
};

// The lambda runs once, on the first call, and other threads wait for it; after that callers get a
// reference to the same images, which live until the process ends.
const Detail& detail() {
  namespace pr = engine::render::procedural;
  static const Detail d = [] {
    Detail x;
    x.pores = pr::normalMap(pr::sampleHeights(128,
                                              [](float u, float v) {
                                                // Pits: the cell term takes 0.5 off at a cell's
                                                // point and fades to nothing from a nearest distance
                                                // of 1/3 on. At 0.1, for example, it takes off 0.5 *
                                                // (1 - 0.3) = 0.35.
                                                auto c = pr::cells(u, v, 24, 7);
                                                return 0.6f * pr::fbm(u, v, 8, 4, 0.5f, 3) -
                                                       0.5f * (1 - std::min(1.0f, c.nearest * 3));
                                              }),
                            1.5f);
    x.weave = pr::normalMap(pr::sampleHeights(128,
                                              [](float u, float v) {
                                                return pr::weave(u, v, 32) +
                                                       0.15f * pr::fbm(u, v, 16, 2, 0.5f, 11);
                                              }),
                            2.0f);
    x.knit =
        pr::normalMap(pr::sampleHeights(128,
                                        [](float u, float v) {
                                          // 48 whole waves fit across the image, so the ribs meet
                                          // without a step where the map repeats.
                                          float rib = 0.5f + 0.5f * std::sin(u * 48 * 6.2831853f);
                                          return rib * 0.8f + 0.2f * pr::fbm(u, v, 16, 2, 0.5f, 5);
                                        }),
                      1.6f);
    x.grain = pr::normalMap(pr::sampleHeights(128,
                                              [](float u, float v) {
                                                auto c = pr::cells(u, v, 20, 17);
                                                // The two distances are equal on the border between
                                                // cells, so the difference is zero there: creases
                                                // follow the borders and the cells stand up between
                                                // them.
                                                return 0.7f * std::min(1.0f, c.second - c.nearest) +
                                                       0.3f * pr::fbm(u, v, 8, 3, 0.5f, 19);
                                              }),
                            2.5f);
    x.strands = pr::normalMap(
        pr::sampleHeights(128,
                          [](float u, float v) {
                            return pr::fbm(u * 0.25f, v * 6.0f, 8, 3, 0.6f, 23) * 0.5f +
                                   0.5f * pr::noise(u * 40, v, 40, 29);
                          }),
        2.2f);
    return x;
  }();
  return d;
}

struct Textures {
  engine::render::TextureId pores, weave, knit, grain, strands;
};

// The images are shared, but the texture ids belong to the given assets, so each call adds the
// five textures again. The braces fill Textures by position, so their order must match its fields.
Textures addTextures(Assets& a) {
  namespace pr = engine::render::procedural;
  const Detail& d = detail();
  return {a.addTexture(pr::dataTexture("T_Pores", d.pores)),
          a.addTexture(pr::dataTexture("T_Weave", d.weave)),
          a.addTexture(pr::dataTexture("T_Knit", d.knit)),
          a.addTexture(pr::dataTexture("T_Grain", d.grain)),
          a.addTexture(pr::dataTexture("T_Strands", d.strands))};
}

// ---------------------------------------------------------------------------------------------
// Materials of one model

struct Materials {
  MaterialId skinHead, skinBody, eyes, hair, beard, glasses, lens, shoes, gloves, glovesTrim;
  std::vector<MaterialId> shirts, pants;
};

// A material whose colour properties the profile tints; `perMetre` repeats of its detail map per
// metre of the figure's surface.
MaterialId material(Assets& a, std::string name, std::initializer_list<const char*> props,
                    float roughness, engine::render::TextureId normal = {}, float perMetre = 0,
                    float strength = 0.5f) {
  Material m(std::move(name), {1, 1, 1, 1});
  for (const char* p : props) m.setColor(p, {1, 1, 1, 1});
  m.roughness = roughness;
  if (normal.valid()) {
    // Texture coordinates in metres, projected on the figure's rest pose (figure.h): one map
    // lookup each, where projecting from three sides costs three.
    m.mapping = engine::render::TextureMapping::UV;
    m.normalMap = normal;
    m.normalStrength = strength;
    // As the coordinates are in metres, this is repeats per metre: 38 for skin makes one repeat
    // about 26 mm wide, or about 0.2 mm for each of the map's 128 samples.
    m.uvScale = {perMetre, perMetre};
  }
  return a.addMaterial(std::move(m));
}

Materials makeMaterials(Assets& a, bool female) {
  const Textures t = addTextures(a);
  Materials m;
  auto skin = [&](const char* name) {
    MaterialId id = material(a, name, {"_BaseColorMul"}, 0.52f, t.pores, 38, 0.35f);
    Material& s = a.material(id);
    // Light creeps past the shadow line, warm, as it does through skin.
    s.wrap = 0.35f;
    s.scatterColor = {0.9f, 0.38f, 0.28f, 1};
    s.reflectance = 0.45f;
    return id;
  };
  m.skinHead = skin(female ? "MI_Head" : "MI_MHead");
  m.skinBody = skin(female ? "MI_Body" : "MI_MBody");
  m.eyes = material(a, female ? "MI_Eyes" : "MI_MEyes", {}, 0.12f);
  m.hair = material(a, "MI_Hairs", {"_DyedColor"}, 0.62f, t.strands, 30, 0.8f);
  a.material(m.hair).sheen = 0.3f;
  m.beard =
      material(a, "MI_Bear", {"_DyedColor", "_TipColor", "_RootColor"}, 0.62f, t.strands, 60, 0.6f);
  m.glasses = material(a, "MI_Glasses", {"_BlendColor01"}, 0.3f);
  Material lens("MI_GlassesLens", {0.08f, 0.09f, 0.11f, 1});
  lens.roughness = 0.05f;
  lens.reflectance = 0.7f;
  m.lens = a.addMaterial(std::move(lens));
  const auto blend3 = {"_BlendColor01", "_BlendColor02", "_BlendColor03"};
  m.shoes = material(a, "MI_Shoes", blend3, 0.5f, t.grain, 40, 0.5f);
  // Gloves and trim have no named tint property and so bypass material(); the glove's id is handed
  // out in CoachModel::glovesMaterial instead.
  Material gloves("MI_Gloves", {1, 1, 1, 1});
  // Padded leather with a soft sheen.
  gloves.roughness = 0.34f;
  gloves.mapping = engine::render::TextureMapping::UV;
  gloves.normalMap = t.grain;
  gloves.normalStrength = 0.35f;
  gloves.uvScale = {45, 45};
  gloves.reflectance = 0.55f;
  m.gloves = a.addMaterial(std::move(gloves));
  Material trim("MI_GlovesTrim", {0.92f, 0.92f, 0.9f, 1});
  trim.roughness = 0.7f;
  trim.mapping = engine::render::TextureMapping::UV;
  trim.normalMap = t.weave;
  trim.uvScale = {70, 70};
  m.glovesTrim = a.addMaterial(std::move(trim));
  auto fabric = [&](const char* name, bool knit) {
    MaterialId id = material(a, name, blend3, knit ? 0.6f : 0.82f, knit ? t.knit : t.weave,
                             knit ? 90.0f : 70.0f, 0.55f);
    Material& c = a.material(id);
    c.sheen = knit ? 0.5f : 0.35f;
    c.wrap = 0.15f;
    c.scatterColor = {0.6f, 0.6f, 0.6f, 1};
    return id;
  };
  if (female) {
    int i = 0;
    // The counter makes the first two shirts knit and the other two woven.
    for (const char* n : {"MI_Shirts01", "MI_Shirt03", "MI_Shirt04", "MI_Shirt05"})
      m.shirts.push_back(fabric(n, i++ < 2));
    i = 0;
    // The test reads i before and after the increment, in that order because || evaluates its left
    // side first. Index 0 passes on the left and index 2 on the right, where i has become 3; 1 and
    // 3 fail. So leggings and capris are knit, shorts and joggers woven.
    for (const char* n : {"MI_Pants01", "MI_Pant02", "MI_Pant03", "MI_Pant04"})
      m.pants.push_back(fabric(n, i++ == 0 || i == 3));
  } else {
    for (const char* n : {"MI_MShirt01", "MI_MShirt02", "MI_MShirt03"})
      m.shirts.push_back(fabric(n, false));
    int i = 0;
    for (const char* n : {"MI_MPant01", "MI_MPant02", "MI_MPant03", "MI_MPant04"})
      m.pants.push_back(fabric(n, i++ == 0));
  }
  return m;
}

// Mesh and materials come by value and are moved on, so a caller passing a shared mesh hands over
// a copy and the shared one stays whole. Materials pair with the mesh's submeshes by position.
Node& partNode(Node& parent, std::string name, Assets& a, MeshData mesh,
               std::vector<MaterialId> materials) {
  Node& n = parent.addChild(std::move(name));
  auto& r = n.addRenderer();
  r.mesh = a.addMesh(std::move(mesh));
  r.materials = std::move(materials);
  r.skinned = true;
  return n;
}

// The figure's parts are meshed once per process and copied into each scene's assets.
const coach::FigureParts& figureParts(bool female) {
  // Each static sits in its own branch, so a figure is meshed only when it is first asked for, and
  // that call bears the whole cost.
  if (female) {
    static const coach::FigureParts woman = coach::BuildFigure(true);
    return woman;
  }
  static const coach::FigureParts man = coach::BuildFigure(false);
  return man;
}

// ---------------------------------------------------------------------------------------------
// Glasses: frames round the eyes, their arms back over the ears.

MeshData buildGlasses(bool female, int type) {
  MeshBuilder b;
  b.setBone(bone(Bone::head));
  b.setPaint(paint(1, 1, 1, 0.7f));
  // Before the eyes, resting on the bridge of the nose.
  const float k = female ? 0.95f : 1.0f;
  // Heights scale about 1.60, as the head's own proportions do: y is 1.687 for the man and about
  // 1.683 for the woman, some 1 mm below the eye centres. The root's scale comes on top of this.
  const float y = 1.60f + 0.087f * k, z = 0.111f * k;
  auto temples = [&](float r) {
    for (float sx : {1.0f, -1.0f}) {
      b.capsule({0.054f * sx * k, y + 0.004f, z - 0.008f},
                {0.083f * sx * k, y + 0.006f, -0.012f * k}, r, r, 6);
    }
  };
  // Type 0 means no glasses: it adds no geometry, and BuildCoachModel turns the empty mesh into a
  // bare node.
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
      // The lenses need a submesh of their own to take the second material, the dark lens. Types 1
      // and 2 never start one and leave that material unused.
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

}  // namespace

// An avatar value other than AVATAR_WOMAN gives the man. The result holds plain pointers to nodes
// under `parent`, so it must not be used once those nodes are gone.
CoachModel BuildCoachModel(Assets& assets, Node& parent, int avatar) {
  const bool female = avatar == AVATAR_WOMAN;
  const coach::FigureParts& fig = figureParts(female);
  Materials mat = makeMaterials(assets, female);
  CoachModel m;
  Node& root = parent.addChild(female ? "Woman" : "Man");
  root.skin = std::make_shared<engine::render::SkinMatrices>();
  // Gives the skinned parts valid matrices for the rest pose before any clip is applied.
  engine::anim::skinningMatrices(engine::anim::Pose::bind(), *root.skin);
  // The woman: her own body on the skeleton at her height.
  m.scale = female ? coach::kWomanScale : 1.0f;
  root.scale = {m.scale, m.scale, m.scale};
  m.root = &root;

  Node& body = partNode(root, "Body", assets, fig.body, {mat.skinBody});
  Node& head = partNode(root, "Head", assets, fig.head, {mat.skinHead, mat.eyes});
  m.skin2Color = {&head, &body};

  auto group = [&](const char* name) -> Node& { return root.addChild(name); };
  auto addPart = [&](Node& g, std::vector<Node*>& list, std::string name, const MeshData& mesh,
                     std::vector<MaterialId> mats) {
    // An empty mesh still gets a node, because the position in the list is the type number.
    // Leaving out glasses type 0 would shift types 1 to 3 down by one; hair type 4 is empty too
    // and shows a bare head.
    if (mesh.vertices.empty()) {
      list.push_back(&g.addChild(std::move(name)));  // "none": an object without a renderer
      return;
    }
    list.push_back(&partNode(g, std::move(name), assets, mesh, std::move(mats)));
  };

  Node& hairs = group("Hairs");
  for (std::size_t i = 0; i < fig.hairs.size(); ++i)
    addPart(hairs, m.hairsType, "Hair_" + std::to_string(i), fig.hairs[i], {mat.hair});
  Node& shirts = group("Shirts");
  // The count comes from the materials, so fig.shirts needs at least as many entries, in the same
  // order: four for the woman, three for the man. The pants below follow the same rule with four
  // each.
  for (std::size_t i = 0; i < mat.shirts.size(); ++i)
    addPart(shirts, m.shirtsType, "Shirt_" + std::to_string(i), fig.shirts[i], {mat.shirts[i]});
  Node& pants = group("Pants");
  for (std::size_t i = 0; i < mat.pants.size(); ++i)
    addPart(pants, m.pantsType, "Pant_" + std::to_string(i), fig.pants[i], {mat.pants[i]});
  Node& shoes = group("Shoes");
  for (std::size_t i = 0; i < fig.shoes.size(); ++i)
    addPart(shoes, m.shoesType, "Shoes_" + std::to_string(i), fig.shoes[i], {mat.shoes});
  Node& gloves = group("Gloves");
  // The bare hands must go in first: index 0 is read again below to add them to the objects that
  // take the skin colour.
  addPart(gloves, m.glovesType, "Hands", fig.hands, {mat.skinBody});
  addPart(gloves, m.glovesType, "BoxingGloves", fig.gloves, {mat.gloves, mat.glovesTrim});
  m.skin2Color.push_back(m.glovesType[0]);
  m.glovesMaterial = mat.gloves;
  Node& glasses = group("Glasses");
  for (int i = 0; i < 4; ++i)
    addPart(glasses, m.glassesType, "Glasses_" + std::to_string(i), buildGlasses(female, i),
            {mat.glasses, mat.lens});
  if (!female) {
    Node& beards = group("Beards");
    for (std::size_t i = 0; i < fig.beards.size(); ++i)
      addPart(beards, m.beardType, "Beard_" + std::to_string(i), fig.beards[i], {mat.beard});
  }
  return m;
}

Node& BuildFloor(Assets& assets, Node& parent, float halfSize) {
  // Mat tiles of 1 m in two shades, each tile its own four vertices so the shades stay crisp.
  MeshData mesh;
  mesh.name = "Floor";
  // Rounded up so that the tiles reach the edge: a halfSize of 2.5 gives 3, a grid of 6 by 6, and
  // the clamp below cuts the outer tiles to half a metre.
  int tiles = std::max(1, static_cast<int>(std::ceil(halfSize)));
  for (int tz = -tiles; tz < tiles; ++tz)
    for (int tx = -tiles; tx < tiles; ++tx) {
      float shade = ((tx + tz) & 1) ? 0.9f : 1.0f;
      auto base = static_cast<std::uint32_t>(mesh.vertices.size());
      // Bit 0 of c steps along x and bit 1 along z, so the corners come as (0,0), (1,0), (0,1),
      // (1,1).
      for (int c = 0; c < 4; ++c) {
        engine::render::Vertex v;
        float x = std::clamp(static_cast<float>(tx + (c & 1)), -halfSize, halfSize);
        float z = std::clamp(static_cast<float>(tz + (c >> 1)), -halfSize, halfSize);
        v.position = {x, 0, z};
        v.normal = {0, 1, 0};
        v.paint = {shade, shade, shade, 0.15f};
        mesh.vertices.push_back(v);
      }
      // This winding turns both triangles upward: the first one's edges run along +Z and +X, and Z
      // cross X is +Y. Swapping two indices would make that triangle face down.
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
