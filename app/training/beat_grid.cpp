// The beat grid.
#include "app/training/beat_grid.h"

#include <cmath>

namespace kavro {

// Beat 0 falls on startFrame, and at 48000 Hz and 120 bpm the beats lie 24000 frames apart. A
// tempo of zero or less leaves beatFrames_ at 0, which started() reports as not started.
void BeatGrid::Start(std::int64_t startFrame, int bpm, std::int64_t pausedFrames) {
  origin_ = startFrame;
  originBeat_ = 0;
  thenBeat_ = std::numeric_limits<std::int64_t>::max();
  next_ = 1;
  beatFrames_ = bpm > 0 ? 60.0 * rate_ / bpm : 0;
  pausedFrames_ = pausedFrames;
}

// The count is a running total, so only its growth shifts the grid; a waiting next song moves too.
void BeatGrid::FollowPause(std::int64_t pausedFrames) {
  origin_ += pausedFrames - pausedFrames_;
  then_ += pausedFrames - pausedFrames_;
  pausedFrames_ = pausedFrames;
}

void BeatGrid::Advance() {
  ++next_;
  Settle();
}

// Once the beats reach the next song, its start is the grid's origin.
void BeatGrid::Settle() {
  // The maximum value in thenBeat_ means no song is waiting.
  if (next_ < thenBeat_) return;
  origin_ = then_;
  originBeat_ = thenBeat_;
  thenBeat_ = std::numeric_limits<std::int64_t>::max();
}

void BeatGrid::ContinueAt(std::int64_t frame, std::int64_t beat) {
  then_ = frame;
  thenBeat_ = beat;
  // If next_ has already reached the beat, the new origin applies at once.
  Settle();
}

std::int64_t BeatGrid::BeatNear(std::int64_t frame) const {
  // Also keeps the division below from dividing by zero.
  if (!started()) return 0;
  const bool later = thenBeat_ != std::numeric_limits<std::int64_t>::max() && frame >= then_;
  const std::int64_t o = later ? then_ : origin_, ob = later ? thenBeat_ : originBeat_;
  return ob + std::llround(static_cast<double>(frame - o) / beatFrames_);
}

std::int64_t BeatGrid::BeatFrame(std::int64_t k) const {
  if (k >= thenBeat_) return then_ + std::llround(static_cast<double>(k - thenBeat_) * beatFrames_);
  return origin_ + std::llround(static_cast<double>(k - originBeat_) * beatFrames_);
}

double BeatGrid::BeatTime(std::int64_t k) const {
  return static_cast<double>(BeatFrame(k)) / rate_;
}

}  // namespace kavro
