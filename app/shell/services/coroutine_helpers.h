// CoroutineHelpers: "wait for one engine wait, then run a callback" as a routine that the
// scheduler drives, for callers that only need a delayed call on their own component.
#pragma once

#include <functional>
#include <variant>

#include "engine/coro/task.h"

namespace kavro {

class CoroutineHelpers {
 public:
  /// Any one of the engine's waits.
  using YieldInstruction = std::variant<engine::WaitForSeconds, engine::WaitForSecondsRealtime,
                                        engine::NextFrame, engine::EndOfFrame, engine::WaitUntil>;

  /// A routine of two steps: it waits for `yieldInstruction`, then calls `callback` when it is
  /// set, and ends. The caller starts it on one of its components, so that it stops with it.
  /// (A Task cannot be rewound, so there is no reset to refuse.)
  static engine::Task WaitFor(YieldInstruction yieldInstruction, std::function<void()> callback);
};

}  // namespace kavro
