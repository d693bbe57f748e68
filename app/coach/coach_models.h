// The coach's two figures (man and woman), sculpted from blended primitives and skinned to the
// humanoid skeleton (app/coach/figure.h), with every interchangeable part the profile editor
// offers; the punch bag (punch_bag_model.h); a floor for previews. Part objects are nodes whose
// index in their list is the type number stored in the user record.
#pragma once

#include <vector>

#include "app/coach/punch_bag_model.h"
#include "engine/render/assets.h"
#include "engine/render/node.h"

namespace kavro {

inline constexpr int AVATAR_MAN = 0;
inline constexpr int AVATAR_WOMAN = 1;

/// The scene references AvatarController works on.
struct CoachModel {
  /// The model's root: holds the skin matrices of every part below it.
  engine::render::Node* root = nullptr;
  /// Objects whose skin materials take the skin colour (head, body, bare hands).
  std::vector<engine::render::Node*> skin2Color;
  std::vector<engine::render::Node*> hairsType;
  std::vector<engine::render::Node*> shirtsType;
  std::vector<engine::render::Node*> pantsType;
  std::vector<engine::render::Node*> shoesType;
  /// Index 0 bare hands, index 1 the boxing gloves.
  std::vector<engine::render::Node*> glovesType;
  std::vector<engine::render::Node*> glassesType;
  /// Empty on the woman.
  std::vector<engine::render::Node*> beardType;
  engine::render::MaterialId glovesMaterial;
  /// The figure's size against the skeleton's 1.80 m (the root node is scaled by it): clips,
  /// root motion and the distances to the bag scale with it.
  float scale = 1;
};

/// Builds the man (AVATAR_MAN) or the woman (AVATAR_WOMAN) under `parent`, in the bind pose,
/// facing +Z with the feet at the parent's origin. Every part is shown; AvatarController picks.
CoachModel BuildCoachModel(engine::render::Assets& assets, engine::render::Node& parent,
                           int avatar);

/// A square floor of `halfSize` around the parent's origin, top face at y = 0.
engine::render::Node& BuildFloor(engine::render::Assets& assets, engine::render::Node& parent,
                                 float halfSize);

}  // namespace kavro
