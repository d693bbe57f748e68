// Task: what happens when a routine lets an exception out.
#include "engine/coro/task.h"

#include <exception>

#include "engine/core/log.h"

namespace engine {

// A failing routine must not take the frame loop down with it: it is logged and ends.
void Task::promise_type::unhandled_exception() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    log::error("Task: routine ended by an exception: {}", e.what());
  } catch (...) {
    log::error("Task: routine ended by an unknown exception");
  }
  if (state) state->failed = true;
}

}  // namespace engine
