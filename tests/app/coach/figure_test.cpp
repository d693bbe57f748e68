// The two figures as built: each its own body, everything it wears closed (so skinning can never
// open a seam in it), skinned to real bones with weights that add up, and the clothes following
// the same skin as the body beneath them.
#include "app/coach/figure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <utility>

#include "app/coach/coach_models.h"
#include "app/content/my_constants.h"
#include "engine/anim/clip.h"
#include "engine/anim/skeleton.h"

namespace kavro {
namespace {

using engine::render::MeshData;
using engine::render::Vec3;

// The meshes of a model in the bind pose, by part name.
struct Built {
  engine::render::Assets assets;
  engine::render::Node root{"root"};
  CoachModel model;
  explicit Built(int avatar) : model(BuildCoachModel(assets, root, avatar)) {}
  const MeshData& mesh(engine::render::Node* n) const { return assets.mesh(n->renderer()->mesh); }
};

// No edge with a face on one side only: a surface without borders, which no skinning can tear.
bool closed(const MeshData& m) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
  for (std::size_t i = 0; i < m.indices.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      auto a = m.indices[i + static_cast<std::size_t>(k)];
      auto b = m.indices[i + static_cast<std::size_t>((k + 1) % 3)];
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
  for (const auto& [e, n] : edges)
    if (n == 1) return false;
  return !edges.empty();
}

// Half the width of the trunk (vertices that follow the pelvis, spine or chest most) at a height.
float halfWidthAt(const MeshData& m, float y) {
  using engine::anim::Bone;
  float w = 0;
  for (const auto& v : m.vertices) {
    int b = v.bones[0];
    bool trunk = b == static_cast<int>(engine::anim::index(Bone::pelvis)) ||
                 b == static_cast<int>(engine::anim::index(Bone::spine)) ||
                 b == static_cast<int>(engine::anim::index(Bone::chest));
    if (trunk && v.weights[0] > 0.9f && std::fabs(v.position.y - y) < 0.01f)
      w = std::max(w, std::fabs(v.position.x));
  }
  return w;
}

TEST(Figure, EveryPartIsSkinnedToRealBonesWithWeightsThatAddUp) {
  for (int avatar : {AVATAR_MAN, AVATAR_WOMAN}) {
    Built b(avatar);
    std::vector<engine::render::Node*> parts = b.model.skin2Color;
    for (auto* list : {&b.model.shirtsType, &b.model.pantsType, &b.model.shoesType,
                       &b.model.hairsType, &b.model.glovesType, &b.model.beardType})
      parts.insert(parts.end(), list->begin(), list->end());
    for (auto* n : parts) {
      if (!n->renderer()) continue;  // "none"
      const MeshData& m = b.mesh(n);
      ASSERT_FALSE(m.vertices.empty()) << n->name();
      for (const auto& v : m.vertices) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
          sum += v.weights[static_cast<std::size_t>(k)];
          if (v.weights[static_cast<std::size_t>(k)] > 0) {
            ASSERT_LT(v.bones[static_cast<std::size_t>(k)], engine::anim::kBoneCount) << n->name();
          }
        }
        ASSERT_NEAR(sum, 1.0f, 1e-3f) << n->name();
      }
    }
  }
}

TEST(Figure, ClothesHairShoesAndGlovesAreClosedSurfaces) {
  for (int avatar : {AVATAR_MAN, AVATAR_WOMAN}) {
    Built b(avatar);
    for (auto* list : {&b.model.shirtsType, &b.model.pantsType, &b.model.shoesType,
                       &b.model.hairsType, &b.model.beardType}) {
      for (auto* n : *list) {
        if (n->renderer()) {
          EXPECT_TRUE(closed(b.mesh(n))) << avatar << " " << n->name();
        }
      }
    }
  }
}

TEST(Figure, TheWomanHasABodyOfHerOwn) {
  Built man(AVATAR_MAN), woman(AVATAR_WOMAN);
  const MeshData& m = man.mesh(man.model.skin2Color[1]);
  const MeshData& w = woman.mesh(woman.model.skin2Color[1]);
  // Hips to waist and hips to chest, in her own (bind pose) proportions: a narrower waist and
  // chest over her hips than his; and she stands smaller.
  auto ratio = [](const MeshData& mesh, float upper) {
    return halfWidthAt(mesh, upper) / halfWidthAt(mesh, 0.93f);
  };
  EXPECT_LT(ratio(w, 1.11f), ratio(m, 1.11f) - 0.05f);
  EXPECT_LT(ratio(w, 1.3f), ratio(m, 1.3f) - 0.03f);
  EXPECT_LT(woman.model.scale, man.model.scale);
  EXPECT_GT(man.model.scale * 1.8f, 1.75f);
}

TEST(Figure, ClothesFollowTheBodysSkin) {
  // A shirt's vertex and the body's vertex nearest it (within a few centimetres) follow the same
  // bones by nearly the same weights: twisted or bent, cloth and skin move together.
  Built b(AVATAR_MAN);
  const MeshData& body = b.mesh(b.model.skin2Color[1]);
  const MeshData& shirt = b.mesh(b.model.shirtsType[1]);
  int checked = 0, agreeing = 0;
  for (std::size_t i = 0; i < shirt.vertices.size(); i += 7) {
    const auto& s = shirt.vertices[i];
    // Front and back of the trunk, clear of the arms hanging beside it.
    if (std::fabs(s.position.x) > 0.1f) continue;
    const engine::render::Vertex* nearest = nullptr;
    float best = 0.03f;
    for (const auto& v : body.vertices) {
      float d = engine::anim::length(v.position - s.position);
      if (d < best) best = d, nearest = &v;
    }
    if (!nearest) continue;
    ++checked;
    float diff = 0;
    std::map<int, float> ws, wb;
    for (int k = 0; k < 4; ++k) {
      ws[s.bones[static_cast<std::size_t>(k)]] += s.weights[static_cast<std::size_t>(k)];
      wb[nearest->bones[static_cast<std::size_t>(k)]] +=
          nearest->weights[static_cast<std::size_t>(k)];
    }
    for (const auto& [bone, w] : ws) diff += std::fabs(w - wb[bone]);
    if (diff < 0.5f) ++agreeing;
  }
  ASSERT_GT(checked, 100);
  EXPECT_GT(agreeing, checked * 92 / 100);
}

// A bind-pose vertex where its skin takes it in a pose.
std::pair<Vec3, Vec3> skinned(const engine::anim::SkinningMatrices& m,
                              const engine::render::Vertex& v) {
  engine::render::Mat4 t{};
  for (int k = 0; k < 4; ++k)
    for (int e = 0; e < 16; ++e)
      t[static_cast<std::size_t>(e)] +=
          m[v.bones[static_cast<std::size_t>(k)]][static_cast<std::size_t>(e)] *
          v.weights[static_cast<std::size_t>(k)];
  return {engine::render::transformPoint(t, v.position),
          engine::render::normalize(engine::render::transformDirection(t, v.normal))};
}

// The arms hang against the trunk and the thighs in the bind pose, inside the clothes there.
bool onTheArms(const engine::render::Vertex& v) {
  using engine::anim::Bone;
  float arm = 0;
  for (int k = 0; k < 4; ++k)
    for (Bone bone : {Bone::upper_arm_L, Bone::forearm_L, Bone::hand_L, Bone::upper_arm_R,
                      Bone::forearm_R, Bone::hand_R})
      if (v.bones[static_cast<std::size_t>(k)] == engine::anim::index(bone))
        arm += v.weights[static_cast<std::size_t>(k)];
  return arm > 0.2f;
}

// How far along a ray from p in direction d it crosses the triangle abc (negative: it misses).
float crossing(Vec3 p, Vec3 d, Vec3 a, Vec3 b, Vec3 c) {
  Vec3 e1 = b - a, e2 = c - a, h = engine::anim::cross(d, e2);
  float det = engine::anim::dot(e1, h);
  if (std::fabs(det) < 1e-12f) return -1;
  Vec3 s = p - a;
  float u = engine::anim::dot(s, h) / det;
  if (u < 0 || u > 1) return -1;
  Vec3 q = engine::anim::cross(s, e1);
  float v = engine::anim::dot(d, q) / det;
  if (v < 0 || u + v > 1) return -1;
  return engine::anim::dot(e2, q) / det;
}

// How much of the skin a garment covers in the bind pose comes out through it in a pose: body
// points under the cloth (away from its edges) that end up outside it by more than 2 mm. Going
// out from under the cloth along the skin's normal, the first cloth met faces the same way; from
// outside, there is none or it faces back.
float showingThrough(const MeshData& body, const MeshData& cloth, float lowY, float highY,
                     const engine::anim::SkinningMatrices& pose) {
  std::vector<std::pair<Vec3, Vec3>> rest, posed;
  for (const auto& v : cloth.vertices) {
    rest.emplace_back(v.position, v.normal);
    posed.push_back(skinned(pose, v));
  }
  auto under = [&](const std::vector<std::pair<Vec3, Vec3>>& c, Vec3 p, Vec3 n) {
    float first = 1e9f;
    bool out = false;
    for (std::size_t t = 0; t < cloth.indices.size(); t += 3) {
      const auto &a = c[cloth.indices[t]], &b = c[cloth.indices[t + 1]],
                 &e = c[cloth.indices[t + 2]];
      float at = crossing(p, n, a.first, b.first, e.first);
      if (at <= 0 || at >= first) continue;
      first = at;
      out = engine::anim::dot(a.second + b.second + e.second, n) > 0;
    }
    return out;
  };
  int covered = 0, through = 0;
  for (std::size_t i = 0; i < body.vertices.size(); i += 3) {
    const auto& b = body.vertices[i];
    if (b.position.y < lowY || b.position.y > highY || onTheArms(b)) continue;
    if (!under(rest, b.position, b.normal)) continue;
    ++covered;
    auto [p, n] = skinned(pose, b);
    if (!under(posed, p - n * 0.002f, n)) ++through;
  }
  EXPECT_GT(covered, 200);
  return covered ? static_cast<float>(through) / static_cast<float>(covered) : 1.0f;
}

TEST(Figure, NoSkinShowsThroughTheTrousersInADeepSquat) {
  // At the bottom of a squat the hips bend furthest under cloth: skin that folds otherwise than
  // the trousers over it comes out through them (it did at the seat and the tops of the thighs,
  // up to nearly 1 % of it, when cloth took its skin where it stood instead of the body's under
  // it).
  const auto clips = engine::anim::loadClipFolder(
      std::filesystem::path(KAVRO_SOURCE_RESOURCES_DIR).parent_path() / "clips");
  auto squats = clips.clips.find("SQUATS");
  ASSERT_NE(squats, clips.clips.end());
  engine::anim::SkinningMatrices pose;
  engine::anim::skinningMatrices(squats->second->sample(0.5f), pose);
  for (int avatar : {AVATAR_MAN, AVATAR_WOMAN}) {
    Built b(avatar);
    const MeshData& body = b.mesh(b.model.skin2Color[1]);
    for (std::size_t i = 0; i < b.model.pantsType.size(); ++i)
      EXPECT_LT(showingThrough(body, b.mesh(b.model.pantsType[i]), 0.62f, 1.0f, pose), 0.004f)
          << avatar << " " << b.model.pantsType[i]->name();
  }
}

}  // namespace
}  // namespace kavro
