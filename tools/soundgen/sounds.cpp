// Synthesis of the fixed sounds.
#include "tools/soundgen/sounds.h"

#include <string>

#include "tools/soundgen/instruments.h"

namespace soundgen {

namespace {

// A blow on the bag or a block: a falling thump under a band of noise (leather or glove).
Stereo Impact(const Thump& body, const NoiseHit& surface, float surfaceLevel, Rng& rng) {
  Stereo out = RenderThump(body, rng);
  out.mix(RenderNoiseHit(surface, rng), 0, surfaceLevel);
  return out;
}

Stereo Render(std::string_view name, Rng& rng) {
  if (name == "BELL1") {
    const double at[] = {0.0}, hz[] = {620};
    return RenderBell(at, hz, 1, 1.8, rng);
  }
  if (name == "BELL2") {  // two tones, high then low
    const double at[] = {0.0, 0.3}, hz[] = {740, 560};
    return RenderBell(at, hz, 2, 2.0, rng);
  }
  if (name == "BELL3") {  // the final triple ring
    const double at[] = {0.0, 0.4, 0.8}, hz[] = {620, 620, 620};
    return RenderBell(at, hz, 3, 3.0, rng);
  }
  if (name == "PUNCH_BAG")
    return Impact({95, 55, 0.04, 0.12, 0.35, 0.3, 2500, 1.3}, {120, 900, 0.03, 0.2}, 0.6f, rng);
  if (name == "BPM") {
    Stereo out = RenderThump({1500, 1500, 1, 0.012, 0.06, 0.0, 3000, 1.0}, rng);
    out.mix(RenderThump({3000, 3000, 1, 0.006, 0.06, 0.0, 3000, 1.0}, rng), 0, 0.3f);
    return out;
  }
  if (name == "HIT_0") {  // neutral: a soft tick with a little air
    Stereo out = RenderNoiseHit({1500, 6000, 0.03, 0.12}, rng);
    out.mix(RenderThump({3000, 3000, 1, 0.003, 0.02, 0.0, 3000, 1.0}, rng), 0, 0.5f);
    return out;
  }
  if (name == "HIT_1")  // glove on the bag
    return Impact({130, 75, 0.025, 0.08, 0.25, 0.4, 1200, 1.4}, {150, 1800, 0.02, 0.15}, 0.5f, rng);
  if (name == "HIT_2")  // shin or foot on the bag: deeper and longer
    return Impact({90, 45, 0.04, 0.14, 0.35, 0.3, 700, 1.5}, {80, 600, 0.04, 0.25}, 0.6f, rng);
  if (name == "HIT_3") {  // short glove or forearm slap
    Stereo out = RenderNoiseHit({1200, 4500, 0.012, 0.12, 320, 0.5, 0.015}, rng);
    return out;
  }
  if (name == "TICK_HIGH") {
    Stereo out = RenderThump({2200, 2200, 1, 0.008, 0.05, 0.0, 3000, 1.0}, rng);
    out.mix(RenderThump({4400, 4400, 1, 0.004, 0.05, 0.0, 3000, 1.0}, rng), 0, 0.3f);
    return out;
  }
  if (name == "TICK_LOW") return RenderThump({1100, 1100, 1, 0.01, 0.05, 0.0, 3000, 1.0}, rng);
  return {};
}

float Peak(std::string_view name) {
  if (name.starts_with("BELL")) return 0.8f;
  if (name == "HIT_0") return 0.5f;
  if (name.starts_with("TICK") || name == "BPM") return 0.7f;
  return 0.9f;
}

}  // namespace

const std::vector<FixedSound>& FixedSounds() {
  static const std::vector<FixedSound> sounds = {
      {"BELL1", "bell, one ring"},
      {"BELL2", "bell, two tones"},
      {"BELL3", "bell, final triple ring"},
      {"PUNCH_BAG", "punch bag thump"},
      {"BPM", "tempo click"},
      {"HIT_0", "neutral tick"},
      {"HIT_1", "glove on the bag"},
      {"HIT_2", "shin on the bag"},
      {"HIT_3", "glove slap"},
      {"TICK_HIGH", "demonstration tick, high"},
      {"TICK_LOW", "demonstration tick, low"},
  };
  return sounds;
}

Stereo RenderFixedSound(std::string_view name) {
  Rng rng(Hash("kavro-sound/" + std::string(name)));
  Stereo out = Render(name, rng);
  if (out.size() != 0) Normalize(out, Peak(name));
  return out;
}

}  // namespace soundgen
