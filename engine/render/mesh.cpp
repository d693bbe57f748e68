/*
 * Derives shading data and extents from a mesh's vertex and index lists and joins meshes together.
 * Normals and tangents are both summed per triangle into its three corners and then normalised, so
 * shared vertices shade smoothly. recomputeTangents() reads the normals, so recomputeNormals() has
 * to run first if positions changed.
 */
#include "engine/render/mesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine::render {

void Bounds::add(Vec3 p) {
  // The first point sets both corners; starting from the zero defaults would always pull the
  // origin into the box.
  if (empty) {
    min = max = p;
    empty = false;
    return;
  }
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

SubMesh MeshData::subMesh(std::size_t slot) const {
  // Without sub-meshes the slot number is ignored; otherwise a slot past the end gets an empty
  // range, which draws nothing.
  if (subMeshes.empty()) return {0, static_cast<std::uint32_t>(indices.size())};
  return slot < subMeshes.size() ? subMeshes[slot] : SubMesh{};
}

void MeshData::recomputeNormals() {
  for (auto& v : vertices) v.normal = {};
  std::size_t n = vertices.size();
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    if (a >= n || b >= n || c >= n) continue;
    // The cross product's length is twice the area, which weights the face.
    Vec3 face = anim::cross(vertices[b].position - vertices[a].position,
                            vertices[c].position - vertices[a].position);
    vertices[a].normal += face;
    vertices[b].normal += face;
    vertices[c].normal += face;
  }
  for (auto& v : vertices) {
    float len = anim::length(v.normal);
    // Vertices in no triangle, or whose faces cancel out, point up instead of dividing by zero.
    v.normal = len > 1e-12f ? v.normal * (1.0f / len) : Vec3{0, 1, 0};
  }
}

namespace {
// Any unit vector perpendicular to n.
Vec3 perpendicular(Vec3 n) {
  Vec3 helper = std::fabs(n.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
  return normalize(anim::cross(helper, n));
}
}  // namespace

void MeshData::recomputeTangents() {
  std::size_t n = vertices.size();
  std::vector<Vec3> tan(n), bit(n);
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    if (a >= n || b >= n || c >= n) continue;
    const Vertex &va = vertices[a], &vb = vertices[b], &vc = vertices[c];
    Vec3 e1 = vb.position - va.position, e2 = vc.position - va.position;
    float du1 = vb.uv[0] - va.uv[0], dv1 = vb.uv[1] - va.uv[1];
    float du2 = vc.uv[0] - va.uv[0], dv2 = vc.uv[1] - va.uv[1];
    float det = du1 * dv2 - du2 * dv1;
    // Texture coordinates that collapse to a line or point give no direction, so the triangle adds
    // nothing.
    if (std::fabs(det) < 1e-12f) continue;
    // Not divided by the determinant's size: larger faces weigh more, like the normals.
    float s = det > 0 ? 1.0f : -1.0f;
    Vec3 t3 = (e1 * dv2 - e2 * dv1) * s;
    Vec3 b3 = (e2 * du1 - e1 * du2) * s;
    for (std::uint32_t i : {a, b, c}) {
      tan[i] += t3;
      bit[i] += b3;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    Vertex& v = vertices[i];
    // Removes the part along the normal, leaving the tangent flat on the surface.
    Vec3 t = tan[i] - v.normal * anim::dot(v.normal, tan[i]);
    float len = anim::length(t);
    t = len > 1e-12f ? t * (1.0f / len) : perpendicular(v.normal);
    // Mirrored texture coordinates make v grow against normal x tangent, recorded as -1.
    float w = anim::dot(anim::cross(v.normal, t), bit[i]) < 0 ? -1.0f : 1.0f;
    v.tangent = {t.x, t.y, t.z, w};
  }
}

Bounds MeshData::bounds() const {
  Bounds b;
  for (const auto& v : vertices) b.add(v.position);
  return b;
}

void MeshData::append(const MeshData& other) {
  auto base = static_cast<std::uint32_t>(vertices.size());
  vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
  indices.reserve(indices.size() + other.indices.size());
  // The other mesh's indices count from its own first vertex: with 10 vertices already here, its
  // index 2 becomes 12.
  for (auto i : other.indices) indices.push_back(base + i);
  subMeshes.clear();
}

}  // namespace engine::render
