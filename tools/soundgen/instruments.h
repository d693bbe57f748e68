// The generator's instruments. Drums are one-shots rendered once and mixed at every hit; tonal
// voices render one note into a bus. Every sound starts at its first sample: a hit at sample n is
// heard from sample n on, which keeps the beat grid exact.
#pragma once

#include <cstddef>

#include "tools/soundgen/dsp.h"

namespace soundgen {

/// A pitched thump: a sine falling from startHz to endHz, with a noise click at the front.
struct Thump {
  double startHz = 150, endHz = 50;
  double sweep = 0.03;    ///< seconds for the pitch to fall by 1/e of the way
  double decay = 0.15;    ///< amplitude time constant, seconds
  double length = 0.4;    ///< seconds rendered
  double click = 0.2;     ///< level of the click
  double clickHz = 3000;  ///< centre of the click's band
  double drive = 1.2;     ///< soft saturation; 1 is almost clean
};
Stereo RenderThump(const Thump& tone, Rng& rng);

/// Band-limited noise with a fast attack and an exponential tail.
struct NoiseHit {
  double lowHz = 200, highHz = 8000;  ///< band kept
  double decay = 0.05, length = 0.2;
  double toneHz = 0, toneLevel = 0, toneDecay = 0.05;  ///< optional body (a snare's shell)
};
Stereo RenderNoiseHit(const NoiseHit& hit, Rng& rng);

/// A hand clap: three quick bursts and a short tail.
Stereo RenderClap(Rng& rng);

/// A struck metal bar: inharmonic partials decaying at their own rates, as a bell.
/// `strikes` are start times in seconds, `hz` the fundamentals, of equal count.
Stereo RenderBell(const double* strikes, const double* hz, int count, double length, Rng& rng);

/// One tonal note placed on the grid.
struct Note {
  std::size_t at = 0;  ///< first sample
  double gate = 0.2;   ///< seconds held
  double midi = 60;
  float gain = 0.5f;
  double pan = 0;
};

/// Filtered saw bass; the filter opens on each note and falls back.
void SawBass(Stereo& bus, const Note& note, double cutoffHz, double envHz, double envDecay);
/// Three detuned saws spread across the stereo field, low-passed: a pad.
void SuperSaw(Stereo& bus, const Note& note, double cutoffHz);
/// A short saw pluck with a closing filter (arpeggios).
void Pluck(Stereo& bus, const Note& note);
/// A two-operator FM electric piano.
void EPiano(Stereo& bus, const Note& note);
/// A soft lead with delayed vibrato.
void Lead(Stereo& bus, const Note& note);
/// Round bass: a sine with a little filtered saw on top.
void RoundBass(Stereo& bus, const Note& note);
/// Clean guitar string for the guitar bus (distorted afterwards): two detuned saws.
/// `muted` gives a palm-muted chug instead of a ringing note.
void GuitarString(Stereo& bus, const Note& note, bool muted);

/// Amp-like distortion of a whole bus: high-pass, drive into tanh, cabinet low-pass.
void Distort(Stereo& bus, double drive, double cabinetHz);
/// Ping-pong feedback delay in place.
void PingPong(Stereo& bus, std::size_t delaySamples, float feedback);
/// Scales so that the largest sample is `peak`.
void Normalize(Stereo& bus, float peak);
/// Spreads a bus across the stereo field: the right side hears itself `delaySeconds` later.
void Widen(Stereo& bus, double delaySeconds);
/// A small room around a bus (parallel combs and allpasses, different on each side), mixed in at
/// `wet`.
void Room(Stereo& bus, float wet);

}  // namespace soundgen
