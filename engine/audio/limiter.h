// A look-ahead true-peak limiter for the master bus: no sample, and no peak between samples (as a
// 4× oversampled reconstruction sees it), leaves above the ceiling. The gain is the running minimum
// of what each coming peak needs, smoothed over the look-ahead so that it is already down when the
// peak arrives, and let back up slowly afterwards. Everything lives in fixed arrays: process() is
// safe in the audio callback (no allocation, no locks).
#pragma once

#include <array>
#include <cstdint>

namespace engine::audio {

class TruePeakLimiter {
 public:
  /// Frames between a sample going in and coming out: the look-ahead plus the reconstruction
  /// filter's half length.
  static constexpr int kLookahead = 60;
  static constexpr int kFilterHalf = 6;
  static constexpr int kDelay = kLookahead + kFilterHalf;

  struct Settings {
    float ceiling = 0.84f;  ///< linear; 0.84 is about -1.5 dBFS
    double release = 0.08;  ///< seconds for the gain to recover by a factor e
  };

  TruePeakLimiter();
  void configure(const Settings& settings);
  const Settings& settings() const { return settings_; }

  /// Interleaved stereo in place; the output is the input kDelay frames earlier, limited.
  void process(float* interleaved, int frames);
  /// Clears the delay line and lets the gain back to 1 (the next output starts with kDelay
  /// frames of silence).
  void reset();

  /// The gain applied to the last frame put out, 0 … 1.
  float gain() const { return lastGain_; }
  /// Whether anything that is not silence is still in the delay line.
  bool holdsSound() const { return sinceSound_ < kDelay; }

 private:
  static constexpr int kRing = 128;  // ≥ kDelay + kFilterHalf, a power of two
  static_assert(kRing >= kDelay + kFilterHalf + 1 && (kRing & (kRing - 1)) == 0);
  static constexpr int kWindow = kLookahead + 1;

  float truePeakAt(std::int64_t position) const;

  Settings settings_;
  double releaseStep_ = 1;
  // Input history per channel, by absolute frame number modulo kRing, each sample written twice
  // (at i and i + kRing) so that the filter reads a straight run of samples.
  std::array<std::array<float, kRing * 2>, 2> ring_{};
  std::int64_t n_ = 0;  // frames taken in
  // Polyphase reconstruction filter: phases 1 … 3 of a 4× interpolator, 2 × kFilterHalf taps.
  std::array<std::array<float, 2 * kFilterHalf>, 3> phase_{};
  // Running minimum of the needed gain over the last kWindow positions (monotonic queue).
  std::array<float, kWindow> minValue_{};
  std::array<std::int64_t, kWindow> minPos_{};
  int minHead_ = 0, minCount_ = 0;
  // Box average of the released gain over the last kWindow positions.
  std::array<float, kWindow> box_{};
  double boxSum_ = kWindow;
  int boxAt_ = 0;
  float released_ = 1;
  float lastGain_ = 1;
  int sinceSound_ = kDelay;
};

}  // namespace engine::audio
