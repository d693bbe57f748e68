// GameUIController: the training scene's answer to the window. When the screen changes shape it
// re-lays the training's panels and puts the camera view of the new orientation live; it takes the
// training's keys (Space pauses and continues, the arrows skip and rewind, C changes the camera,
// Escape opens the pause panel and closes what is open) before the panels do.
#pragma once

#include "engine/scene/object.h"
#include "engine/ui/input.h"

namespace kavro {

class GameController;
class CineMachineController;
class ChangeWorkoutSection_PanelViewPresenter;

class GameUIController : public engine::Component {
 public:
  GameUIController(GameController& game, CineMachineController* camera,
                   ChangeWorkoutSection_PanelViewPresenter* sections);

  /// A key for the training; true when it was the training's.
  bool onKey(const engine::ui::InputEvent& key);
  /// Any input from the user: the training's controls come back at once.
  void noteInput();
  /// The controls (pause and camera buttons) hide after a while without input, so nothing but
  /// the training's own display is on the screen; a window run turns it on.
  bool hideControls = false;
  static constexpr double kControlsHideSeconds = 3;
  /// The active scene's controller, or null.
  static GameUIController* current();

 protected:
  void awake() override;
  void update() override;
  void onDestroy() override;

 private:
  GameController& game_;
  CineMachineController* camera_;
  ChangeWorkoutSection_PanelViewPresenter* sections_;
  int width_ = -1, height_ = -1;
  double lastInput_ = 0;
  float controlsAlpha_ = 1;
};

}  // namespace kavro
