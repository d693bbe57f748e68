// Fewer triangles for the same shape: edges collapse, cheapest first, by how far the merged
// vertex would move off the planes of the faces round it (quadric error), until a target count
// of vertices is left. Open borders stay where they are; no face is allowed to turn over.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/math.h"

namespace kavro::coach {

/// Simplifies the triangles `indices` over `positions` in place to about `targetVertices`
/// vertices; the positions of the vertices that are kept may move. Unused vertices are dropped
/// and the indices renumbered; `kept[i]` is the old index of new vertex i.
void Decimate(std::vector<engine::render::Vec3>& positions, std::vector<std::uint32_t>& indices,
              std::size_t targetVertices, std::vector<std::uint32_t>* kept = nullptr);

}  // namespace kavro::coach
