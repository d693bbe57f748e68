// Timed routines as C++20 coroutines.
//
//   engine::Task Blink(Light& l) {
//     for (;;) { l.on = !l.on; co_await engine::WaitForSeconds{0.5}; }
//   }
//   component.startCoroutine(Blink(light));
//
// A routine runs at once up to its first wait, then the Scheduler resumes it once per frame when
// its wait is over. Awaiting another Task runs that one as a child; the parent continues when the
// child ends. Destroying a routine (stop, or the end of its owner) destroys its children too.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>

namespace engine {

/// Waits this many seconds of scaled (training) time; holds while the time scale is 0.
struct WaitForSeconds {
  double seconds;
};
/// Waits this many seconds of real time.
struct WaitForSecondsRealtime {
  double seconds;
};
/// Resumes in the next frame.
struct NextFrame {};
/// Resumes at the end of the current frame (after updates and drawing).
struct EndOfFrame {};
/// Resumes in the first frame in which the condition holds (checked once per frame).
struct WaitUntil {
  std::function<bool()> condition;
};

class Scheduler;

class Task {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Task& operator=(Task&& other) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task();

  bool valid() const { return static_cast<bool>(h_); }
  bool done() const;

  /// Awaiting a task runs it as a child of the awaiting routine.
  struct ChildAwaiter;
  ChildAwaiter operator co_await() && noexcept;

  /// Hands the coroutine frame over (the scheduler takes ownership).
  Handle release() { return std::exchange(h_, {}); }

 private:
  explicit Task(Handle h) : h_(h) {}
  Handle h_;
};

}  // namespace engine

#include "engine/coro/task_impl.h"
