// AnimFunctions: the receiver of the coach's animation events. A punch clip's hit frame calls
// play_hit_sound(), which makes the punch bag sound.
#pragma once

#include "engine/scene/object.h"

namespace kavro {

class AnimFunctions : public engine::Component {
 public:
  /// Plays SOUNDS::PUNCH_BAG through the bound sound controller, which keeps it silent while
  /// sounds are off or an instructor voice speaks. Nothing without a sound controller (scenes
  /// without a training).
  void play_hit_sound();
};

}  // namespace kavro
