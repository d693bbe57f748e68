// What a coach would check on every movement clip, measured on the clip itself: the strike meets
// the bag's surface at the hit frame; nothing goes through the bag; no foot or knee below the
// floor and something standing on it; no joint jumping between two frames; no hand inside the
// head or the trunk; stepping exercises that lift their feet. The generator runs them on what it
// writes, and the tests run them on the committed clips.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/anim/clip.h"

namespace clipgen {

/// What the checks need from the animation catalogue about a movement.
struct MovementInfo {
  std::string type;          ///< "Punches", "Kicks", "Dodges", "Moves", "Fitness", ...
  std::optional<float> hit;  ///< the hit fraction of a single motion
};

struct Finding {
  std::string check;  ///< "contact", "bag", "floor", "support", "lift", "travel", "body"
  std::string clip;
  std::string what;
};

/// Tolerances.
inline constexpr float kContactTolerance = 0.03f;  ///< strike to bag surface at the hit
inline constexpr float kInBagTolerance = 0.03f;    ///< any part inside the bag, any frame
inline constexpr float kFloorTolerance = 0.01f;    ///< below the floor
inline constexpr float kStandTolerance = 0.015f;   ///< "on the floor"
inline constexpr float kMaxTravel = 0.20f;         ///< metres a joint moves in 1/60 s
inline constexpr float kMaxEndTravel = 0.30f;      ///< the same for fists, feet and toes
inline constexpr float kInBodyTolerance = 0.02f;   ///< a hand inside the head or trunk

/// Every finding on one clip; empty when a coach would have nothing to correct.
std::vector<Finding> CheckClip(const engine::anim::Clip& clip, const MovementInfo& info);

}  // namespace clipgen
