// Small signal-processing pieces for the sound generator: a stereo buffer, a seeded random source,
// filters and band-limited oscillators. Everything is deterministic: the same seed gives the same
// samples on every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string_view>
#include <vector>

namespace soundgen {

constexpr int kRate = 48000;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

/// Constant-power pan gains, -1 left … 1 right; the centre has gain 1 on both sides.
struct Pan {
  float l = 1.0f, r = 1.0f;
  static Pan at(double position) {
    const double a = (position + 1.0) * std::numbers::pi / 4;
    return {static_cast<float>(std::cos(a) * std::numbers::sqrt2),
            static_cast<float>(std::sin(a) * std::numbers::sqrt2)};
  }
};

struct Stereo {
  std::vector<float> l, r;

  Stereo() = default;
  explicit Stereo(std::size_t samples) : l(samples, 0.0f), r(samples, 0.0f) {}
  std::size_t size() const { return l.size(); }
  double seconds() const { return static_cast<double>(size()) / kRate; }

  /// Adds a mono sample at `i` with the pan's gains; ignored past the end.
  void add(std::size_t i, float v, const Pan& pan);
  void add(std::size_t i, float v) {
    if (i >= l.size()) return;
    l[i] += v;
    r[i] += v;
  }
  /// Adds `other` scaled by `gain`, starting at sample `at`.
  void mix(const Stereo& other, std::size_t at = 0, float gain = 1.0f) {
    for (std::size_t i = 0; i < other.size() && at + i < size(); ++i) {
      l[at + i] += other.l[i] * gain;
      r[at + i] += other.r[i] * gain;
    }
  }
};

inline void Stereo::add(std::size_t i, float v, const Pan& pan) {
  if (i >= l.size()) return;
  l[i] += v * pan.l;
  r[i] += v * pan.r;
}

/// splitmix64: a fast, well-mixed generator whose sequence is fixed by its seed (unlike the
/// standard distributions, whose output may differ between library versions).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /// [0, 1)
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  /// [-1, 1)
  float noise() { return static_cast<float>(uniform() * 2.0 - 1.0); }
  /// 0 … n-1
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(double p) { return uniform() < p; }

 private:
  std::uint64_t s_;
};

/// FNV-1a, for seeds made from names.
constexpr std::uint64_t Hash(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return h;
}

inline double MidiHz(double note) {
  return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

/// Second-order filter (the usual cookbook forms), transposed direct form II.
class Biquad {
 public:
  static Biquad lowpass(double hz, double q = 0.7071) { return make(hz, q, Kind::kLow); }
  static Biquad highpass(double hz, double q = 0.7071) { return make(hz, q, Kind::kHigh); }
  static Biquad bandpass(double hz, double q) { return make(hz, q, Kind::kBand); }

  /// Retunes without clearing the state, for filter sweeps.
  void tune(double hz, double q, bool high = false) {
    *this = withState(make(hz, q, high ? Kind::kHigh : Kind::kLow));
  }
  float operator()(float x) {
    const double y = b0_ * x + z1_;
    z1_ = b1_ * x - a1_ * y + z2_;
    z2_ = b2_ * x - a2_ * y;
    return static_cast<float>(y);
  }

 private:
  enum class Kind { kLow, kHigh, kBand };
  static Biquad make(double hz, double q, Kind kind) {
    const double w = kTwoPi * std::min(hz, kRate * 0.45) / kRate;
    const double c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
    Biquad f;
    switch (kind) {
      case Kind::kLow:
        f.b0_ = f.b2_ = (1 - c) / 2 / a0;
        f.b1_ = (1 - c) / a0;
        break;
      case Kind::kHigh:
        f.b0_ = f.b2_ = (1 + c) / 2 / a0;
        f.b1_ = -(1 + c) / a0;
        break;
      case Kind::kBand:
        f.b0_ = alpha / a0;
        f.b1_ = 0;
        f.b2_ = -alpha / a0;
        break;
    }
    f.a1_ = -2 * c / a0;
    f.a2_ = (1 - alpha) / a0;
    return f;
  }
  Biquad withState(Biquad f) const {
    f.z1_ = z1_;
    f.z2_ = z2_;
    return f;
  }
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0, z1_ = 0, z2_ = 0;
};

/// Sawtooth with polyBLEP edges, so that high notes do not alias into noise.
class Saw {
 public:
  Saw(double hz, double phase = 0) : phase_(phase), inc_(hz / kRate) {}
  void setHz(double hz) { inc_ = hz / kRate; }
  float operator()() {
    double v = 2 * phase_ - 1 - blep(phase_);
    phase_ += inc_;
    if (phase_ >= 1) phase_ -= 1;
    return static_cast<float>(v);
  }

 private:
  double blep(double t) const {
    if (t < inc_) {
      t /= inc_;
      return t + t - t * t - 1;
    }
    if (t > 1 - inc_) {
      t = (t - 1) / inc_;
      return t * t + t + t + 1;
    }
    return 0;
  }
  double phase_, inc_;
};

/// sin(2π × turns), turns ≥ 0, from a table with linear interpolation (error below 1e-6): synthesis
/// calls it for every sample of every voice, where std::sin dominates the run time.
inline float SinTurns(double turns) {
  static constexpr std::uint64_t kSize = 4096;
  static const std::vector<float> table = [] {
    std::vector<float> t(kSize + 1);
    for (std::uint64_t i = 0; i <= kSize; ++i)
      t[i] = static_cast<float>(std::sin(kTwoPi * static_cast<double>(i) / kSize));
    return t;
  }();
  // Turns are never negative here, so truncation is the floor (std::floor is a call on x86-64).
  const double x = turns * kSize;
  const auto whole = static_cast<std::uint64_t>(x);
  const float f = static_cast<float>(x - static_cast<double>(whole));
  const std::uint64_t i = whole & (kSize - 1);
  return table[i] + (table[i + 1] - table[i]) * f;
}

/// A soft clipper shaped like tanh (a Padé approximant, clamped to ±1 beyond ±3), several times
/// cheaper than std::tanh for per-sample saturation.
inline float SoftClip(float x) {
  if (x <= -3.0f) return -1.0f;
  if (x >= 3.0f) return 1.0f;
  const float x2 = x * x;
  return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

/// Sine oscillator with a running phase (for pitch sweeps).
class Sine {
 public:
  explicit Sine(double hz = 0, double phase = 0) : phase_(phase), hz_(hz) {}
  void setHz(double hz) { hz_ = hz; }
  float operator()() {
    const float v = SinTurns(phase_);
    phase_ += hz_ / kRate;
    if (phase_ >= 1) phase_ -= 1;
    return v;
  }

 private:
  double phase_, hz_;
};

/// exp(-t / tau) stepped per sample without calling exp each time.
class Decay {
 public:
  explicit Decay(double tauSeconds, double start = 1.0)
      : v_(start), k_(std::exp(-1.0 / (tauSeconds * kRate))) {}
  float operator()() {
    const double v = v_;
    v_ *= k_;
    return static_cast<float>(v);
  }

 private:
  double v_, k_;
};

/// Attack, decay to a sustain level, and a release after the gate closes; linear segments.
struct Adsr {
  double attack = 0.002, decay = 0.1, sustain = 1.0, release = 0.05;  // seconds, level

  /// Level `t` seconds after the note started, the gate closing at `gate` seconds.
  float at(double t, double gate) const {
    if (t >= gate) {
      const double after = t - gate;
      return after >= release ? 0.0f : static_cast<float>(held(gate) * (1 - after / release));
    }
    return static_cast<float>(held(t));
  }
  /// Seconds until the note is silent.
  double length(double gate) const { return gate + release; }

 private:
  double held(double t) const {
    if (t < attack) return t / attack;
    if (t < attack + decay) return 1 - (1 - sustain) * (t - attack) / decay;
    return sustain;
  }
};

/// An Adsr evaluated every 16 samples and interpolated in between: the same shape at a fraction
/// of the cost, for voices that run for seconds.
class EnvRamp {
 public:
  EnvRamp(const Adsr& env, double gate) : env_(env), gate_(gate) {}
  float operator()() {
    const std::size_t k = i_ % kStep;
    if (k == 0) {
      from_ = env_.at(static_cast<double>(i_) / kRate, gate_);
      to_ = env_.at(static_cast<double>(i_ + kStep) / kRate, gate_);
    }
    ++i_;
    return from_ + (to_ - from_) * (static_cast<float>(k) / kStep);
  }

 private:
  static constexpr std::size_t kStep = 16;
  Adsr env_;
  double gate_;
  std::size_t i_ = 0;
  float from_ = 0, to_ = 0;
};

}  // namespace soundgen
