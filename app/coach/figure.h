// The coach's two bodies, a man's and a woman's, sculpted from blended primitives on the
// skeleton's bind pose, and everything they wear fitted to them: each part is meshed from the
// body's own field (grown, cut to its extent, given its own shapes), so clothes, hair and shoes
// follow the body's skin exactly and never tear from it when it moves.
#pragma once

#include "engine/render/mesh.h"

namespace kavro::coach {

/// The woman's figure is the man's skeleton at this scale (1.68 m to his 1.80 m) with a body of
/// her own proportions; clips, distances and the bag scale with it.
inline constexpr float kWomanScale = 0.935f;

struct FigureParts {
  engine::render::MeshData body;    ///< skin from the feet to the neck, without the hands
  engine::render::MeshData head;    ///< skin (slot 0) and the eyes (slot 1)
  engine::render::MeshData hands;   ///< bare hands, curled loosely
  engine::render::MeshData gloves;  ///< boxing gloves (slot 0) and their cuff band (slot 1)
  std::vector<engine::render::MeshData> hairs;   ///< 5 styles, the last none
  std::vector<engine::render::MeshData> shirts;  ///< the man 3, the woman 4
  std::vector<engine::render::MeshData> pants;   ///< 4 each
  std::vector<engine::render::MeshData> shoes;   ///< trainers, boxing boots
  std::vector<engine::render::MeshData> beards;  ///< the man: none, stubble, full, goatee
};

/// Builds every part of the man's or the woman's figure. Deterministic; the same every call.
FigureParts BuildFigure(bool female);

}  // namespace kavro::coach
