// Bag work: the punch bag's shape and where it hangs in front of the coach, the distance each
// movement is thrown from, which part of the body strikes, and how far that part is from the
// bag's surface in a pose. The clip generator authors every strike to these numbers and checks
// its clips with them; the coach's controller stands at these distances and dents the bag where
// the striking part meets it.
//
// Everything is in the coach's root frame (metres, +Z toward the bag, +X the coach's left), for
// the man's skeleton; a figure of another size scales every length by its own scale.
#pragma once

#include <optional>
#include <string_view>

#include "engine/anim/skeleton.h"

namespace kavro::coach {

using engine::anim::Vec3;

/// The bag body: a cylinder hanging on chains with its axis on the coach's centre line.
struct BagShape {
  float radius = 0.18f;
  float bottom = 0.35f;  ///< above the floor: low kicks land on it
  float height = 1.40f;
  float top() const { return bottom + height; }
};
inline constexpr BagShape kBag{};

/// Jab distance: the bag's front surface this far in front of the root, where a jab from guard
/// lands with the elbow nearly straight. The coach stands here when nothing needs otherwise.
inline constexpr float kLongRange = 0.89f;
/// In the pocket: hooks.
inline constexpr float kCloseRange = 0.58f;

/// The distance (root to the bag's front surface) a movement is thrown from; nothing when the
/// movement keeps whatever distance the coach stands at (guard, footwork, defence, exercises).
std::optional<float> BagDistance(std::string_view movement);

enum class StrikePart {
  none,
  fist,  ///< the glove
  knee,
  shin,  ///< roundhouses: the lower shin
  sole,  ///< push kicks: the ball of the foot or the heel
  heel,  ///< the side kick
};

/// What hits the bag in a movement; `side` 0 is the coach's left (the lead in the orthodox
/// stance), 1 the right.
struct Strike {
  StrikePart part = StrikePart::none;
  int side = 0;
  bool operator==(const Strike&) const = default;
};
/// The striking part of a punch or kick; none for everything else.
Strike StrikeOf(std::string_view movement);

/// Signed distance from a point to the bag's surface with its front `distance` in front of the
/// root: positive outside, negative inside.
float BagSurfaceDistance(Vec3 p, float distance);

/// Where a part meets the bag: its point nearest the bag and the gap between the part's surface
/// and the bag's (negative when it is inside the bag).
struct Contact {
  Vec3 point;
  float gap = 0;
};
/// The contact of `strike` in a posed skeleton (model transforms of the root frame); `scale`
/// sizes the parts for a smaller or larger figure.
Contact StrikeContact(const engine::anim::ModelTransforms& bones, Strike strike, float distance,
                      float scale = 1.0f);
/// The deepest any part of the body (head, trunk, limbs, gloves, feet) is inside the bag; 0
/// or negative when nothing touches it. `part` names the deepest one.
float DeepestInBag(const engine::anim::ModelTransforms& bones, float distance, float scale,
                   const char** part = nullptr);

/// Model-space points of the figure the checks and contacts use.
Vec3 GloveCentre(const engine::anim::ModelTransforms& bones, int side);
Vec3 BallOfFoot(const engine::anim::ModelTransforms& bones, int side);
Vec3 ToeTip(const engine::anim::ModelTransforms& bones, int side);
Vec3 Heel(const engine::anim::ModelTransforms& bones, int side);

/// Radii of the parts (man's size).
inline constexpr float kGloveRadius = 0.065f;
inline constexpr float kKneeRadius = 0.055f;
inline constexpr float kShinRadius = 0.05f;
inline constexpr float kSoleRadius = 0.02f;

}  // namespace kavro::coach
