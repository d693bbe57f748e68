// GameController: runs one training in a scenery scene. It walks the expanded timeline line by
// line, keeps the clocks of the training, the section and the line, runs the change-over at
// every line change (titles, bells, voices, gloves, caption, combo icons) and hands the line to
// the synchroniser. It offers skip, rewind, jump to a section, pause, restart and quit, and at
// the end stores the result and shows the finish window. Its place in the timeline and its clocks
// are a TrainingTimeline, the change-overs follow the table of change_over.h, and its widgets are
// built and laid out by the TrainingPanelsPresenter.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/content/workout.h"
#include "app/training/collaborators.h"
#include "app/training/trace.h"
#include "app/training/training_panels.h"
#include "app/training/training_timeline.h"
#include "engine/scene/object.h"
#include "engine/ui/widgets.h"

namespace kavro {

/// What the training camera renders with; reduced graphics switch the costly parts off.
struct CameraSettings {
  bool shadows = true;
  bool postProcessing = true;
};

class GameController : public engine::Component, public TrainingPanelRefs {
 public:
  GameController(TrainingServices services, const TrainingTrace* trace = nullptr,
                 std::uint32_t randomSeed = 0x4b617672u);
  ~GameController() override;

  // Buttons and toggles.
  void OnPauseButton();
  void OnContinueButton();
  void OnRestartButton();
  void OnQuitButton();
  void OnSkipComboButton();
  void OnRewindComboButton();
  void OnChangeWorkoutSectionButton();
  void OnExitToStatsButton();
  void ExitToAchievements();
  void ExitToShare();
  void OnVoicesToggleValueChanged(bool isOn);
  void OnSoundToggleValueChanged(bool isOn);
  void OnMusicToggleValueChanged(bool isOn);

  // Called by the synchroniser, the section panel and the layout.
  void ChangeComboCompleted();
  void LoadNextCombo();
  void GoToWorkoutLine(const WorkoutLine& workoutLine, int workoutPositionInRound);
  void GoToRound(const std::string& round, int workoutPositionInRound);
  void AdjustPanels();
  void ShowAchievementMessage();

  // The training's widgets (TrainingPanelRefs) and the camera.
  engine::ui::Widget& ui() { return panels_->root(); }
  TrainingPanelsPresenter& panels() { return *panels_; }
  CameraSettings mainCamera;

  // Run-time state, readable for the overlays and tests.
  User currentUser;
  std::optional<Workout> workout;
  /// The place in the timeline and the clocks; the names below are its fields.
  TrainingTimeline timeline;
  const WorkoutLine*& currentWorkoutLine = timeline.currentWorkoutLine;
  const WorkoutLine*& prevWorkoutLine = timeline.prevWorkoutLine;
  double& timeWorkout_Full = timeline.timeWorkout_Full;
  double& timeWorkout_Left = timeline.timeWorkout_Left;
  double& timeRound_Full = timeline.timeRound_Full;
  double& timeRound_Left = timeline.timeRound_Left;
  double& timeCombo_Left = timeline.timeCombo_Left;
  double& timeTrained = timeline.timeTrained;
  bool isStopped = true;
  bool isPaused = false;
  bool isLoadingNewLine = false;
  std::vector<std::vector<std::string>> allCombos;
  int currentCombo = 0;
  bool isSyncCombo = false;
  bool skipAnim = false;
  bool newAchievement = false;
  bool pendingSend2Cloud = false;
  int workoutStance = 0;

 protected:
  void awake() override;
  void start() override;
  void update() override;

 private:
  void StartTraining();
  bool LoadWorkoutJSONData();
  void LoadNextWorkoutLine();
  engine::Task ChangeCombo(std::uint64_t changeOver);
  void AnimText();
  void UpdateUI();
  void EndTraining();
  void ShowEndTraining();
  void SaveStats();
  void MovePointersForward();
  void MovePointersBackward();
  void UpdateComboIcons(const std::vector<std::string>& combo);
  void SaveAllCombos(const WorkoutLine& workoutLine);

  void Leave(int panel, bool saveNow);
  void SetGloves(bool on);
  void SetRoundText(std::string text);
  std::string RoundTitle(const std::string& round) const;
  std::string Term(std::string_view term) const;
  std::string upperTerm(std::string_view term) const;
  void UpdateClockFill();
  void UpdateRoundSlider();
  void SuspendTraining();
  bool Superseded(std::uint64_t changeOver) const { return changeOver != changeOverCount_; }
  void Trace(TraceEvent event) const;
  FinishDetails details() const;
  std::vector<SectionMark> sectionMarks(const std::string& round) const;

  // The shared controllers of the scene, never null.
  ISoundController* soundController() const;
  IMessagePanelController* messagePanelController() const;
  ILevelManager* levelManager() const;
  IUserManager* userManager() const;
  IAchievementController* achievementController() const;
  INotificationsController* notificationsController() const;

  TrainingServices services_;
  const TrainingTrace* trace_;
  std::unique_ptr<TrainingPanelsPresenter> panels_;
  std::mt19937 rng_;
  // Every line change starts a change-over; only the newest may hand its line on.
  std::uint64_t changeOverCount_ = 0;
  std::optional<bool> glovesOn_;
  // Whether the training's record reached the users file, and why not.
  bool statSaved_ = false;
  std::string statSaveError_;
};

}  // namespace kavro
