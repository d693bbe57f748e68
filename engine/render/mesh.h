// Triangle meshes on the CPU: positions, normals, texture coordinates and tangents, paint, baked
// occlusion and up to four bone influences per vertex. The renderer uploads them on first use and
// again whenever their version changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/math.h"

namespace engine::render {

inline constexpr int kMaxInfluences = 4;
/// Colour slots a material can fill from its named properties (see Material).
inline constexpr int kColorSlots = 4;

struct Vertex {
  Vec3 position;
  Vec3 normal{0, 1, 0};
  /// Baked albedo factor (rgb) and how glossy this spot is (a, 0..1): 0.5 keeps the material's
  /// roughness, 1 halves it, 0 makes it half as rough again.
  std::array<float, 4> paint{1, 1, 1, 0.5f};
  /// How much each of the material's colour slots tints this spot; the remainder stays white.
  std::array<float, kColorSlots> mask{1, 0, 0, 0};
  std::array<std::uint8_t, kMaxInfluences> bones{};
  std::array<float, kMaxInfluences> weights{1, 0, 0, 0};
  /// Texture coordinates, for materials mapped by UV.
  std::array<float, 2> uv{0, 0};
  /// The surface direction in which u grows (xyz) and the side v grows to (w, +1 or -1): the
  /// frame normal maps are drawn in.
  std::array<float, 4> tangent{1, 0, 0, 1};
  /// How much ambient light reaches this spot (1 open, 0 fully enclosed), baked by the builder.
  float occlusion = 1;
};

/// A range of the index list drawn with one material slot.
struct SubMesh {
  std::uint32_t firstIndex = 0;
  std::uint32_t indexCount = 0;
};

struct Bounds {
  Vec3 min{};
  Vec3 max{};
  bool empty = true;
  void add(Vec3 p);
  Vec3 size() const { return empty ? Vec3{} : max - min; }
  Vec3 center() const { return (min + max) * 0.5f; }
};

struct MeshData {
  std::string name;
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;  ///< triangles, counter-clockwise seen from outside
  /// Material slot i draws subMeshes[i]; empty means one slot with every triangle.
  std::vector<SubMesh> subMeshes;

  std::size_t slotCount() const { return subMeshes.empty() ? 1 : subMeshes.size(); }
  SubMesh subMesh(std::size_t slot) const;
  /// Smooth normals from the triangles, each face weighted by its area.
  void recomputeNormals();
  /// Tangents from the texture coordinates, kept perpendicular to the normals; where the
  /// coordinates give no direction, any direction along the surface.
  void recomputeTangents();
  Bounds bounds() const;
  /// Appends another mesh's triangles (sub-meshes are not kept: the result has one slot).
  void append(const MeshData& other);
};

}  // namespace engine::render
