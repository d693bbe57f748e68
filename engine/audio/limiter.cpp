// The true-peak limiter: reconstruction, running minimum, release and smoothing per frame.
#include "engine/audio/limiter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/audio/clip.h"

namespace engine::audio {

TruePeakLimiter::TruePeakLimiter() {
  // Windowed sinc at the three fractions between two samples; each phase sums to one, so a
  // steady level reconstructs as itself.
  for (int k = 1; k <= 3; ++k) {
    const double f = k / 4.0;
    double sum = 0;
    auto& taps = phase_[static_cast<std::size_t>(k - 1)];
    for (int i = 0; i < 2 * kFilterHalf; ++i) {
      const double t = f - (i - (kFilterHalf - 1));  // taps at offsets -5 … +6
      const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
      const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * t / (kFilterHalf + 1));
      taps[static_cast<std::size_t>(i)] = static_cast<float>(sinc * w);
      sum += sinc * w;
    }
    for (float& c : taps) c = static_cast<float>(c / sum);
  }
  configure({});
  reset();
}

void TruePeakLimiter::configure(const Settings& settings) {
  settings_ = settings;
  if (!(settings_.ceiling > 0.0f)) settings_.ceiling = 1.0f;
  settings_.release = std::max(settings_.release, 0.001);
  releaseStep_ = 1.0 - std::exp(-1.0 / (settings_.release * kSampleRate));
}

void TruePeakLimiter::reset() {
  for (auto& r : ring_) r.fill(0.0f);
  box_.fill(1.0f);
  boxSum_ = kWindow;
  boxAt_ = 0;
  minHead_ = minCount_ = 0;
  released_ = lastGain_ = 1.0f;
  sinceSound_ = kDelay;
  n_ = 0;
}

float TruePeakLimiter::truePeakAt(std::int64_t p) const {
  float peak = 0;
  const auto first = static_cast<std::size_t>((p - (kFilterHalf - 1)) & (kRing - 1));
  for (int c = 0; c < kChannels; ++c) {
    const float* x = ring_[static_cast<std::size_t>(c)].data() + first;
    peak = std::max(peak, std::fabs(x[kFilterHalf - 1]));
    for (const auto& taps : phase_) {
      float v = 0;
      for (int i = 0; i < 2 * kFilterHalf; ++i) v += x[i] * taps[static_cast<std::size_t>(i)];
      peak = std::max(peak, std::fabs(v));
    }
  }
  return peak;
}

void TruePeakLimiter::process(float* io, int frames) {
  // A hair under the ceiling, so that rounding in gain × sample never lands above it.
  const float ceiling = settings_.ceiling * (1.0f - 1e-5f);
  for (int f = 0; f < frames; ++f, ++n_) {
    const auto in = static_cast<std::size_t>(n_ & (kRing - 1));
    const float l = io[2 * f], r = io[2 * f + 1];
    ring_[0][in] = ring_[0][in + kRing] = l;
    ring_[1][in] = ring_[1][in + kRing] = r;
    sinceSound_ = (l != 0.0f || r != 0.0f) ? 0 : std::min(sinceSound_ + 1, kDelay);

    // The gain position p needs, from its reconstructed peak.
    const std::int64_t p = n_ - kFilterHalf;
    const float peak = truePeakAt(p);
    const float need = peak > ceiling ? ceiling / peak : 1.0f;

    // Running minimum over the look-ahead window: the oldest leaves first, so the queue never
    // holds more than the window.
    while (minCount_ > 0 && minPos_[static_cast<std::size_t>(minHead_)] < p - kLookahead) {
      minHead_ = (minHead_ + 1) % kWindow;
      --minCount_;
    }
    while (minCount_ > 0) {
      const int back = (minHead_ + minCount_ - 1) % kWindow;
      if (minValue_[static_cast<std::size_t>(back)] < need) break;
      --minCount_;
    }
    const int slot = (minHead_ + minCount_) % kWindow;
    minValue_[static_cast<std::size_t>(slot)] = need;
    minPos_[static_cast<std::size_t>(slot)] = p;
    ++minCount_;
    const float least = minValue_[static_cast<std::size_t>(minHead_)];

    // Down at once (the box below smooths it), back up slowly.
    released_ += static_cast<float>((1.0 - released_) * releaseStep_);
    released_ = std::min(released_, least);
    boxSum_ += released_ - box_[static_cast<std::size_t>(boxAt_)];
    box_[static_cast<std::size_t>(boxAt_)] = released_;
    boxAt_ = (boxAt_ + 1) % kWindow;
    // Every value in the box is at most what the frame going out needs, so the mean is too.
    const float gain = static_cast<float>(std::min(1.0, boxSum_ / kWindow));

    const auto out = static_cast<std::size_t>((n_ - kDelay) & (kRing - 1));
    io[2 * f] = ring_[0][out] * gain;
    io[2 * f + 1] = ring_[1][out] * gain;
    lastGain_ = gain;
  }
  // The running sum drifts by rounding; it is re-added now and then.
  if ((n_ & 0xFFFF) < frames) {
    double sum = 0;
    for (float v : box_) sum += v;
    boxSum_ = sum;
  }
}

}  // namespace engine::audio
