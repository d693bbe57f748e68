// The menu scene "00_Start" as the app loads it: the shared controllers (users, achievements,
// the content bundle manager, the cloud sign-in, the level manager), the canvas with every panel
// of the menu from its layout file, wired to each other, and the start-up driver that picks the
// first panel. Panels later parts of the app add (profile, settings, statistics, onboarding,
// account, library, sharing) are absent here: the buttons that would open them are disabled.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/object.h"

namespace engine {
class Scene;
}
namespace engine::ui {
class Canvas;
class Widget;
}  // namespace engine::ui

namespace kavro {

class CanvasHost;
class ConfigureWorkout_PanelViewPresenter;
class DemoWorkout_PanelViewPresenter;
class Disclaimer_PanelViewPresenter;
class Home_PanelViewPresenter;
class Init_PanelViewPresenter;
class Menu_PanelViewPresenter;
class Message_PanelViewPresenter;
class PanelViewPresenter;
class StartSceneController;
class TrainingTrace;
class WorkoutInfo_PanelViewPresenter;
class Workouts_PanelViewPresenter;

struct MenuSceneOptions {
  const TrainingTrace* trace = nullptr;
  /// Nobody watches (headless runs): the level manager leaves out a bundle it cannot have.
  bool unattended = false;
  /// The menu scene opens the content bundles (the first load makes the manager).
  bool contentBundles = true;
  /// The cloud sign-in driver (only when a server is configured).
  bool cloud = true;
};

/// The menu's panels, on the scene's canvas object: who they are, and Escape and keyboard focus
/// across them (Escape goes back on the topmost panel shown; a panel that opens takes the focus
/// when the one holding it went away).
class MenuPanels : public engine::Component {
 public:
  CanvasHost* host = nullptr;
  StartSceneController* start = nullptr;
  Disclaimer_PanelViewPresenter* disclaimer = nullptr;
  Init_PanelViewPresenter* init = nullptr;
  Menu_PanelViewPresenter* menu = nullptr;
  Message_PanelViewPresenter* message = nullptr;
  Home_PanelViewPresenter* home = nullptr;
  Workouts_PanelViewPresenter* workouts = nullptr;
  WorkoutInfo_PanelViewPresenter* detail = nullptr;
  ConfigureWorkout_PanelViewPresenter* configure = nullptr;
  DemoWorkout_PanelViewPresenter* demo = nullptr;
  /// Every panel, bottom to top.
  std::vector<PanelViewPresenter*> panels;

  /// The topmost panel shown, or null.
  PanelViewPresenter* topPanel() const;
  /// Escape: back on the topmost panel that has a way back.
  bool Back();

 protected:
  void awake() override;
  void update() override;

 private:
  engine::ui::Widget* focusedPanel_ = nullptr;
  bool ring_ = false;  // the focus last shown came from the keyboard
};

/// Fills a menu scene.
void buildMenuScene(engine::Scene& scene, const MenuSceneOptions& options);

/// The menu panels of the active scene, or null.
MenuPanels* findMenuPanels();

}  // namespace kavro
