// Inside of Task: its promise, the awaiters of the waits and of child tasks, and the wait record
// that the innermost coroutine of a routine writes when it suspends and the Scheduler reads.
// Included by task.h only.
#pragma once

#include <cassert>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>

namespace engine {

namespace detail {

enum class WaitKind : std::uint8_t { None, Seconds, SecondsRealtime, NextFrame, EndOfFrame, Until };

/// One per started routine, owned by the Scheduler. Every coroutine of the routine's chain (the
/// root and the children it awaits) points at it.
struct RoutineState {
  std::coroutine_handle<> current;  ///< the coroutine suspended at the wait; resumed next
  std::function<bool()> condition;  ///< WaitUntil
  double seconds = 0;               ///< WaitForSeconds, WaitForSecondsRealtime
  WaitKind kind = WaitKind::None;
  bool failed = false;  ///< a coroutine of the chain let an exception out
};

struct WaitAwaiter {
  RoutineState* state;
  WaitKind kind;
  double seconds = 0;
  std::function<bool()> condition;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    assert(state && "a routine can wait only when a Scheduler runs it");
    state->kind = kind;
    state->seconds = seconds;
    state->condition = std::move(condition);
    state->current = h;
  }
  void await_resume() const noexcept {}
};

}  // namespace detail

/// Owns the child's frame while the parent awaits it, so that destroying the parent (which keeps
/// this awaiter in its frame) destroys the child too.
struct Task::ChildAwaiter {
  Handle child;

  explicit ChildAwaiter(Handle h) noexcept : child(h) {}
  ChildAwaiter(ChildAwaiter&& other) noexcept : child(std::exchange(other.child, {})) {}
  ChildAwaiter& operator=(ChildAwaiter&&) = delete;
  ~ChildAwaiter() {
    if (child) child.destroy();
  }

  bool await_ready() const noexcept { return !child || child.done(); }
  std::coroutine_handle<> await_suspend(Handle parent) noexcept;
  void await_resume() const noexcept {}
};

struct Task::promise_type {
  detail::RoutineState* state = nullptr;
  std::coroutine_handle<> parent;  ///< the awaiting coroutine; null for the root

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    // A child that ends hands control straight back to its parent; a failed chain stops here
    // and the Scheduler ends the whole routine.
    std::coroutine_handle<> await_suspend(Handle h) noexcept {
      auto& p = h.promise();
      if (p.parent && !(p.state && p.state->failed)) return p.parent;
      return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };

  Task get_return_object() noexcept { return Task{Handle::from_promise(*this)}; }
  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void return_void() const noexcept {}
  /// Logs the exception and marks the routine as ended (defined in task.cpp).
  void unhandled_exception() noexcept;

  detail::WaitAwaiter await_transform(WaitForSeconds w) const noexcept {
    return {state, detail::WaitKind::Seconds, w.seconds, {}};
  }
  detail::WaitAwaiter await_transform(WaitForSecondsRealtime w) const noexcept {
    return {state, detail::WaitKind::SecondsRealtime, w.seconds, {}};
  }
  detail::WaitAwaiter await_transform(NextFrame) const noexcept {
    return {state, detail::WaitKind::NextFrame, 0, {}};
  }
  detail::WaitAwaiter await_transform(EndOfFrame) const noexcept {
    return {state, detail::WaitKind::EndOfFrame, 0, {}};
  }
  detail::WaitAwaiter await_transform(WaitUntil w) const {
    return {state, detail::WaitKind::Until, 0, std::move(w.condition)};
  }
  ChildAwaiter await_transform(Task&& child) const noexcept {
    return std::move(child).operator co_await();
  }
};

inline std::coroutine_handle<> Task::ChildAwaiter::await_suspend(Handle parent) noexcept {
  auto& p = child.promise();
  p.parent = parent;
  p.state = parent.promise().state;
  return child;
}

inline Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    if (h_) h_.destroy();
    h_ = std::exchange(other.h_, {});
  }
  return *this;
}

inline Task::~Task() {
  if (h_) h_.destroy();
}

inline bool Task::done() const {
  return h_ && h_.done();
}

inline Task::ChildAwaiter Task::operator co_await() && noexcept {
  return ChildAwaiter{release()};
}

}  // namespace engine
