// The configuration sheet that slides up over the workout detail before a training: which
// parts to include (warm-up, the functional exercises after each round, cool-down) as a mode or
// one by one, how many rounds, the length of each round and rest, the music, the stance and the
// scenery; the start button always shows the estimated length. Starting stores the choices as
// preferences, slides the sheet away and hands the configuration to the detail panel, which
// writes it into the workout selection and loads the scenery.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/shell/panel_view_presenter.h"
#include "engine/coro/scheduler.h"
#include "engine/coro/task.h"
#include "engine/ui/types.h"

namespace engine::ui {
class Text;
class Toggle;
}  // namespace engine::ui

namespace kavro {

/// What the caller tells the panel about the workout (seconds, except the counts).
struct WorkoutConfigurationSetupData {
  int roundCount = 0;
  int originalRoundTimeSeconds = 0;
  int originalRestTimeSeconds = 0;
  int warmupDurationSeconds = 0;
  int totalFunctionalDurationSeconds = 0;
  int cooldownDurationSeconds = 0;

  /// The rounds the user may choose: the definition holds `roundCount`, and a shorter training
  /// plays its first rounds. Equal bounds (the default) fix the count.
  int minRoundCount = 0;
  /// The warm-up and cool-down blocks change with the round count: their lengths by count.
  std::map<int, int> warmupByRounds;
  std::map<int, int> cooldownByRounds;
  /// The workout's music style (a MusicType); the user may choose another.
  int musicType = 0;
  /// The user's own stance is southpaw (the stance switch then trains orthodox).
  bool userSouthpaw = false;
  /// "Knee Storm · 6 rounds · Hard", under the sheet's title.
  std::string summary;
};

/// What the panel hands back.
struct WorkoutConfigurationResult {
  bool includeWarmup = true;
  bool includeFunctional = true;
  bool includeCooldown = true;
  int roundTimeSeconds = 0;
  int restTimeSeconds = 0;
  int selectedScene = 0;
  bool switchStance = false;
  int estimatedDurationSeconds = 0;
  /// The rounds and music chosen (the workout's own unless changed).
  int roundCount = 0;
  int musicType = 0;

  WorkoutConfigurationResult() = default;
  WorkoutConfigurationResult(bool warmup, bool functional, bool cooldown, int roundTime,
                             int restTime, int scene, bool stance, int estimate)
      : includeWarmup(warmup),
        includeFunctional(functional),
        includeCooldown(cooldown),
        roundTimeSeconds(roundTime),
        restTimeSeconds(restTime),
        selectedScene(scene),
        switchStance(stance),
        estimatedDurationSeconds(estimate) {}
};

class ConfigureWorkout_PanelViewPresenter : public PanelViewPresenter {
 public:
  enum class WorkoutConfigurationMode { Complete = 0, BagOnly = 1, Custom = 2 };

  using PanelViewPresenter::PanelViewPresenter;

  // Settings.
  float panelTopOffset = 150;
  float openAnimationDuration = 0.3f;
  float closeAnimationDuration = 0.22f;
  int minRoundTimeSeconds = 60;
  int maxRoundTimeSeconds = 300;
  int roundTimeStepSeconds = 30;
  int minRestTimeSeconds = 0;
  int maxRestTimeSeconds = 120;
  int restTimeStepSeconds = 15;

  // Scene references.
  engine::ui::Button* backgroundButton = nullptr;
  engine::ui::Button* closeButton = nullptr;
  engine::ui::Button* startWorkoutButton = nullptr;
  engine::ui::Widget* panelRectTransform = nullptr;
  engine::ui::Toggle* completeToggle = nullptr;
  engine::ui::Toggle* bagOnlyToggle = nullptr;
  engine::ui::Toggle* customToggle = nullptr;
  engine::ui::Toggle* warmupToggle = nullptr;
  engine::ui::Toggle* functionalToggle = nullptr;
  engine::ui::Toggle* cooldownToggle = nullptr;
  engine::ui::Button* resetTimesButton = nullptr;
  engine::ui::Button* decreaseRoundTimeButton = nullptr;
  engine::ui::Button* increaseRoundTimeButton = nullptr;
  engine::ui::Text* roundTimeText = nullptr;
  engine::ui::Button* decreaseRestTimeButton = nullptr;
  engine::ui::Button* increaseRestTimeButton = nullptr;
  engine::ui::Text* restTimeText = nullptr;
  engine::ui::Toggle* gymToggle = nullptr;
  engine::ui::Toggle* beachToggle = nullptr;
  /// The segment of the stance opposite to the user's; `ownStanceToggle` is the other one.
  engine::ui::Toggle* switchStanceToggle = nullptr;
  engine::ui::Toggle* ownStanceToggle = nullptr;
  engine::ui::Text* startButtonDurationText = nullptr;
  // The round count and the music.
  engine::ui::Button* decreaseRoundsButton = nullptr;
  engine::ui::Button* increaseRoundsButton = nullptr;
  engine::ui::Text* roundsText = nullptr;
  engine::ui::Toggle* musicEdmToggle = nullptr;
  engine::ui::Toggle* musicPopToggle = nullptr;
  engine::ui::Toggle* musicRockToggle = nullptr;

  // Run-time state.
  std::optional<WorkoutConfigurationSetupData> setupData;
  std::function<void(WorkoutConfigurationResult)> onStartWorkout;
  WorkoutConfigurationMode selectedMode = WorkoutConfigurationMode::Complete;
  int selectedScene = 0;
  int selectedRoundTimeSeconds = 0;
  int selectedRestTimeSeconds = 0;
  int selectedRoundCount = 0;
  int selectedMusicType = 0;
  bool isUpdatingUI = false;
  engine::ui::Vec2 panelOpenedPosition;
  engine::ui::Vec2 panelClosedPosition;
  bool isPanelClosing = false;

  /// Opens the panel for one workout; `data` null is a caller's fault, logged.
  void Setup(const WorkoutConfigurationSetupData* data,
             std::function<void(WorkoutConfigurationResult)> onStart);
  WorkoutConfigurationResult GetCurrentConfiguration() const;
  int CalculateEstimatedDurationSeconds() const;
  static std::string FormatDuration(int totalSeconds);

  void OnBackgroundButton();
  void OnStartWorkoutButton();
  void OnCompleteToggleValueChanged(bool isOn);
  void OnBagOnlyToggleValueChanged(bool isOn);
  void OnCustomToggleValueChanged(bool isOn);
  void OnWorkoutPartToggleValueChanged(bool isOn);
  void OnResetTimesButton();
  void OnDecreaseRoundTimeButton();
  void OnIncreaseRoundTimeButton();
  void OnDecreaseRestTimeButton();
  void OnIncreaseRestTimeButton();
  void OnGymToggleValueChanged(bool isOn);
  void OnBeachToggleValueChanged(bool isOn);
  void OnDecreaseRoundsButton();
  void OnIncreaseRoundsButton();
  void OnMusicToggleValueChanged(int musicType, bool isOn);

  /// The panel was disabled: a running slide stops.
  void onPanelDisabled();
  bool slideRunning() const { return sliding_; }

  bool onEscape() override;

 protected:
  void Bind() override;
  void onDestroy() override;

 private:
  bool PreparePanelLayout();
  void setMode(WorkoutConfigurationMode mode);
  void deriveModeFromParts();
  void refreshAll();
  void refreshTimeTexts();
  void refreshEstimate();
  void refreshSteppers();
  void refreshResetButton();
  void setPanelButtonsUsable(bool usable);
  void openslide();
  void closeslide(std::function<void()> then);
  void startslide(engine::ui::Vec2 target, float duration, std::function<void()> then);
  engine::Task slide(engine::ui::Vec2 target, float duration, std::function<void()> then);
  int clampRound(int s) const;
  int clampRest(int s) const;
  int warmupSeconds() const;
  int cooldownSeconds() const;

  engine::RoutineId slide_ = 0;
  bool sliding_ = false;
  engine::ui::Component* disableWatch_ = nullptr;
};

}  // namespace kavro
