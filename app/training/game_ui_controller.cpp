// GameUIController: screen shape and keys of the training.
#include "app/training/game_ui_controller.h"

#include <algorithm>

#include "app/shell/services/instance_locator.h"
#include "app/training/cine_machine.h"
#include "app/training/game_controller.h"
#include "app/training/section_panel.h"
#include "engine/scene/runtime.h"

namespace kavro {

GameUIController::GameUIController(GameController& game, CineMachineController* camera,
                                   ChangeWorkoutSection_PanelViewPresenter* sections)
    : game_(game), camera_(camera), sections_(sections) {}

void GameUIController::awake() {
  (void)InstanceLocator::Bind<GameUIController>(this, true);
}

void GameUIController::onDestroy() {
  InstanceLocator::Forget(this);
}

// Finds what awake bound; onDestroy forgets it again, so a caller tests the result for null before
// using it.
GameUIController* GameUIController::current() {
  return InstanceLocator::Get<GameUIController>();
}

void GameUIController::noteInput() {
  lastInput_ = runtime().time().realTime();
}

void GameUIController::update() {
  if (hideControls) {
    const auto& time = runtime().time();
    // Hidden after a while of training without input; any input or a pause brings them back.
    const bool hide =
        !game_.isPaused && !game_.isStopped && time.realTime() - lastInput_ > kControlsHideSeconds;
    const float target = hide ? 0.0f : 1.0f;
    // Unscaled time keeps the fade independent of the time scale. A full fade out takes 0.2 s and
    // a fade in 0.1 s: at 60 frames a second the steps are about 0.083 and 0.167.
    const float step = static_cast<float>(time.unscaledDeltaTime()) / (hide ? 0.2f : 0.1f);
    // The clamp lands the alpha exactly on 0 or 1, however long the frame was.
    controlsAlpha_ = controlsAlpha_ < target ? std::min(target, controlsAlpha_ + step)
                                             : std::max(target, controlsAlpha_ - step);
    for (const char* name : {"pauseButton", "cameraButton"})
      if (auto* w = game_.panels().find(name)) w->alpha = controlsAlpha_;
  }
  const auto& screen = runtime().screen();
  if (screen.width == width_ && screen.height == height_) return;
  // width_ starts at -1, so the first pass only records the size.
  const bool first = width_ < 0;
  width_ = screen.width;
  height_ = screen.height;
  // The controllers lay themselves out when they start; this answers later changes.
  if (first) return;
  game_.AdjustPanels();
  if (camera_) camera_->UpdateCamera();
}

bool GameUIController::onKey(const engine::ui::InputEvent& e) {
  using engine::ui::Key;
  // False lets the caller hand the key on to the panels; a key pressed with a modifier is never
  // taken here.
  if (e.type != engine::ui::InputEvent::Type::KeyDown || e.modifiers != 0) return false;
  if (game_.isStopped) {
    // The finish window's own buttons take the keys; the camera still turns.
    if (e.key == Key::C && camera_ && !e.repeat) {
      camera_->OnChangeCameraButton();
      return true;
    }
    return false;
  }
  const bool sectionsOpen = sections_ && sections_->shown();
  const bool pausePanel = game_.pausePanel && game_.pausePanel->activeSelf();
  switch (e.key) {
    case Key::Space:
      // A held Space is swallowed, because acting on each repeat would pause and continue in turn.
      if (e.repeat) return true;
      if (sectionsOpen) return false;  // Space presses the focused item there
      if (game_.isPaused)
        game_.continueButton->press();
      else
        game_.pauseButton->press();
      return true;
    case Key::Escape:
      if (e.repeat) return true;
      // The section list closes first, then the pause panel; with neither open a running training
      // is paused. If it is already paused, Escape does nothing but still counts as taken.
      if (sectionsOpen) {
        sections_->OnCloseButton();
      } else if (pausePanel) {
        game_.continueButton->press();
      } else if (!game_.isPaused) {
        game_.pauseButton->press();
      }
      return true;
    case Key::Right:
    case Key::Left:
      // In a panel the arrows move the focus.
      if (game_.isPaused) return false;
      // Repeats are not filtered here, so holding an arrow skips or rewinds again with each repeat
      // event.
      if (e.key == Key::Right)
        game_.OnSkipComboButton();
      else
        game_.OnRewindComboButton();
      return true;
    case Key::C:
      // Unlike Space, a repeated C is passed on to the panels.
      if (e.repeat || sectionsOpen) return false;
      if (camera_) camera_->OnChangeCameraButton();
      return true;
    default:
      return false;
  }
}

}  // namespace kavro
