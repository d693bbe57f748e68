// The beat grid of the synchroniser, in audio frames: beat k of a song started at frame S sounds
// at S + round(k × rate × 60 / tempo), the song's own beat samples, so no error builds up over a
// song. A global audio pause holds the song, so the grid moves by exactly the frames held.
#pragma once

#include <cstdint>

namespace kavro {

class BeatGrid {
 public:
  explicit BeatGrid(int sampleRate = 48000) : rate_(sampleRate) {}

  /// A new grid for a song that starts at `startFrame`, `bpm` beats a minute; the first beat is
  /// one beat after the start. `pausedFrames` is the audio's held-frame count at this moment.
  void start(std::int64_t startFrame, int bpm, std::int64_t pausedFrames);
  bool started() const { return beatFrames_ > 0; }

  /// Takes in the audio's held-frame count: the frames held since the last call move the grid.
  void followPause(std::int64_t pausedFrames);

  /// Whether the next beat is less than one beat away at audio time `now` (seconds): it is then
  /// due to be scheduled, one beat ahead.
  bool due(double now) const { return started() && now > nextBeatTime() - beatLength(); }
  /// Moves on to the beat after the next.
  void advance() { ++next_; }

  std::int64_t nextBeat() const { return next_; }
  std::int64_t beatFrame(std::int64_t k) const;
  double beatTime(std::int64_t k) const;
  std::int64_t nextBeatFrame() const { return beatFrame(next_); }
  double nextBeatTime() const { return beatTime(next_); }
  /// Seconds per beat (1 before any start).
  double beatLength() const { return started() ? beatFrames_ / rate_ : 1.0; }

 private:
  int rate_;
  std::int64_t origin_ = 0;
  std::int64_t next_ = 1;
  double beatFrames_ = 0;
  std::int64_t pausedFrames_ = 0;
};

}  // namespace kavro
