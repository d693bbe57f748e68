// Frame time: the scaled time base (training time: it stops at time scale 0) and real time.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/coro/time_source.h"

namespace engine {

class Time final : public TimeSource {
 public:
  /// Starts a frame at the clock reading `realNow` (seconds). The first call only sets the origin.
  void beginFrame(double realNow);

  double deltaTime() const { return delta_; }                  ///< scaled seconds of this frame
  double unscaledDeltaTime() const { return unscaledDelta_; }  ///< real seconds of this frame
  double time() const override { return time_; }               ///< scaled seconds since start
  double realTime() const override { return realTime_; }       ///< real seconds since start
  /// The real time the next frame will have when the clock reads `clockNow` (for work done
  /// before that frame begins, such as rendering its audio).
  double realTimeAt(double clockNow) const {
    return started_ ? realTime_ + std::max(0.0, clockNow - lastReal_) : 0.0;
  }
  std::int64_t frameCount() const override { return frames_; }

  double timeScale() const { return timeScale_; }
  void setTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }

  /// Longest real frame that counts in full for scaled time (a stall does not jump a training).
  double maximumDeltaTime() const { return maxDelta_; }
  void setMaximumDeltaTime(double seconds) { maxDelta_ = seconds; }

  int targetFrameRate() const { return targetFrameRate_; }
  void setTargetFrameRate(int fps) { targetFrameRate_ = fps; }

  bool keepScreenAwake() const { return keepAwake_; }
  void setKeepScreenAwake(bool on) { keepAwake_ = on; }

 private:
  bool started_ = false;
  double lastReal_ = 0;
  double delta_ = 0;
  double unscaledDelta_ = 0;
  double time_ = 0;
  double realTime_ = 0;
  std::int64_t frames_ = 0;
  double timeScale_ = 1;
  double maxDelta_ = 1.0 / 3.0;
  int targetFrameRate_ = 60;
  bool keepAwake_ = false;
};

}  // namespace engine
