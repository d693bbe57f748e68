// The single list of every movement name the built-in content uses, with its animation type
// ("Punches", "Kicks", ...): the resource "MovementNames".
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace engine {
class Resources;
}

namespace kavro {

struct MovementName {
  std::string name;  ///< animation state, "ANIM_" + name term, voice clip and icon
  std::string type;  ///< one of the ANIM_TYPE_* names

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("name", &MovementName::name), field("type", &MovementName::type)};
  }
};

struct MovementNames {
  std::vector<MovementName> names;

  static constexpr auto fields() {
    return std::tuple{engine::json::field("names", &MovementNames::names)};
  }
};

/// Parses the list; fails on malformed JSON or an entry without a name.
engine::Result<std::vector<MovementName>> ParseMovementNames(std::string_view text);
/// Reads and parses the built-in "MovementNames".
engine::Result<std::vector<MovementName>> LoadMovementNames(const engine::Resources& resources);

}  // namespace kavro
