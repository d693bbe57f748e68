// Loudness and mastering of generated sound.
#include "tools/soundgen/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/limiter.h"

namespace soundgen {

namespace {

// Interleaved frames of a stereo signal, a block at a time.
template <class F>
void ForBlocks(const Stereo& s, F&& f) {
  constexpr std::size_t kBlock = 4800;  // 100 ms
  std::vector<float> buf(kBlock * 2);
  for (std::size_t at = 0; at < s.size(); at += kBlock) {
    const std::size_t n = std::min(kBlock, s.size() - at);
    for (std::size_t i = 0; i < n; ++i) {
      buf[2 * i] = s.l[at + i];
      buf[2 * i + 1] = s.r[at + i];
    }
    f(buf.data(), n);
  }
}

struct Meter {
  explicit Meter(int mode) : st(ebur128_init(2, kRate, mode)) {}
  ~Meter() { ebur128_destroy(&st); }
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;
  ebur128_state* st;
};

void Scale(Stereo& s, double db) {
  const auto g = static_cast<float>(std::pow(10.0, db / 20));
  for (std::size_t i = 0; i < s.size(); ++i) {
    s.l[i] *= g;
    s.r[i] *= g;
  }
}

// The limiter delays; the signal is fed with its tail of silence and read back in place, so
// every sample keeps its frame (beats stay on their samples).
void Limit(Stereo& s) {
  engine::audio::TruePeakLimiter limiter;
  limiter.configure({static_cast<float>(std::pow(10.0, kTruePeakCeiling / 20)), 0.1});
  constexpr int kDelay = engine::audio::TruePeakLimiter::kDelay;
  std::vector<float> buf(4096 * 2);
  const std::size_t total = s.size() + kDelay;
  for (std::size_t at = 0; at < total; at += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, total - at);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = at + i;
      buf[2 * i] = k < s.size() ? s.l[k] : 0.0f;
      buf[2 * i + 1] = k < s.size() ? s.r[k] : 0.0f;
    }
    limiter.process(buf.data(), static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = at + i;
      if (k < static_cast<std::size_t>(kDelay)) continue;
      s.l[k - kDelay] = buf[2 * i];
      s.r[k - kDelay] = buf[2 * i + 1];
    }
  }
}

}  // namespace

double IntegratedLoudness(const Stereo& signal) {
  Meter m(EBUR128_MODE_I);
  ForBlocks(signal, [&](const float* f, std::size_t n) { ebur128_add_frames_float(m.st, f, n); });
  double v = -HUGE_VAL;
  ebur128_loudness_global(m.st, &v);
  return v;
}

double MomentaryMax(const Stereo& signal) {
  Meter m(EBUR128_MODE_M);
  double best = -HUGE_VAL;
  Stereo padded = signal;
  // A sound shorter than the 400 ms window is measured with silence after it.
  if (padded.size() < static_cast<std::size_t>(kRate * 0.4)) {
    padded.l.resize(static_cast<std::size_t>(kRate * 0.4), 0.0f);
    padded.r.resize(static_cast<std::size_t>(kRate * 0.4), 0.0f);
  }
  ForBlocks(padded, [&](const float* f, std::size_t n) {
    ebur128_add_frames_float(m.st, f, n);
    double v = -HUGE_VAL;
    if (ebur128_loudness_momentary(m.st, &v) == EBUR128_SUCCESS) best = std::max(best, v);
  });
  return best;
}

double TruePeakDb(const Stereo& signal) {
  Meter m(EBUR128_MODE_TRUE_PEAK);
  ForBlocks(signal, [&](const float* f, std::size_t n) { ebur128_add_frames_float(m.st, f, n); });
  double peak = 0;
  for (unsigned c = 0; c < 2; ++c) {
    double p = 0;
    ebur128_true_peak(m.st, c, &p);
    peak = std::max(peak, p);
  }
  return peak > 0 ? 20 * std::log10(peak) : -HUGE_VAL;
}

void Master(Stereo& signal, double targetLufs) {
  const double before = IntegratedLoudness(signal);
  if (!std::isfinite(before)) return;
  // A little over the target, so that what the limiter takes off leaves the song at or above
  // it; bringing it down afterwards cannot raise a peak.
  Scale(signal, targetLufs - before + 0.5);
  Limit(signal);
  const double after = IntegratedLoudness(signal);
  if (after > targetLufs) {
    Scale(signal, targetLufs - after);
  } else if (after < targetLufs - 0.05) {
    Scale(signal, targetLufs - after);
    Limit(signal);
  }
}

void MasterShort(Stereo& signal, double targetLufs) {
  const double now = MomentaryMax(signal);
  if (!std::isfinite(now)) return;
  Scale(signal, targetLufs - now);
  Limit(signal);
}

}  // namespace soundgen
