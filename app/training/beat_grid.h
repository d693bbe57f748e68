// The beat grid of the synchroniser, in audio frames: beat k of a song started at frame S sounds
// at S + round(k × rate × 60 / tempo), the song's own beat samples, so no error builds up over a
// song. A global audio pause holds the song, so the grid moves by exactly the frames held.
#pragma once

#include <cstdint>
#include <limits>

namespace kavro {

class BeatGrid {
 public:
  explicit BeatGrid(int sampleRate = 48000) : rate_(sampleRate) {}

  /// A new grid for a song that starts at `startFrame`, `bpm` beats a minute; the first beat is
  /// one beat after the start. `pausedFrames` is the audio's held-frame count at this moment.
  void Start(std::int64_t startFrame, int bpm, std::int64_t pausedFrames);
  bool started() const { return beatFrames_ > 0; }

  /// Takes in the audio's held-frame count: the frames held since the last call move the grid.
  void FollowPause(std::int64_t pausedFrames);

  /// Whether the next beat is less than one beat away at audio time `now` (seconds): it is then
  /// due to be scheduled, one beat ahead.
  bool Due(double now) const { return started() && now > NextBeatTime() - beatLength(); }
  /// Moves on to the beat after the next.
  void Advance();
  /// From beat `beat` on, beats count from `frame` (the first sample of the song that follows),
  /// so that the grid keeps to that song's own beat samples; the beats before stay.
  void ContinueAt(std::int64_t frame, std::int64_t beat);
  /// The beat nearest to `frame`.
  std::int64_t BeatNear(std::int64_t frame) const;

  std::int64_t nextBeat() const { return next_; }
  std::int64_t BeatFrame(std::int64_t k) const;
  double BeatTime(std::int64_t k) const;
  std::int64_t NextBeatFrame() const { return BeatFrame(next_); }
  double NextBeatTime() const { return BeatTime(next_); }
  /// Seconds per beat (1 before any start).
  double beatLength() const { return started() ? beatFrames_ / rate_ : 1.0; }

 private:
  void Settle();
  int rate_;
  std::int64_t origin_ = 0, originBeat_ = 0;
  std::int64_t then_ = 0,
               thenBeat_ =
                   std::numeric_limits<std::int64_t>::max();  // where the next song takes over
  std::int64_t next_ = 1;
  double beatFrames_ = 0;
  std::int64_t pausedFrames_ = 0;
};

}  // namespace kavro
