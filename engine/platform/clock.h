// Clocks. Nothing outside engine/platform reads the system's clocks: time comes from a Clock
// handed in, so a test or the headless runner can drive a whole training in simulated seconds.
#pragma once

#include <cstdint>

namespace engine {

/// A monotonic time source in seconds from an arbitrary origin.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double seconds() const = 0;
};

/// The machine's monotonic clock.
class SteadyClock final : public Clock {
 public:
  SteadyClock();
  double seconds() const override;

 private:
  std::int64_t originNs_;
};

/// A clock that moves only when told to; the simulated time base of tests and headless runs.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 0.0) : now_(start) {}
  double seconds() const override { return now_; }
  void advance(double dt) { now_ += dt; }
  void set(double t) { now_ = t; }

 private:
  double now_;
};

/// Local wall-clock date and time, for records the user sees (training dates, user ids).
class WallClock {
 public:
  virtual ~WallClock() = default;
  /// Local time as ticks: 100-nanosecond intervals since 0001-01-01 00:00:00 local time.
  virtual std::int64_t nowLocalTicks() const = 0;
  /// Minutes east of UTC at the given local time.
  virtual int utcOffsetMinutes() const = 0;
};

class SystemWallClock final : public WallClock {
 public:
  std::int64_t nowLocalTicks() const override;
  int utcOffsetMinutes() const override;
};

/// A wall clock set by hand.
class ManualWallClock final : public WallClock {
 public:
  explicit ManualWallClock(std::int64_t ticks = 0, int offset = 0)
      : ticks_(ticks), offset_(offset) {}
  std::int64_t nowLocalTicks() const override { return ticks_; }
  int utcOffsetMinutes() const override { return offset_; }
  void set(std::int64_t ticks) { ticks_ = ticks; }
  void advanceSeconds(double s) { ticks_ += static_cast<std::int64_t>(s * 1e7); }

 private:
  std::int64_t ticks_;
  int offset_;
};

}  // namespace engine
