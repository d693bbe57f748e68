// The true-peak limiter: quiet sound passes untouched (only delayed), loud sound never leaves
// above the ceiling, not even between samples, and the gain comes back after a peak.
#include "engine/audio/limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "engine/audio/clip.h"

namespace engine::audio {
namespace {

using Signal = std::vector<float>;  // interleaved stereo

Signal make(int frames, const std::function<float(int)>& left,
            const std::function<float(int)>& right) {
  Signal s(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    s[2 * static_cast<std::size_t>(i)] = left(i);
    s[2 * static_cast<std::size_t>(i) + 1] = right(i);
  }
  return s;
}

Signal run(TruePeakLimiter& limiter, Signal s, int block = 256) {
  for (std::size_t at = 0; at < s.size(); at += static_cast<std::size_t>(block) * 2) {
    const int n = static_cast<int>(std::min<std::size_t>(block, (s.size() - at) / 2));
    limiter.process(s.data() + at, n);
  }
  return s;
}

// An independent measure: 8× oversampling with a long windowed sinc, as a meter would.
float truePeak(const Signal& s) {
  constexpr int kOver = 8, kHalf = 32;
  const int frames = static_cast<int>(s.size() / 2);
  float peak = 0;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < frames; ++i) {
      for (int k = 0; k < kOver; ++k) {
        double v = 0;
        for (int j = -kHalf + 1; j <= kHalf; ++j) {
          const int at = i + j;
          if (at < 0 || at >= frames) continue;
          const double t = static_cast<double>(k) / kOver - j;
          const double sinc = t == 0 ? 1 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
          const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * t / (kHalf + 1));
          v += s[2 * static_cast<std::size_t>(at) + static_cast<std::size_t>(c)] * sinc * w;
        }
        peak = std::max(peak, static_cast<float>(std::fabs(v)));
      }
    }
  }
  return peak;
}

TEST(TruePeakLimiterTest, QuietSoundComesOutUnchangedAfterTheDelay) {
  TruePeakLimiter limiter;
  const Signal in = make(
      4000, [](int i) { return 0.5f * std::sin(i * 0.05f); },
      [](int i) { return i % 2 ? 0.3f : -0.3f; });
  const Signal out = run(limiter, in, 100);
  for (int f = 0; f < TruePeakLimiter::kDelay; ++f) ASSERT_EQ(out[2 * f], 0.0f) << f;
  for (int f = TruePeakLimiter::kDelay; f < 4000; ++f) {
    ASSERT_EQ(out[2 * f], in[2 * (f - TruePeakLimiter::kDelay)]) << f;
    ASSERT_EQ(out[2 * f + 1], in[2 * (f - TruePeakLimiter::kDelay) + 1]) << f;
  }
  EXPECT_EQ(limiter.gain(), 1.0f);
}

float chord(int i, int seed) {
  double v = 0;
  for (int k = 0; k < 20; ++k) {
    const double hz = 100 + std::fmod(k * 7919.0 * seed, 14900.0);
    v += 0.4 * std::sin(2 * std::numbers::pi * hz * i / kSampleRate + k * seed);
  }
  return static_cast<float>(v);
}

struct LoudCase {
  const char* name;
  std::function<float(int)> left, right;
  // How far between samples the reconstruction may rise above what the limiter's short filter
  // sees: little for sound made of partials well below 24 kHz, more for the naive square and
  // impulses, whose spectrum reaches the Nyquist frequency.
  float allowanceDb = 0.2f;
};

class LoudSignalTest : public ::testing::TestWithParam<LoudCase> {};

TEST_P(LoudSignalTest, NeverLeavesAboveTheCeiling) {
  TruePeakLimiter limiter;
  const float ceiling = limiter.settings().ceiling;
  const Signal out = run(limiter, make(6000, GetParam().left, GetParam().right));
  float samplePeak = 0;
  for (float v : out) samplePeak = std::max(samplePeak, std::fabs(v));
  EXPECT_LE(samplePeak, ceiling + 1e-6f);
  EXPECT_LE(truePeak(out), ceiling * std::pow(10.0f, GetParam().allowanceDb / 20));
  EXPECT_GT(samplePeak, ceiling * 0.5f);  // limited, not silenced
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LoudSignalTest,
    ::testing::Values(
        // Sample peaks at 0.71 of the wave's true peak: only a true-peak meter sees 2.0.
        LoudCase{"QuarterRateSineBetweenSamples",
                 [](int i) { return 2.0f * std::sin(std::numbers::pi_v<float> * (i + 0.5f) / 2); },
                 [](int) { return 0.0f; }},
        LoudCase{"LowSine", [](int i) { return 3.0f * std::sin(i * 0.01f); },
                 [](int i) { return -1.5f * std::sin(i * 0.01f); }},
        LoudCase{"SingleImpulses", [](int i) { return i % 997 == 500 ? 4.0f : 0.1f; },
                 [](int i) { return i % 1499 == 700 ? -3.0f : 0.0f; }, 0.5f},
        LoudCase{"FullScaleSquare", [](int i) { return (i / 40) % 2 ? 1.0f : -1.0f; },
                 [](int i) { return (i / 7) % 2 ? 1.2f : -1.2f; }, 0.5f},
        // Twenty partials from 100 Hz to 15 kHz, as music has (nothing near the Nyquist
        // frequency, which no reconstruction filter of a few taps can follow).
        LoudCase{"Chord", [](int i) { return chord(i, 1); }, [](int i) { return chord(i, 2); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TruePeakLimiterTest, GainIsDownBeforeThePeakAndComesBackAfterIt) {
  TruePeakLimiter limiter;
  limiter.configure({0.5f, 0.05});
  // A quiet tone with one loud click at frame 3000.
  const Signal in = make(
      kSampleRate, [](int i) { return i == 3000 ? 1.0f : 0.1f; }, [](int) { return 0.1f; });
  const Signal out = run(limiter, in);
  const int peakOut = 3000 + TruePeakLimiter::kDelay;
  EXPECT_LE(out[2 * peakOut], 0.5f + 1e-6f);
  // The gain falls gradually over the look-ahead (no step right at the click).
  EXPECT_LT(out[2 * (peakOut - 10)], 0.1f);
  EXPECT_GT(out[2 * (peakOut - TruePeakLimiter::kLookahead - 2)], 0.0999f);
  // Half a second later (ten release times) it is back to unity.
  EXPECT_NEAR(out[2 * (peakOut + kSampleRate / 2 - 100)], 0.1f, 1e-4f);
}

TEST(TruePeakLimiterTest, ResetEmptiesTheDelayLine) {
  TruePeakLimiter limiter;
  Signal s = make(
      100, [](int) { return 0.4f; }, [](int) { return 0.4f; });
  limiter.process(s.data(), 100);
  EXPECT_TRUE(limiter.holdsSound());
  limiter.reset();
  EXPECT_FALSE(limiter.holdsSound());
  Signal silence(200, 0.0f);
  limiter.process(silence.data(), 100);
  for (float v : silence) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace engine::audio
