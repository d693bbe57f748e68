// Drum one-shots, tonal voices and bus effects.
#include "tools/soundgen/instruments.h"

#include <algorithm>
#include <cmath>

namespace soundgen {

namespace {

// Synthesises sound sample by sample: one-shots come back as new buffers, tonal voices add a note
// to a shared bus, and effects rework a bus in place. A voice runs its oscillators, shapes them
// with an envelope that covers the gate plus the release, and sums the result from the note's
// first sample on, so notes may overlap and whatever passes the end of the bus is dropped. Effects
// act on what the bus holds when they are called, so the voices must be rendered first. Noise and
// random phases are drawn from the caller's generator, which makes the order of calls part of the
// result.
std::size_t Samples(double seconds) {
  return static_cast<std::size_t>(seconds * kRate);
}

// Attack of one millisecond: fast enough to keep the onset on its sample, slow enough not to click.
constexpr double kAttack = 0.001;

// The ramp is 0 at the first sample, 0.5 at sample 24 and 1 from sample 48 on.
float Attack(double t) {
  return t < kAttack ? static_cast<float>(t / kAttack) : 1.0f;
}

}  // namespace

Stereo RenderThump(const Thump& tone, Rng& rng) {
  const std::size_t n = Samples(tone.length);
  Stereo out(n);
  double phase = 0;
  Decay amp(tone.decay), click(0.004);
  Biquad clickBand = Biquad::bandpass(tone.clickHz, 0.8);
  // Dividing by this brings a full-scale body back to 1 after saturation: at drive 1.2 the peak
  // would otherwise be about 0.83. Drive must not be 0, as the division would have no result.
  const double norm = std::tanh(tone.drive);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // With 150 Hz falling to 50 Hz and a sweep of 0.03, the pitch at 30 ms is 50 + 100 × 0.368,
    // about 87 Hz.
    const double hz = tone.endHz + (tone.startHz - tone.endHz) * std::exp(-t / tone.sweep);
    const double body = SinTurns(phase) * amp();
    // Summing the phase in turns keeps the wave continuous while the pitch moves; multiplying the
    // current pitch by the time would bend it wrongly.
    phase += hz / kRate;
    if (phase >= 1) phase -= 1;
    const double c = clickBand(rng.noise()) * click() * tone.click * 4;
    // Fade the tail out over the last tenth so that a cut never clicks.
    const double tail = std::min(1.0, (n - i) / (0.1 * n));
    const float v = static_cast<float>(std::tanh((body + c) * tone.drive) / norm * tail);
    out.add(i, v * Attack(t));
  }
  return out;
}

Stereo RenderNoiseHit(const NoiseHit& hit, Rng& rng) {
  const std::size_t n = Samples(hit.length);
  Stereo out(n);
  // Two equal high-passes in series cut the lows twice as steeply as the single low-pass cuts the
  // highs.
  Biquad hp1 = Biquad::highpass(hit.lowHz), hp2 = Biquad::highpass(hit.lowHz);
  Biquad lp = Biquad::lowpass(hit.highHz);
  Decay amp(hit.decay), toneAmp(hit.toneDecay, hit.toneLevel);
  Sine tone(hit.toneHz);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double tail = std::min(1.0, (n - i) / (0.1 * n));
    float v = lp(hp2(hp1(rng.noise()))) * amp();
    if (hit.toneLevel > 0) v += tone() * toneAmp();
    out.add(i, static_cast<float>(v * tail) * Attack(t));
  }
  return out;
}

Stereo RenderClap(Rng& rng) {
  const std::size_t n = Samples(0.25);
  Stereo out(n);
  Biquad band = Biquad::bandpass(1200, 1.2), hp = Biquad::highpass(500);
  const double bursts[] = {0.0, 0.009, 0.018};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double env = 0;
    // Each burst restarts at full level and is cut after 9 ms: at 10 ms the second one stands at
    // exp(-1 / 3.5), about 0.75.
    for (double b : bursts)
      if (t >= b && t < b + 0.009) env = std::max(env, std::exp(-(t - b) / 0.0035));
    // The tail takes over exactly where the third burst ends, so the envelope has no gap.
    if (t >= 0.027) env = std::max(env, 0.8 * std::exp(-(t - 0.027) / 0.05));
    const float v = band(hp(rng.noise())) * static_cast<float>(env) * 2.2f;
    // A little width: the two sides hear slightly different noise.
    out.l[i] += v * Attack(t);
    out.r[i] += (0.85f * v + 0.15f * band(rng.noise())) * Attack(t);
  }
  return out;
}

Stereo RenderBell(const double* strikes, const double* hz, int count, double length, Rng& rng) {
  // Partials of a small struck bell (ratios to the fundamental), their levels and decays.
  constexpr double kRatio[] = {1.0, 2.32, 2.76, 4.07, 5.40, 6.80};
  constexpr double kLevel[] = {1.0, 0.55, 0.45, 0.30, 0.20, 0.12};
  constexpr double kDecay[] = {1.10, 0.80, 0.65, 0.40, 0.28, 0.18};
  const std::size_t n = Samples(length);
  Stereo out(n);
  for (int s = 0; s < count; ++s) {
    const std::size_t at = Samples(strikes[s]);
    Biquad strikeBand = Biquad::bandpass(hz[s] * 3, 1.0);
    for (int p = 0; p < 6; ++p) {
      // The random start phases are drawn even for a strike beyond the end, so a shorter length
      // does not shift the later draws of phases.
      Sine osc(hz[s] * kRatio[p], rng.uniform());
      Decay amp(kDecay[p], kLevel[p]);
      // Partials beat slightly against a detuned twin, as a real bell's do.
      Sine twin(hz[s] * kRatio[p] * 1.0015, rng.uniform());
      const Pan pan = Pan::at((p % 2 ? 0.25 : -0.25));
      for (std::size_t i = at; i < n; ++i) {
        const double t = static_cast<double>(i - at) / kRate;
        const float a = amp();
        // Stops a partial once it is inaudible: the lowest runs about 10 s, the highest only about
        // 1.3 s. Since the level only falls, nothing louder can follow.
        if (a < 1e-4f) break;
        out.add(i, (osc() + 0.5f * twin()) * a * 0.35f * Attack(t), pan);
      }
    }
    Decay hit(0.004);
    // After 30 ms the burst has decayed through 7.5 time constants, to under a thousandth of its
    // level, so the cut is not heard.
    for (std::size_t i = at; i < std::min(n, at + Samples(0.03)); ++i)
      out.add(i,
              strikeBand(rng.noise()) * hit() * 1.5f * Attack(static_cast<double>(i - at) / kRate));
  }
  // Fade the last 15 % so that the file ends in silence.
  const std::size_t fade = n * 15 / 100;
  // At one second the fade spans 7200 samples, with gain 1 at its start and 1/7200 on the last
  // sample. In a buffer too short for a fade the loop does not run, so there is no division by
  // zero.
  for (std::size_t i = n - fade; i < n; ++i) {
    const float g = static_cast<float>(n - i) / static_cast<float>(fade);
    out.l[i] *= g;
    out.r[i] *= g;
  }
  return out;
}

void SawBass(Stereo& bus, const Note& note, double cutoffHz, double envHz, double envDecay) {
  const Adsr env{0.002, 0.12, 0.7, 0.03};
  const std::size_t n = Samples(env.length(note.gate));
  const double hz = MidiHz(note.midi);
  // The second saw is 0.4 % sharp and starts half a cycle away; at 100 Hz the pair beats once
  // every 2.5 s.
  Saw a(hz), b(hz * 1.004, 0.5);
  Biquad lp = Biquad::lowpass(cutoffHz + envHz, 1.1);
  const Pan pan = Pan::at(note.pan);
  EnvRamp ramp(env, note.gate);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Recomputing the coefficients every 32 samples spares a cosine, a sine and an exponential per
    // sample. The filter keeps its state when retuned, so the sweep does not restart it.
    if (i % 32 == 0) lp.tune(cutoffHz + envHz * std::exp(-t / envDecay), 1.1);
    const float v = lp(0.5f * (a() + b())) * ramp();
    bus.add(note.at + i, v * note.gain, pan);
  }
}

void SuperSaw(Stereo& bus, const Note& note, double cutoffHz) {
  const Adsr env{0.06, 0.3, 0.8, 0.25};
  const std::size_t n = Samples(env.length(note.gate));
  const double hz = MidiHz(note.midi);
  const double cents[] = {-9, 0, 9};
  const double pans[] = {-0.6, 0, 0.6};
  for (int k = 0; k < 3; ++k) {
    // Nine cents is a factor of about 1.0052. The staggered start phases keep the three edges from
    // coinciding at the onset.
    Saw osc(hz * std::pow(2.0, cents[k] / 1200), 0.31 * k);
    Biquad lp = Biquad::lowpass(cutoffHz, 0.8);
    // The voice offsets add to the note's pan, so the note must stay within ±0.4 for the outer
    // saws to remain in the pan's range of -1 to 1.
    const Pan pan = Pan::at(pans[k] + note.pan);
    EnvRamp ramp(env, note.gate);
    for (std::size_t i = 0; i < n; ++i) {
      bus.add(note.at + i, lp(osc()) * ramp() * note.gain * 0.45f, pan);
    }
  }
}

void Pluck(Stereo& bus, const Note& note) {
  const Adsr env{0.001, 0.18, 0.0, 0.05};
  // With a sustain of 0 the level is already zero after 181 ms, so the cap only spares long gates
  // the rendering of silence.
  const std::size_t n = Samples(std::min(env.length(note.gate), 0.4));
  const double hz = MidiHz(note.midi);
  Saw a(hz), b(hz * 1.006, 0.25);
  Biquad lp = Biquad::lowpass(5000, 1.4);
  const Pan pan = Pan::at(note.pan);
  EnvRamp ramp(env, note.gate);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    if (i % 32 == 0) lp.tune(500 + 4500 * std::exp(-t / 0.05), 1.4);
    bus.add(note.at + i, lp(0.5f * (a() + b())) * ramp() * note.gain, pan);
  }
}

void EPiano(Stereo& bus, const Note& note) {
  const Adsr env{0.002, 1.4, 0.25, 0.18};
  const std::size_t n = Samples(env.length(note.gate));
  const double hz = MidiHz(note.midi);
  double carrier = 0, modulator = 0, tine = 0;
  Decay index(0.25, 1.6), tineAmp(0.06, 0.25);
  const Pan pan = Pan::at(note.pan);
  EnvRamp ramp(env, note.gate);
  for (std::size_t i = 0; i < n; ++i) {
    // The index is in radians and is divided by 2π to give turns. It falls from 1.75 towards 0.15,
    // so the note starts bright and mellows.
    const double mod = SinTurns(modulator) * (index() + 0.15) / kTwoPi;
    // The sine table needs turns of 0 or more, and the modulation can reach about -0.28; the extra
    // whole turn keeps the sum positive without changing the sine.
    float v = SinTurns(carrier + mod + 1);
    v += SinTurns(tine) * tineAmp();
    carrier += hz / kRate;
    modulator += hz / kRate;
    tine += 4 * hz / kRate;
    if (carrier >= 1) carrier -= 1;
    if (modulator >= 1) modulator -= 1;
    if (tine >= 1) tine -= 1;
    bus.add(note.at + i, v * ramp() * note.gain, pan);
  }
}

void Lead(Stereo& bus, const Note& note) {
  const Adsr env{0.008, 0.12, 0.7, 0.08};
  const std::size_t n = Samples(env.length(note.gate));
  const double hz = MidiHz(note.midi);
  Saw osc(hz);
  Biquad lp = Biquad::lowpass(2600, 0.9), lp2 = Biquad::lowpass(3500, 0.7);
  const Pan pan = Pan::at(note.pan);
  EnvRamp ramp(env, note.gate);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    if (i % 64 == 0) {
      // Vibrato of ±12 cents at 5 Hz, fading in after 150 ms.
      const double depth = std::clamp((t - 0.15) / 0.2, 0.0, 1.0) * 12;
      // Depth is full from 350 ms on; at 250 ms it is 6 cents. Only the phase step changes, so the
      // wave stays continuous between updates.
      osc.setHz(hz * std::pow(2.0, depth * std::sin(kTwoPi * 5 * t) / 1200));
    }
    bus.add(note.at + i, lp2(lp(osc())) * ramp() * note.gain, pan);
  }
}

void RoundBass(Stereo& bus, const Note& note) {
  const Adsr env{0.003, 0.2, 0.75, 0.04};
  const std::size_t n = Samples(env.length(note.gate));
  const double hz = MidiHz(note.midi);
  Sine sub(hz);
  Saw edge(hz);
  Biquad lp = Biquad::lowpass(700, 0.8);
  EnvRamp ramp(env, note.gate);
  for (std::size_t i = 0; i < n; ++i) {
    // This uses the add without a pan, so the note's pan is ignored and the bass stays in the
    // centre.
    bus.add(note.at + i, (sub() + 0.35f * lp(edge())) * ramp() * note.gain);
  }
}

void GuitarString(Stereo& bus, const Note& note, bool muted) {
  const Adsr env = muted ? Adsr{0.002, 0.09, 0.05, 0.03} : Adsr{0.002, 1.2, 0.35, 0.12};
  const std::size_t n = Samples(env.length(note.gate));
  const double hz = MidiHz(note.midi);
  // One saw is flat and the other sharp by the same 0.3 %, so the perceived pitch stays on the
  // note.
  Saw a(hz * 0.997), b(hz * 1.003, 0.4);
  // A muted string loses its highs at once; a ringing one keeps them longer.
  Biquad lp = Biquad::lowpass(muted ? 1400 : 3200, 0.8);
  const Pan pan = Pan::at(note.pan);
  EnvRamp ramp(env, note.gate);
  for (std::size_t i = 0; i < n; ++i) {
    bus.add(note.at + i, lp(0.5f * (a() + b())) * ramp() * note.gain, pan);
  }
}

void Distort(Stereo& bus, double drive, double cabinetHz) {
  // The filters are created anew for each channel, because they carry state that must not leak
  // from left to right.
  for (auto* ch : {&bus.l, &bus.r}) {
    Biquad hp = Biquad::highpass(90), cab1 = Biquad::lowpass(cabinetHz, 0.9),
           cab2 = Biquad::lowpass(cabinetHz * 1.6, 0.7);
    for (float& s : *ch) s = cab2(cab1(SoftClip(hp(s) * static_cast<float>(drive))));
  }
}

void PingPong(Stereo& bus, std::size_t delaySamples, float feedback) {
  // Each side hears the other side's signal one delay earlier: echoes bounce left and right.
  for (std::size_t i = delaySamples; i < bus.size(); ++i) {
    // Both new values are computed before either is stored. The delayed samples already contain
    // earlier echoes, which makes them repeat: with feedback 0.5, a left impulse of 1 returns as
    // 0.5 on the right and then 0.25 on the left. Feedback must stay below 1 in size for the
    // echoes to die away.
    const float l = bus.l[i] + feedback * bus.r[i - delaySamples];
    const float r = bus.r[i] + feedback * bus.l[i - delaySamples];
    bus.l[i] = l;
    bus.r[i] = r;
  }
}

void Normalize(Stereo& bus, float peak) {
  float max = 0;
  for (std::size_t i = 0; i < bus.size(); ++i)
    max = std::max({max, std::fabs(bus.l[i]), std::fabs(bus.r[i])});
  // A silent bus has no peak to scale from and is left as it is.
  if (max <= 0) return;
  const float g = peak / max;
  for (std::size_t i = 0; i < bus.size(); ++i) {
    bus.l[i] *= g;
    bus.r[i] *= g;
  }
}

void Widen(Stereo& bus, double delaySeconds) {
  const std::size_t d = Samples(delaySeconds);
  if (d == 0 || d >= bus.size()) return;
  // Running backwards means the delayed sample is still unprocessed, so there is one echo; going
  // forwards would feed echoes into further echoes. The early return for a zero delay also keeps
  // the unsigned index from wrapping below 0.
  for (std::size_t i = bus.size() - 1; i >= d; --i)
    bus.r[i] = 0.6f * bus.r[i] + 0.55f * bus.r[i - d];
  // These samples have nothing earlier to add and get only the direct gain, matching the rest.
  for (std::size_t i = 0; i < d; ++i) bus.r[i] *= 0.6f;
}

void Room(Stereo& bus, float wet) {
  // Comb lengths in samples at 48 kHz (mutually prime, a little longer on the right).
  constexpr std::size_t kCombs[2][4] = {{1557, 1617, 1491, 1422}, {1580, 1640, 1514, 1445}};
  constexpr std::size_t kAllpass[2] = {556, 441};
  constexpr float kFeedback = 0.78f, kDamp = 0.3f, kAllpassGain = 0.5f;
  for (int side = 0; side < 2; ++side) {
    std::vector<float>& x = side ? bus.r : bus.l;
    std::vector<float> out(x.size(), 0.0f);
    for (std::size_t c = 0; c < 4; ++c) {
      const std::size_t len = kCombs[side][c];
      std::vector<float> line(len, 0.0f);
      float low = 0;
      for (std::size_t i = 0, at = 0; i < x.size(); ++i) {
        const float y = line[at];
        // The low-pass sits inside the loop, so highs fade faster with each pass. It passes a
        // steady signal at gain 1, so the loop gain stays at 0.78 at most and the comb decays.
        low = y * (1 - kDamp) + low * kDamp;
        line[at] = x[i] + low * kFeedback;
        // The comb emits only delayed sound: its earliest echo comes after 1422 samples on the
        // left, about 30 ms.
        out[i] += y;
        if (++at == len) at = 0;
      }
    }
    for (std::size_t len : kAllpass) {
      std::vector<float> line(len, 0.0f);
      for (std::size_t i = 0, at = 0; i < out.size(); ++i) {
        const float delayed = line[at];
        const float v = out[i] + delayed * kAllpassGain;
        line[at] = v;
        // Feeding forward with the opposite sign of the feedback leaves the level of each
        // frequency unchanged and only smears the echoes in time.
        out[i] = delayed - v * kAllpassGain;
        if (++at == len) at = 0;
      }
    }
    // The quarter averages the four combs. The dry signal keeps its full level, so the room adds
    // to the bus's loudness.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += out[i] * wet * 0.25f;
  }
}

}  // namespace soundgen
