// The beat grid.
#include "app/training/beat_grid.h"

#include <cmath>

namespace kavro {

void BeatGrid::start(std::int64_t startFrame, int bpm, std::int64_t pausedFrames) {
  origin_ = startFrame;
  next_ = 1;
  beatFrames_ = bpm > 0 ? 60.0 * rate_ / bpm : 0;
  pausedFrames_ = pausedFrames;
}

void BeatGrid::followPause(std::int64_t pausedFrames) {
  origin_ += pausedFrames - pausedFrames_;
  pausedFrames_ = pausedFrames;
}

std::int64_t BeatGrid::beatFrame(std::int64_t k) const {
  return origin_ + std::llround(static_cast<double>(k) * beatFrames_);
}

double BeatGrid::beatTime(std::int64_t k) const {
  return static_cast<double>(beatFrame(k)) / rate_;
}

}  // namespace kavro
