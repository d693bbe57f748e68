// LevelManager: the one way the app changes scenes. It covers the screen with the loading
// screen, waits until the content bundles the next training needs (the music of its style and
// the voices of the interface language) are loaded, then loads the scene, with a progress bar
// over both. A bundle that cannot be had (a failed load or download, or no progress for a long
// while) never keeps the user waiting: the screen says what is missing and offers to try again
// or to train without it. Every scene has its own manager; the outgoing one survives the change
// until the new one has taken over the screen.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/training/collaborators.h"
#include "app/training/trace.h"
#include "engine/coro/task.h"
#include "engine/scene/object.h"

namespace engine::ui {
class Button;
class Image;
class Panel;
class Slider;
class Text;
class Widget;
}  // namespace engine::ui

namespace kavro {

class CanvasHost;

class LevelManager : public engine::Component, public ILevelManager {
 public:
  /// A scene change is under way (set by LoadLevel, cleared by the next scene's manager).
  static bool levelChanged;
  static constexpr std::string_view GAME_OBJECT_TO_DESTROY = "GAME_OBJECT_TO_DESTROY";
  /// Seconds without any progress on a needed bundle before the screen offers the choice.
  static constexpr double kBundleStallSeconds = 20;

  struct Options {
    const TrainingTrace* trace = nullptr;
    /// Nobody watches (headless runs): a bundle that cannot be had is left out at once.
    bool unattended = false;
  };
  explicit LevelManager(Options options);
  LevelManager() : LevelManager(Options{}) {}
  ~LevelManager() override;

  // ILevelManager
  void LoadLevel(const std::string& levelName) override;
  void RestartLevel() override;
  void QuitGame();

  /// The bundles a training of the current selection needs: its music style's and the
  /// interface language's voices.
  static std::vector<std::string> neededBundles();

  // The loading screen (scene references).
  engine::ui::Widget* levelChangeUI = nullptr;
  engine::ui::Image* background = nullptr;
  engine::ui::Widget* loadingBar = nullptr;
  engine::ui::Slider* slider = nullptr;
  engine::ui::Text* statusText = nullptr;
  engine::ui::Widget* errorPanel = nullptr;
  engine::ui::Text* errorTitle = nullptr;
  engine::ui::Text* errorText = nullptr;
  engine::ui::Button* retryButton = nullptr;
  engine::ui::Button* withoutButton = nullptr;

  enum class Stage { Idle, Bundles, Missing, Scene };
  Stage stage() const { return stage_; }
  bool loading() const { return stage_ != Stage::Idle; }
  /// The bundles the screen says cannot be had now.
  const std::vector<std::string>& missing() const { return missing_; }
  /// The user's answers to a missing bundle.
  void onRetryButton();
  void onTrainWithoutButton();

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  engine::Task loadRoutine(std::string levelName);
  void showMissing(std::vector<std::string> names, const std::string& reason);
  void setProgress(float value);
  void trace(TraceEvent event) const;
  void buildScreen();

  Options options_;
  CanvasHost* host_ = nullptr;
  std::unique_ptr<engine::ui::Panel> panel_;
  Stage stage_ = Stage::Idle;
  std::vector<std::string> missing_;
  std::set<std::string, std::less<>> without_;
  std::set<std::string, std::less<>> retry_;
  bool choiceMade_ = false;
};

/// The menu scene's frame rate: 60 frames per second when its scene wakes.
class Initialization : public engine::Component {
 protected:
  void awake() override;
};

}  // namespace kavro
