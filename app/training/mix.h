// The training's mix in one place: which bus each kind of sound goes through, the level of every
// bus, the ducking of the music under voices and the master's limiter; and what the mix report
// measures.
#pragma once

#include "app/training/trace.h"
#include "engine/audio/mix_meter.h"
#include "engine/audio/mixer.h"

namespace kavro {

enum class MixBus : int {
  Other = 0,  ///< anything not placed (demonstration ticks)
  Music = 1,
  Hits = 2,    ///< hit sounds on the beat and the punch-bag thump
  Names = 3,   ///< spoken movement names
  Voices = 4,  ///< the instructor
  Bells = 5,
};

constexpr int BusIndex(MixBus bus) {
  return static_cast<int>(bus);
}

/// Puts a mixer source on its bus.
void PlaceOnBus(engine::audio::Mixer& mixer, engine::audio::SourceId id, MixBus bus);

/// Bus gains, ducking and the limiter of a training's mix.
void ConfigureMix(engine::audio::Mixer& mixer);
/// How long before a voice the music starts to go down: a voice started "now" is scheduled this
/// far ahead, so that its first syllable is not over the full music.
double DuckAttackSeconds();

/// What the mix report measures: every bus by name, names and instructor as speech standing
/// above the music, the music as the bed that must not fall silent.
engine::audio::MixMeter::Options MixMeterOptions();

/// The report as one flat trace event "mix".
TraceEvent MixReportEvent(const engine::audio::MixMeter::Report& report);

}  // namespace kavro
