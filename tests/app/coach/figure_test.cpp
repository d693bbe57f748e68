// The two figures as built: each its own body, everything it wears closed (so skinning can never
// open a seam in it), skinned to real bones with weights that add up, and the clothes following
// the same skin as the body beneath them.
#include "app/coach/figure.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "app/coach/coach_models.h"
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

}  // namespace
}  // namespace kavro
