#include "engine/render/mesh.h"

#include <algorithm>

namespace engine::render {

void Bounds::add(Vec3 p) {
  if (empty) {
    min = max = p;
    empty = false;
    return;
  }
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

SubMesh MeshData::subMesh(std::size_t slot) const {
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
    v.normal = len > 1e-12f ? v.normal * (1.0f / len) : Vec3{0, 1, 0};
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
  for (auto i : other.indices) indices.push_back(base + i);
  subMeshes.clear();
}

}  // namespace engine::render
