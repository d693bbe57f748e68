// LateralButtons: a strip of extra buttons that slides in beside a panel's content when its
// options button is pressed and out again with its close button, by the panel's tweens (one
// slide for portrait screens, one for landscape). Turning the screen closes it.
#pragma once

#include "engine/ui/widget.h"

namespace engine::ui {
class Button;
class Tweens;
}  // namespace engine::ui

namespace kavro {

class LateralButtons : public engine::ui::Component {
 public:
  /// Slides of the strip (portrait, landscape) and of what makes room for it.
  static constexpr const char* kShowPortrait = "ShowLateralButtons";
  static constexpr const char* kShowLandscape = "ShowLateralButtonsLandscape";
  static constexpr const char* kShowWorkoutMove = "ShowWorkoutMove";
  static constexpr const char* kHideOptionsButton = "HideOptionsButton";

  explicit LateralButtons(engine::ui::Tweens& tweens) : tweens_(tweens) {}

  engine::ui::Button* closeButton = nullptr;
  engine::ui::Button* optionsButton = nullptr;
  bool isOpened = false;
  bool landscapeOpened = false;

  void ShowLateralButtons();
  void HideLateralButtons();

 protected:
  void awake() override;
  void start() override;
  void onRectSizeChanged() override { HideLateralButtons(); }

 private:
  void Play(const char* id, bool forward);
  engine::ui::Tweens& tweens_;
};

}  // namespace kavro
