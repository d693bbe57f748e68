// The side strip of extra buttons.
#include "app/shell/lateral_buttons.h"

#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/tween.h"

namespace kavro {

// Opens and closes a strip of buttons by playing named tweens forwards, then the same ones
// backwards. ShowLateralButtons notes in `landscapeOpened` which slide it chose, and
// HideLateralButtons relies on that to undo the right one.
void LateralButtons::awake() {
  closeButton = widget().findAs<engine::ui::Button>("closeButton");
  optionsButton = widget().findAs<engine::ui::Button>("optionsButton");
  if (closeButton) closeButton->onClick.connect([this] { HideLateralButtons(); });
  if (optionsButton) optionsButton->onClick.connect([this] { ShowLateralButtons(); });
}

void LateralButtons::start() {
  isOpened = false;
  landscapeOpened = false;
}

void LateralButtons::Play(const char* id, bool forward) {
  // A panel may lack some of the slides; those are skipped.
  if (!tweens_.has(id)) return;
  if (forward)
    tweens_.play(id);
  else
    tweens_.playBackwards(id);
}

void LateralButtons::ShowLateralButtons() {
  isOpened = true;
  // Without a canvas, {1, 0} counts as landscape, as does a square one.
  const auto size = canvas() ? canvas()->size() : engine::ui::Vec2{1, 0};
  landscapeOpened = size.x >= size.y;
  Play(landscapeOpened ? kShowLandscape : kShowPortrait, true);
  Play(kShowWorkoutMove, true);
  Play(kHideOptionsButton, true);
  // Faded out, it must not take presses either.
  if (optionsButton) optionsButton->interactable = false;
}

void LateralButtons::HideLateralButtons() {
  // Every size change calls this, so a closed strip must not play its slides backwards.
  if (!isOpened) return;
  isOpened = false;
  // Uses the remembered slide, since after a turn the canvas may already have its new shape.
  Play(landscapeOpened ? kShowLandscape : kShowPortrait, false);
  Play(kShowWorkoutMove, false);
  Play(kHideOptionsButton, false);
  if (optionsButton) optionsButton->interactable = true;
}

}  // namespace kavro
