// Synthesis of the fixed sounds.
#include "tools/soundgen/sounds.h"

#include <string>

#include "tools/soundgen/instruments.h"
#include "tools/soundgen/loudness.h"

namespace soundgen {

namespace {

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
  // The hits carry their weight between 1 and 5 kHz (leather, skin, a crack), where small
  // speakers play and the kick drum does not: a low body alone would vanish under the kick.
  if (name == "PUNCH_BAG" || name == "HIT_1") {  // glove on the bag: a leather slap, a knock
    const bool bag = name == "PUNCH_BAG";
    Stereo out = RenderNoiseHit({1100, 4200, 0.03, 0.22}, rng);
    out.mix(RenderNoiseHit({900, 2200, 0.045, 0.22, 1100, 0.25, 0.03}, rng), 0, 0.5f);
    out.mix(RenderThump(
                {bag ? 200.0 : 240.0, bag ? 110.0 : 130.0, 0.015, 0.03, 0.15, 0.0, 2000, 1.1}, rng),
            0, 0.18f);
    return out;
  }
  if (name == "HIT_2") {  // shin or foot on the bag: a sharp crack, then a heavier, longer slap
    Stereo out = RenderNoiseHit({1800, 6500, 0.012, 0.3}, rng);
    out.mix(RenderNoiseHit({1200, 3500, 0.06, 0.3}, rng), 0, 0.7f);
    out.mix(RenderThump({170, 90, 0.02, 0.045, 0.2, 0.0, 2000, 1.2}, rng), 0, 0.1f);
    return out;
  }
  if (name == "HIT_3") {  // a block: two quick bright glove slaps
    Stereo out = RenderNoiseHit({2000, 6000, 0.012, 0.12, 1400, 0.2, 0.01}, rng);
    const Stereo second = RenderNoiseHit({1800, 5500, 0.01, 0.08}, rng);
    out.mix(second, static_cast<std::size_t>(0.014 * kRate), 0.6f);
    return out;
  }
  if (name == "BPM") {
    Stereo out = RenderThump({1500, 1500, 1, 0.012, 0.06, 0.0, 3000, 1.0}, rng);
    out.mix(RenderThump({3000, 3000, 1, 0.006, 0.06, 0.0, 3000, 1.0}, rng), 0, 0.3f);
    return out;
  }
  if (name == "HIT_0") {  // neutral: a soft high tick with a little air
    Stereo out = RenderNoiseHit({3000, 9000, 0.015, 0.1}, rng);
    out.mix(RenderThump({3000, 3000, 1, 0.003, 0.02, 0.0, 3000, 1.0}, rng), 0, 0.4f);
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

// How loud each sound's loudest 400 ms is (LUFS): the bells stand out, the hits sit with the
// music's beat, the neutral tick under them.
double Loudness(std::string_view name) {
  if (name.starts_with("BELL")) return -14.0;
  if (name == "HIT_0") return -27.0;
  if (name.starts_with("TICK") || name == "BPM") return -20.0;
  return -19.0;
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
  if (out.size() != 0) MasterShort(out, Loudness(name));
  return out;
}

}  // namespace soundgen
