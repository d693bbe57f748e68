// Time: advances the frame's scaled and real time from the clock reading.
#include "engine/scene/time.h"

#include <algorithm>

namespace engine {

void Time::beginFrame(double realNow) {
  ++frames_;
  if (!started_) {
    started_ = true;
    lastReal_ = realNow;
    delta_ = 0;
    unscaledDelta_ = 0;
    return;
  }
  // A clock that steps back (never for a monotonic one) must not run time backwards.
  unscaledDelta_ = std::max(0.0, realNow - lastReal_);
  lastReal_ = realNow;
  delta_ = std::min(unscaledDelta_, maxDelta_) * timeScale_;
  time_ += delta_;
  realTime_ += unscaledDelta_;
}

}  // namespace engine
