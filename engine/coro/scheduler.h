// The scheduler of timed routines and delayed calls, resumed once per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/coro/task.h"

namespace engine {

class Time;

using RoutineId = std::uint64_t;

class Scheduler {
 public:
  explicit Scheduler(const Time& time);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  /// Starts a routine owned by `owner` (any address; the routines of an owner end together).
  /// It runs at once up to its first wait. Returns 0 when it finished without waiting.
  RoutineId start(Task task, const void* owner = nullptr);
  void stop(RoutineId id);
  void stopAll(const void* owner);
  void stopEverything();
  bool isRunning(RoutineId id) const;
  std::size_t runningCount() const;

  /// Calls `fn` after `delay` seconds of scaled time.
  RoutineId invoke(std::function<void()> fn, double delay, const void* owner = nullptr);
  /// Calls `fn` after `delay` seconds of scaled time, then every `interval` seconds.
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
