#include "app/coach/implicit.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace kavro::coach {
namespace {

using engine::anim::cross;
using engine::anim::dot;
using engine::anim::length;

// A field of one group: a sphere-ended cone along y.
Field rod(float blend = 0.02f) {
  Field f;
  int g = f.addGroup([](Vec3) { return engine::render::rigid(3); });
  f.add(g, Blob::cone({0, 0, 0}, {0, 0.3f, 0}, 0.08f, 0.05f, blend));
  f.finish();
  return f;
}

TEST(Implicit, AMeshedSurfaceIsClosedOnTheSurfaceAndFacesOut) {
  Field f = rod();
  auto mesh =
      MeshField(f, {{-0.12f, -0.12f, -0.12f}, {0.12f, 0.42f, 0.12f}, 0.01f}, nullptr, "rod");
  ASSERT_GT(mesh.vertices.size(), 200u);
  for (const auto& v : mesh.vertices) {
    EXPECT_LT(std::fabs(f.distance(v.position)), 0.0015f);
    EXPECT_EQ(v.bones[0], 3);
  }
  // Every edge is shared by exactly two triangles, and each triangle winds counter-clockwise
  // seen from outside (its face normal agrees with its vertices' normals).
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
  int agree = 0, faces = 0;
  for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
    std::uint32_t t[3] = {mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]};
    for (int k = 0; k < 3; ++k) {
      auto a = t[k], b = t[(k + 1) % 3];
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
    const auto &p0 = mesh.vertices[t[0]].position, &p1 = mesh.vertices[t[1]].position,
               &p2 = mesh.vertices[t[2]].position;
    Vec3 n = cross(p1 - p0, p2 - p0);
    if (length(n) < 1e-12f) continue;
    ++faces;
    if (dot(n, mesh.vertices[t[0]].normal) > 0) ++agree;
  }
  for (const auto& [e, n] : edges) EXPECT_EQ(n, 2);
  EXPECT_GT(agree, faces * 99 / 100);
}

TEST(Implicit, GroupsMeltOnlyWhereTheyAreJoined) {
  // Two parallel rods 2 cm apart, in two groups; they melt together only above y = 0.2.
  Field f;
  int trunk = f.addGroup([](Vec3) { return engine::render::rigid(1); });
  int arm = f.addGroup([](Vec3) { return engine::render::rigid(7); });
  f.add(trunk, Blob::cone({0, 0, 0}, {0, 0.3f, 0}, 0.04f, 0.04f));
  f.add(arm, Blob::cone({0.10f, 0, 0}, {0.10f, 0.3f, 0}, 0.04f, 0.04f));
  f.join(arm, trunk, [](Vec3 p) { return p.y > 0.2f ? 0.06f : 0.0f; });
  f.finish();
  // Low down the gap between them stays open and each side follows its own bone; up at the
  // join the gap is filled and the middle shares both bones.
  EXPECT_GT(f.distance({0.05f, 0.1f, 0}), 0.008f);
  EXPECT_LT(f.distance({0.05f, 0.28f, 0}), 0.0f);
  auto low = f.skin({0.05f, 0.1f, 0});
  EXPECT_EQ(low.bones[0], 1);
  EXPECT_FLOAT_EQ(low.weights[0], 1.0f);
  auto high = f.skin({0.05f, 0.28f, 0});
  EXPECT_GT(high.weights[1], 0.2f);
}

}  // namespace
}  // namespace kavro::coach
