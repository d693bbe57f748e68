// The fixed short sounds of a training: bells, the bag thump, the tempo click, the four hit sounds
// and the demonstration ticks. Each is heard from its first sample, because the training schedules
// hit sounds and ticks exactly on the beat.
#pragma once

#include <string_view>
#include <vector>

#include "tools/soundgen/dsp.h"

namespace soundgen {

struct FixedSound {
  std::string_view name;  ///< the file is name + ".ogg"
  std::string_view what;  ///< for the file's title
};

/// BELL1, BELL2, BELL3, PUNCH_BAG, BPM, HIT_0 … HIT_3, TICK_HIGH, TICK_LOW.
const std::vector<FixedSound>& FixedSounds();

/// Renders the sound of that name; empty for an unknown name.
Stereo RenderFixedSound(std::string_view name);

}  // namespace soundgen
