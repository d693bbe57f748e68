// Internal to engine/scene: runs one lifecycle step of a component so that an exception in game
// code is logged and the frame goes on without that step.
#pragma once

#include <exception>

#include "engine/core/log.h"
#include "engine/scene/object.h"

namespace engine::detail {

template <class F>
void runStep(const GameObject& object, const char* step, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    log::error("{} on '{}' failed: {}", step, object.name(), e.what());
  } catch (...) {
    log::error("{} on '{}' failed with an unknown exception", step, object.name());
  }
}

}  // namespace engine::detail
