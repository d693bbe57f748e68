// The app as a user meets it: a window that opens on the menu scene (consent, welcome, home),
// from which a training of the chosen configuration is loaded and played, and which comes back
// to the panel the training's finish asked for. Scripts of the UI test driver and pictures run
// it on simulated time, offscreen or in the window.
#pragma once

#include <filesystem>
#include <string>

#include "app/catalogue/menu_scene.h"
#include "app/training/training_scene.h"
#include "engine/platform/window.h"
#include "engine/ui/input.h"

namespace kavro {

/// Registers the app's scenes: the menu scene "00_Start" and every scenery.
void registerAppScenes(const TrainingSceneOptions& training, const MenuSceneOptions& menu);

/// An input event as the app hands it on: to a running training's keys first (pause, skip,
/// camera), then to the topmost panels shown. `windowed`: a person at a window, whose training
/// controls hide when left alone.
void dispatchAppInput(const engine::ui::InputEvent& event, bool windowed);

struct MenuAppOptions {
  engine::platform::Size size{1280, 720};
  /// A UI script (press, type, key, wait, screenshot, asserts ...) run on simulated time.
  std::filesystem::path script;
  /// A picture of the screen after the start (and after the script, when there is one).
  std::filesystem::path screenshot;
  /// Ends a windowed run after that many seconds (0: when the window is closed).
  double quitAfter = 0;
  /// No window even with a display: an offscreen screen.
  bool headless = false;
  std::filesystem::path dataDir;  ///< empty: the default app data folder
  std::filesystem::path resourcesDir;
  bool persistentPreferences = true;
  bool logToFile = true;
  bool crashReports = true;
};

/// Runs the app; the exit code (1 when it cannot start or its script fails).
int runMenuApp(const MenuAppOptions& options);

}  // namespace kavro
