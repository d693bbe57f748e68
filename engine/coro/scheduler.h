// The scheduler of timed routines and delayed calls, resumed once per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/coro/task.h"

namespace engine {

class TimeSource;

using RoutineId = std::uint64_t;

class Scheduler {
 public:
  explicit Scheduler(const TimeSource& time);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  /// Starts a routine owned by `owner` (any address; the routines of an owner end together).
  /// It runs at once up to its first wait. Returns 0 when it finished without waiting.
  RoutineId start(Task task, const void* owner = nullptr);
  /// Stops a routine or call. Safe from inside it: a running routine goes when it next waits.
  void stop(RoutineId id);
  void stopAll(const void* owner);
  void stopEverything();
  bool isRunning(RoutineId id) const;
  /// Routines and delayed calls not yet ended.
  std::size_t runningCount() const;

  /// Calls `fn` after `delay` seconds of scaled time, in a tick of a later frame than this one
  /// (a delay of 0 calls it in the next frame). Like the waits, it holds at time scale 0.
  RoutineId invoke(std::function<void()> fn, double delay, const void* owner = nullptr);
  /// Calls `fn` after `delay` seconds of scaled time, then every `interval` (> 0) seconds: at
  /// most once per frame, keeping the phase (beats missed within a long frame are skipped).
  RoutineId invokeRepeating(std::function<void()> fn, double delay, double interval,
                            const void* owner = nullptr);

  /// Resumes every routine whose wait is over and runs due calls. The Runtime calls it once per
  /// frame after the updates; a routine that starts waiting during this frame is not resumed
  /// before the next one.
  void tick();
  /// Resumes the routines waiting for the end of the frame.
  void endOfFrame();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
