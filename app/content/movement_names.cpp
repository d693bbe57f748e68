// Reading the movement name list.
#include "app/content/movement_names.h"

#include "engine/core/resources.h"

namespace kavro {

engine::Result<std::vector<MovementName>> ParseMovementNames(std::string_view text) {
  auto list = engine::json::read<MovementNames>(text);
  if (!list) return engine::fail("movement names are malformed: " + list.message());
  for (std::size_t i = 0; i < list->names.size(); ++i) {
    // A nameless entry would bind an empty animation, term and icon name.
    if (list->names[i].name.empty())
      return engine::fail("movement names: names[" + std::to_string(i) + "] has no name");
  }
  return std::move(list->names);
}

engine::Result<std::vector<MovementName>> LoadMovementNames(const engine::Resources& resources) {
  auto text = resources.loadText("MovementNames");
  if (!text) return engine::fail("movement names \"MovementNames\": " + text.message());
  return ParseMovementNames(*text);
}

}  // namespace kavro
