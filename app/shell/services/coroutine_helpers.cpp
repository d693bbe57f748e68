// CoroutineHelpers.
#include "app/shell/services/coroutine_helpers.h"

#include <utility>

namespace kavro {

engine::Task CoroutineHelpers::WaitFor(YieldInstruction yieldInstruction,
                                       std::function<void()> callback) {
  // The waits are distinct types for the scheduler, so each alternative is awaited as itself.
  if (auto* w = std::get_if<engine::WaitForSeconds>(&yieldInstruction)) {
    co_await *w;
  } else if (auto* r = std::get_if<engine::WaitForSecondsRealtime>(&yieldInstruction)) {
    co_await *r;
  } else if (std::holds_alternative<engine::NextFrame>(yieldInstruction)) {
    co_await engine::NextFrame{};
  } else if (std::holds_alternative<engine::EndOfFrame>(yieldInstruction)) {
    co_await engine::EndOfFrame{};
  } else if (auto* u = std::get_if<engine::WaitUntil>(&yieldInstruction)) {
    co_await std::move(*u);
  }
  if (callback) callback();
}

}  // namespace kavro
