#include "app/training/mix.h"

#include <cmath>
#include <string>

namespace kavro {

namespace {

float FromDb(double db) {
  return static_cast<float>(std::pow(10.0, db / 20));
}

// Levels in decibels, relative to clips at their own normalised loudness. The music is the bed,
// well under the voices; everything leaves headroom for the sum, and the limiter only catches
// the rare peak where a hit lands on a loud beat.
struct BusLevel {
  MixBus bus;
  const char* name;
  double gainDb;
};
constexpr BusLevel kLevels[] = {
    {MixBus::Other, "other", -6.0}, {MixBus::Music, "music", -4.0},  {MixBus::Hits, "hits", 0.0},
    {MixBus::Names, "names", 0.0},  {MixBus::Voices, "voices", 0.0}, {MixBus::Bells, "bells", 6.0},
};

// The music ducks under every voice: down before a voice begins (names are scheduled a beat
// ahead, the instructor a little ahead), held through the short gaps between voices so that the
// music never surges back in between, and released slowly. Bells are not ducked: they are the
// cue a voice never hides.
constexpr double kDuckDb = -10.0;
constexpr double kDuckAttack = 0.08;
constexpr double kDuckHold = 0.9;
constexpr double kDuckRelease = 0.6;
// The limiter's ceiling, under -1 dBFS with room for what a meter's finer reconstruction sees.
constexpr double kCeilingDb = -1.5;

// A value in decibels that JSON can carry: silence is -200.
double Finite(double db) {
  return std::isfinite(db) ? db : (db > 0 ? 200.0 : -200.0);
}

}  // namespace

void PlaceOnBus(engine::audio::Mixer& mixer, engine::audio::SourceId id, MixBus bus) {
  mixer.setBus(id, BusIndex(bus));
}

void ConfigureMix(engine::audio::Mixer& mixer) {
  for (const BusLevel& level : kLevels) mixer.setBusGain(BusIndex(level.bus), FromDb(level.gainDb));
  engine::audio::Mixer::Ducking duck;
  duck.keys = 1u << BusIndex(MixBus::Names) | 1u << BusIndex(MixBus::Voices);
  duck.ducked = 1u << BusIndex(MixBus::Music);
  duck.depth = FromDb(kDuckDb);
  duck.attack = kDuckAttack;
  duck.hold = kDuckHold;
  duck.release = kDuckRelease;
  mixer.setDucking(duck);
  if (!mixer.limiterEnabled()) mixer.setLimiter(true, {FromDb(kCeilingDb), 0.08});
}

double DuckAttackSeconds() {
  return kDuckAttack;
}

engine::audio::MixMeter::Options MixMeterOptions() {
  engine::audio::MixMeter::Options o;
  for (const BusLevel& level : kLevels) o.buses.push_back({BusIndex(level.bus), level.name});
  const auto bit = [](MixBus b) { return 1u << BusIndex(b); };
  o.speechBuses = bit(MixBus::Names) | bit(MixBus::Voices);
  o.foregroundBuses = bit(MixBus::Names) | bit(MixBus::Voices) | bit(MixBus::Bells);
  o.backgroundBus = BusIndex(MixBus::Music);
  o.continuousBus = BusIndex(MixBus::Music);
  // A hole is the music gone, not a sparse groove between two drum hits under a voice.
  o.holeLevel = 1e-4f;
  return o;
}

TraceEvent MixReportEvent(const engine::audio::MixMeter::Report& r) {
  TraceEvent e{"mix", {}};
  auto add = [&](std::string key, TraceEvent::Value v) {
    e.fields.emplace_back(std::move(key), v);
  };
  auto round1 = [](double v) { return std::round(Finite(v) * 10) / 10; };
  add("seconds", round1(r.seconds));
  add("lufs", round1(r.integratedLufs));
  add("true_peak", round1(r.truePeakDbtp));
  add("sample_peak", round1(r.samplePeakDbfs));
  add("mix_peak", round1(r.mixPeakDbfs));
  add("full_scale", r.fullScaleSamples);
  for (const auto& b : r.buses) {
    add(b.name + "_lufs", round1(b.integratedLufs));
    add(b.name + "_peak", round1(b.peakDbfs));
    add(b.name + "_sounds", std::int64_t{b.sounds});
    add(b.name + "_cuts", std::int64_t{b.cuts});
    add(b.name + "_clicks", std::int64_t{b.clicks});
    if (b.cuts > 0) {
      add(b.name + "_longest_cut", std::round(b.longestCutSeconds * 1000) / 1000);
      add(b.name + "_first_cut_at", std::round(b.firstCutAt * 1000) / 1000);
    }
  }
  for (const auto& m : r.margins) {
    add(m.name + "_margin", m.measured > 0 ? round1(m.narrowestLu) : 200.0);
    if (m.measured > 0) add(m.name + "_margin_at", std::round(m.at * 1000) / 1000);
  }
  add("overlaps", std::int64_t{r.overlaps});
  add("overlap_seconds", std::round(r.overlapSeconds * 1000) / 1000);
  if (r.overlaps > 0) add("first_overlap_at", std::round(r.firstOverlapAt * 1000) / 1000);
  add("clicks", std::int64_t{r.clicks});
  if (r.clicks > 0) {
    add("worst_click", std::round(r.worstClick * 1000) / 1000);
    add("first_click_at", std::round(r.firstClickAt * 1000) / 1000);
  }
  add("holes", std::int64_t{r.holes});
  if (r.holes > 0) {
    add("longest_hole", std::round(r.longestHoleSeconds * 1000) / 1000);
    add("first_hole_at", std::round(r.firstHoleAt * 1000) / 1000);
  }
  add("rings_out", !r.soundingAtEnd);
  return e;
}

}  // namespace kavro
