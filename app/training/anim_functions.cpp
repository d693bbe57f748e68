// The coach's animation-event receiver.
#include "app/training/anim_functions.h"

#include "app/content/enums.h"
#include "app/shell/services/instance_locator.h"
#include "app/training/collaborators.h"

namespace kavro {

void AnimFunctions::play_hit_sound() {
  // Asked on every hit: the sound controller of the current scene, if any.
  if (auto* sounds = InstanceLocator::Get<ISoundController>()) sounds->PlaySound(SOUNDS::PUNCH_BAG);
}

}  // namespace kavro
