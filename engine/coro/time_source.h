// The time bases the routines wait on, as the scheduler reads them: the scaled time that stops
// while the game is paused, real time and the frame count. The scene's frame time provides them.
#pragma once

#include <cstdint>

namespace engine {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  /// Scaled seconds since the start (stops at time scale 0).
  virtual double time() const = 0;
  /// Real seconds since the start.
  virtual double realTime() const = 0;
  /// Frames begun since the start (a routine waiting for the next frame waits for this to move).
  virtual std::int64_t frameCount() const = 0;
};

}  // namespace engine
